// The kiosk program.
#include "ErrorHandling.h"
#include "KioskApplication.h"
#include "KioskTestProbe.h"
#include "LauncherUnit.h"
#include "Platform.h"
#include "StartUp.h"
#include "StartupTrace.h"
#include "alternateform.h"
#include "mainform.h"
#include "selectform.h"

#include <QDir>

#include <memory>

int main(int argc, char **argv)
{
    // The browser frame's engine wants its contexts shared from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TKioskApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(true);
    if (!StartUp::Run(app.arguments().mid(1)))
        return 1;
    // The one launcher exists before any form, so every program started from here on sees "exepath".
    Launcher();
    StartupTrace::Mark(QStringLiteral("started"));

    int rc = 0;
    {
        // The main form is made by the selector's choice and lives until the loop ends.
        std::unique_ptr<QWidget> form;
        // Only the whole-program tests ask for it (TERVANE_TEST_PROBE).
        std::unique_ptr<TKioskTestProbe> testProbe;
        auto factory = [&form, &testProbe](TfrmSelector::TMainFormKind kind) -> QWidget * {
            TKioskFormBase *made = nullptr;
            if (kind == TfrmSelector::TMainFormKind::Main)
                made = new TfrmMain();
            else if (kind == TfrmSelector::TMainFormKind::Alternate)
                made = new TfrmAlternate();
            else
                return nullptr;
            form.reset(made);
            form->show();
            testProbe = TKioskTestProbe::StartIfAsked(made);
            return form.get();
        };
        // Forms and everything they own end here, while the day log still takes their last lines.
        TfrmSelector selector(platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".ini")),
                              QDir::currentPath(), factory);
        if (selector.KeepRunning())
            rc = app.exec();
        else if (selector.Chosen() == TfrmSelector::TMainFormKind::None)
            rc = 1; // the INI file names no main form: a start that failed
        testProbe.reset();
        form.reset();
    }
    // The day log writes what is still pending before the program ends.
    delete FileLog;
    FileLog = nullptr;
    return rc;
}
