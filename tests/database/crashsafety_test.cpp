// A process saving in a loop is killed at random moments, many times: the
// database must always load and be one of the states that were saved.
#include "savestates.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

namespace {

// The smallest stretching libsodium allows keeps the rounds quick.
const KdfParameters Quick{1, 8192};
const QByteArray Password = "crash master";

// sealed: every save is in the protected form, and every read unlocks first.
void killSavesAtRandom(bool sealed)
{
    const QString helper = BuiltProgram(QStringLiteral("database_save_loop"));
    ASSERT_FALSE(helper.isEmpty());
    TempAppDir dir;
    DatabaseStore store(dir.path());
    if (sealed) {
        const MasterKey key = MasterKey::Derive(Password, Quick);
        DatabaseStore::WriteFileAtomically(store.DataFilePath(), DatabaseStore::StoredForm(*SaveState(0), &key));
    } else {
        store.SaveData(*SaveState(0), true);
    }

    QRandomGenerator random(4711);
    int nextFirst = 1;
    int distinctStates = 0;
    int lastSeen = -1;
    for (int round = 0; round < 60; ++round) {
        QProcess child;
        QStringList arguments{dir.path(), QString::number(nextFirst)};
        if (sealed)
            arguments << QStringLiteral("sealed");
        child.start(helper, arguments);
        ASSERT_TRUE(child.waitForStarted());
        if (sealed) {
            child.write(Password + "\n");
            child.closeWriteChannel();
        }
        ASSERT_TRUE(child.waitForReadyRead(20000)) << "the helper saves nothing";
        QThread::usleep(random.bounded(0, 30000));
        child.kill(); // SIGKILL
        ASSERT_TRUE(child.waitForFinished());

        JsonValue loaded(JsonType::Array);
        DatabaseStore reader(dir.path());
        if (sealed) {
            ASSERT_TRUE(reader.FileIsSealed()) << "round " << round;
            ASSERT_NO_THROW(reader.Unlock(Password)) << "round " << round;
        }
        ASSERT_NO_THROW(reader.LoadDataFile(loaded)) << "round " << round;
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
    if (sealed)
        store.Unlock(Password);
    store.Load();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("SvrDB.json")});
}

} // namespace

TEST(CrashSafety, KilledSavesNeverLeaveABrokenDatabase)
{
    killSavesAtRandom(false);
}

TEST(CrashSafety, KilledSealedSavesNeverLeaveABrokenDatabase)
{
    killSavesAtRandom(true);
}
