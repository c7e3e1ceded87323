// The web tests' own main: the browser must be prepared before the
// QApplication exists, and listing the tests (ctest's discovery, without a
// display) must not start a browser at all.
#include "web/webenginesetup.h"

#include <QApplication>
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

    PrepareWebEngine();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
