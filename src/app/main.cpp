#include "app/frmmain.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarvix"));
    QApplication::setDesktopFileName(QStringLiteral("tarvix"));
    TfrmMain frmMain;
    frmMain.show();
    return QApplication::exec();
}
