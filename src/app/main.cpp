#include "app/frmmain.h"
#include "app/singleinstance.h"
#include "database/appdirectory.h"

#include "web/webenginesetup.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvix"));
    QApplication::setDesktopFileName(QStringLiteral("tarvix"));
    const QString appDir = ResolveAppDir();
    SingleInstance instance(appDir);
    if (instance.AskRunningInstance())
        return 0;
    int exitCode = 0;
    {
        TfrmMain frmMain(appDir);
        QObject::connect(&instance, &SingleInstance::ActivationRequested, &frmMain,
                         [&frmMain] { BringForward(&frmMain); });
        frmMain.show();
        exitCode = QApplication::exec();
    }
    // Sessions still winding down run on detached threads inside FreeRDP and
    // OpenSSL; the library clean-up that a normal exit runs would pull those
    // libraries away underneath them. Everything is saved by now.
    std::fflush(nullptr);
    ::_exit(exitCode);
}
