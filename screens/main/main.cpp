// The kiosk program.
#include "ErrorHandling.h"
#include "LauncherUnit.h"
#include "Platform.h"
#include "StartUp.h"
#include "selectform.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    // The browser frame's engine wants its contexts shared from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    if (!StartUp::Run(app.arguments().mid(1)))
        return 1;
    // The one launcher exists before any form, so every program started from here on sees "exepath".
    Launcher();

    int rc = 0;
    {
        // Forms and everything they own end here, while the day log still takes their last lines.
        TfrmSelector selector(platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".ini")),
                              QDir::currentPath());
        if (selector.KeepRunning())
            rc = app.exec();
        else if (selector.Chosen() == TfrmSelector::TMainFormKind::None)
            rc = 1; // the INI file names no main form: a start that failed
    }
    // The day log writes what is still pending before the program ends.
    delete FileLog;
    FileLog = nullptr;
    return rc;
}
