#include "database/appdirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

QString ResolveAppDir()
{
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (::access(QFile::encodeName(exeDir).constData(), W_OK) == 0)
        return QDir(exeDir).absolutePath() + QLatin1Char('/');
    QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dataDir.isEmpty())
        dataDir = QDir::homePath() + QStringLiteral("/.local/share/tarvix");
    QDir().mkpath(dataDir);
    return QDir(dataDir).absolutePath() + QLatin1Char('/');
}
