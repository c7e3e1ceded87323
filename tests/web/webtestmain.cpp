// The web tests' own main: the browser must be prepared before the
// QApplication exists, and listing the tests (ctest's discovery, without a
// display) must not start a browser at all.
#include "web/webenginesetup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The browser's profile (cookies, cache) goes to a folder of this run.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());

    // Remembered log-ins go to the desktop's secret store: a private session
    // bus with its own keyring (in the folder above), also on a desktop, so
    // that the user's own store is never touched. The keyring's sockets go to
    // a folder of this run, and it is on the bus before anyone asks, so the
    // bus starts no keyring of its own that would outlive the tests. Without
    // the programs the tests that need a store skip.
    QProcess bus;
    QProcess keyring;
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QDir(home.path()).mkdir(QStringLiteral("run"));
    QFile::setPermissions(home.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", home.filePath(QStringLiteral("run")).toUtf8());
    {
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
        if (bus.waitForStarted(5000) && bus.waitForReadyRead(10000)) {
            qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
            keyring.start(QStringLiteral("gnome-keyring-daemon"),
                          {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                           QStringLiteral("--components=secrets")});
            if (keyring.waitForStarted(5000)) {
                keyring.write("\n"); // the new keyring's empty password
                keyring.closeWriteChannel();
                keyring.waitForReadyRead(5000);
                // Puts the secrets service of the daemon above on the bus,
                // then returns.
                QProcess::execute(QStringLiteral("gnome-keyring-daemon"),
                                  {QStringLiteral("--start"), QStringLiteral("--components=secrets")});
            }
        }
    }

    PrepareWebEngine();
    QApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    for (QProcess *helper : {&keyring, &bus}) {
        helper->kill();
        helper->waitForFinished(5000);
    }
    return result;
}
