// Anchor of the compiled-in resource set; the files themselves live in files/.
