#include "app/frmmain.h"

#include "web/webenginesetup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    PrepareWebEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvix"));
    QApplication::setDesktopFileName(QStringLiteral("tarvix"));
    TfrmMain frmMain;
    frmMain.show();
    return QApplication::exec();
}
