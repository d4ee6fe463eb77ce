// The updater program: started by the kiosk program without parameters.
#include "UpdateFrm.h"

#include "MiscFunc.h"
#include "Platform.h"

#include <QApplication>
#include <QDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The file to replace and the settings are the ones beside the updater,
    // whatever folder it was started from.
    const QString appDir = GetAppDir();
    QDir::setCurrent(appDir);
    TUpdateForm form(platform::ExecutableSibling(platform::OwnExecutablePath(), QStringLiteral(".ini")), appDir);
    return app.exec();
}
