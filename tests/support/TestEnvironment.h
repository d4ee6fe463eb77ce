#pragma once
// What every test program sets up before its application object: widget
// code without a display (unless a test asks for one), fixtures from the
// source tree, pictures into the build's screenshots/, and the browser
// engine as the kiosk program runs it (shared contexts; as root without its
// sandbox, which cannot run there).
void PrepareTestEnvironment();
