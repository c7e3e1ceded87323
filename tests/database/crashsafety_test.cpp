// A process saving in a loop is killed at random moments, many times: the
// database must always load and be one of the states that were saved.
#include "savestates.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

TEST(CrashSafety, KilledSavesNeverLeaveABrokenDatabase)
{
    const QString helper = BuiltProgram(QStringLiteral("database_save_loop"));
    ASSERT_FALSE(helper.isEmpty());
    TempAppDir dir;
    DatabaseStore store(dir.path());
    store.SaveData(*SaveState(0), true);

    QRandomGenerator random(4711);
    int nextFirst = 1;
    int distinctStates = 0;
    int lastSeen = -1;
    for (int round = 0; round < 60; ++round) {
        QProcess child;
        child.start(helper, {dir.path(), QString::number(nextFirst)});
        ASSERT_TRUE(child.waitForStarted());
        ASSERT_TRUE(child.waitForReadyRead(20000)) << "the helper saves nothing";
        QThread::usleep(random.bounded(0, 30000));
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished());

        JsonValue loaded(JsonType::Array);
        ASSERT_NO_THROW(store.LoadDataFile(loaded)) << "round " << round;
        const int k = int(loaded.IntByPath(u"PublicParam.counter", -1));
        ASSERT_GE(k, 0) << "round " << round;
        EXPECT_EQ(loaded.AsJsonUtf8(), SaveState(k)->AsJsonUtf8()) << "round " << round << ", state " << k;
        if (k != lastSeen)
            ++distinctStates;
        lastSeen = k;
        nextFirst = k + 1000;
    }
    // The kills must have hit a busy writer, not only an idle start.
    EXPECT_GT(distinctStates, 20);

    // The next start removes the temporary files the killed writers left.
    store.Load();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("SvrDB.json")});
}
