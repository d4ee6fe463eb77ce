#pragma once
// Pictures of the screens for people to page through: every test that shows a
// screen saves it as <name>.png in the build's screenshots/ folder. Nothing
// compares them.
#include <QString>

class QWidget;

/// Grabs the widget as painted now and saves it; false (and a warning) when it cannot.
bool SaveScreenshot(QWidget *widget, const QString &name);
/// The folder the pictures go to (created on first use).
QString ScreenshotDir();
