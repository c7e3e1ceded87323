// Backups under a master password: written sealed, and read back (restore,
// import) only after their password, with a prompt that answers from a script.
#include "transfertestdata.h"

#include "common/tarvixerror.h"
#include "database/sealedfile.h"
#include "support/testsupport.h"
#include "transfer/backupfile.h"
#include "transfer/databaseimport.h"

#include <gtest/gtest.h>


using namespace transfertest;

namespace {

const KdfParameters Quick{1, 8192};

// The user's cancel in a script of answers.
const QByteArray Cancel;

// Answers in order (Cancel, or nothing left, cancels). Records what each
// ask was told.
struct ScriptedPrompt {
    QList<QByteArray> answers;
    QStringList errors;
    QStringList files;

    PasswordPrompt prompt()
    {
        return [this](const QString &fileName, const QString &error) -> std::optional<QByteArray> {
            files << fileName;
            errors << error;
            const QByteArray answer = answers.isEmpty() ? Cancel : answers.takeFirst();
            if (answer.isNull())
                return std::nullopt;
            return answer;
        };
    }
};

std::unique_ptr<DatabaseStore> protectedStore(const TempAppDir &dir, const QByteArray &password)
{
    auto store = StoreWith(dir.path(), *TargetDatabase());
    store->SetMasterPassword(password, Quick);
    return store;
}

// A sealed backup of the target database under password, and its path.
QString sealedBackup(const TempAppDir &dir, const QByteArray &password)
{
    TempAppDir other;
    auto store = protectedStore(other, password);
    const QString path = dir.file(QStringLiteral("sealed.bak"));
    BackupFile::Write(*store, path);
    return path;
}

QStringList serverTitles(const JsonValue &document)
{
    QStringList titles;
    for (const auto &item : *document.ItemByPath(u"Connections.data"))
        titles << item->ValueByName(u"title", QString());
    return titles;
}

} // namespace

TEST(SealedBackup, IsWrittenSealedWhileTheStoreIsProtectedAndNeverWhileLocked)
{
    TempAppDir dir;
    auto store = protectedStore(dir, "master");
    const QString path = dir.file(QStringLiteral("x.bak"));
    BackupFile::Write(*store, path);
    const QByteArray bytes = ReadFile(path);
    EXPECT_TRUE(SealedFile::LooksSealed(bytes));
    EXPECT_FALSE(bytes.contains("Connections"));
    EXPECT_TRUE(SealedFile::KeyFits(bytes, *store->Key())) << "sealed under the store's own key";
    EXPECT_EQ(FileMode(path), 0600);

    store->Lock();
    const QString lockedPath = dir.file(QStringLiteral("locked.bak"));
    EXPECT_THROW(BackupFile::Write(*store, lockedPath), TarvixError);
    EXPECT_FALSE(QFile::exists(lockedPath));
}

// Into a store without protection, a sealed backup comes back sealed under
// its own password; wrong tries are told their failure, and the file stays
// as it was until the right one.
TEST(SealedBackup, RestoreAsksForThePasswordUntilItFits)
{
    TempAppDir dir;
    const QString backup = sealedBackup(dir, "backup pw");
    auto store = StoreWith(dir.path(), *Parse(QStringLiteral(R"({"Connections": {"data": []}})")));
    const QByteArray before = ReadFile(store->DataFilePath());

    ScriptedPrompt script{{QByteArray("wrong"), QByteArray("backup pw")}, {}, {}};
    BackupFile::Restore(backup, *store, script.prompt());
    EXPECT_EQ(script.files, (QStringList{backup, backup}));
    EXPECT_TRUE(script.errors[0].isEmpty());
    EXPECT_TRUE(script.errors[1].contains(QStringLiteral("主密码不正确"))) << script.errors[1].toStdString();

    const QByteArray restored = ReadFile(store->DataFilePath());
    EXPECT_NE(restored, before);
    EXPECT_TRUE(SealedFile::LooksSealed(restored));
    DatabaseStore restarted(dir.path());
    restarted.Unlock("backup pw");
    restarted.Load();
    EXPECT_EQ(serverTitles(*restarted.FQJson()), serverTitles(*TargetDatabase()));
}

TEST(SealedBackup, FailedOrCancelledRestoresChangeNothing)
{
    const struct {
        const char *what;
        QList<QByteArray> answers;
        bool cancelled;
    } cases[] = {
        {"three wrong passwords", {QByteArray("a"), QByteArray("b"), QByteArray("c"), QByteArray("backup pw")}, false},
        {"a cancel at the first ask", {Cancel}, true},
        {"a cancel after a wrong try", {QByteArray("a"), Cancel}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempAppDir dir;
        const QString backup = sealedBackup(dir, "backup pw");
        auto store = StoreWith(dir.path(), *TargetDatabase());
        const QByteArray before = ReadFile(store->DataFilePath());
        ScriptedPrompt script{c.answers, {}, {}};
        try {
            BackupFile::Restore(backup, *store, script.prompt());
            ADD_FAILURE() << "restored";
        } catch (const PasswordCancelled &) {
            EXPECT_TRUE(c.cancelled);
        } catch (const TarvixError &error) {
            EXPECT_FALSE(c.cancelled);
            EXPECT_TRUE(error.message().contains(QStringLiteral("主密码不正确")));
        }
        EXPECT_LE(script.errors.size(), MaxPasswordTries);
        EXPECT_EQ(ReadFile(store->DataFilePath()), before);
    }
}

// A protected store keeps its own master password whatever the backup's
// form: restoring never weakens it nor hands it to the backup's password.
TEST(SealedBackup, RestoreIntoAProtectedStoreSealsUnderTheStoresPassword)
{
    for (bool backupSealed : {false, true}) {
        SCOPED_TRACE(backupSealed ? "a sealed backup" : "an enciphered backup");
        TempAppDir dir;
        QString backup = dir.file(QStringLiteral("des.bak"));
        if (backupSealed)
            backup = sealedBackup(dir, "backup pw");
        else
            BackupFile::Write(*TargetDatabase(), backup);
        auto store = protectedStore(dir, "store pw");
        // By folder alone there is no key to keep it sealed under.
        const QByteArray before = ReadFile(store->DataFilePath());
        ScriptedPrompt byFolder{{QByteArray("backup pw")}, {}, {}};
        EXPECT_THROW(BackupFile::Restore(backup, dir.path(), byFolder.prompt()), TarvixError);
        EXPECT_EQ(ReadFile(store->DataFilePath()), before);
        EXPECT_TRUE(byFolder.errors.isEmpty());

        ScriptedPrompt script{{QByteArray("backup pw")}, {}, {}};
        BackupFile::Restore(backup, *store, script.prompt());
        EXPECT_EQ(script.errors.size(), backupSealed ? 1 : 0);
        const QByteArray restored = ReadFile(store->DataFilePath());
        EXPECT_TRUE(SealedFile::LooksSealed(restored));
        EXPECT_TRUE(SealedFile::KeyFits(restored, *store->Key()));
        EXPECT_THROW(SealedFile::Open(restored, QByteArray("backup pw")), TarvixError);
    }
}

// A sealed backup and a protected database file are both import sources.
TEST(SealedBackup, ImportOfProtectedSourcesTakesTheRightPasswordOnly)
{
    TempAppDir sources;
    const QString backup = sealedBackup(sources, "source pw");
    auto sourceStore = StoreWith(sources.path(), *Parse(QStringLiteral(
        R"({"Connections": {"data": [{"key": "{N}", "type": 2, "title": "新服务器", "data": null}]}})")));
    sourceStore->SetMasterPassword("source pw", Quick);
    const QString database = sourceStore->DataFilePath();

    for (const QString &source : {backup, database}) {
        SCOPED_TRACE(source.toStdString());
        TempAppDir dir;
        auto store = StoreWith(dir.path(), *Parse(QStringLiteral(R"({"Connections": {"data": []}})")));
        const QString documentBefore = store->FQJson()->AsJson();
        const QByteArray fileBefore = ReadFile(store->DataFilePath());

        ScriptedPrompt wrong{{QByteArray("x"), QByteArray("y"), QByteArray("z")}, {}, {}};
        EXPECT_THROW(DatabaseImport::ImportFile(*store, source, wrong.prompt()), TarvixError);
        ScriptedPrompt cancel{{Cancel}, {}, {}};
        EXPECT_THROW(DatabaseImport::ImportFile(*store, source, cancel.prompt()), PasswordCancelled);
        EXPECT_THROW(DatabaseImport::ImportFile(*store, source), TarvixError) << "no prompt to ask";
        EXPECT_EQ(store->FQJson()->AsJson(), documentBefore);
        EXPECT_EQ(ReadFile(store->DataFilePath()), fileBefore);

        ScriptedPrompt right{{QByteArray("source pw")}, {}, {}};
        DatabaseImport::ImportFile(*store, source, right.prompt());
        EXPECT_FALSE(serverTitles(*store->FQJson()).isEmpty());
        DatabaseStore restarted(dir.path());
        restarted.Load();
        EXPECT_EQ(serverTitles(*restarted.FQJson()), serverTitles(*store->FQJson()));
    }
}

// A header no password can open is reported at once: asking would make the
// user doubt a password that was right.
TEST(SealedBackup, ADamagedHeaderIsReportedWithoutAsking)
{
    TempAppDir dir;
    const QString backup = sealedBackup(dir, "backup pw");
    QByteArray bytes = ReadFile(backup);
    bytes[8] = 9; // format version
    WriteFile(backup, bytes);
    auto store = StoreWith(dir.path(), *TargetDatabase());
    ScriptedPrompt script{{QByteArray("backup pw")}, {}, {}};
    EXPECT_THROW(BackupFile::Restore(backup, *store, script.prompt()), TarvixError);
    EXPECT_THROW(DatabaseImport::ImportFile(*store, backup, script.prompt()), TarvixError);
    EXPECT_TRUE(script.errors.isEmpty());
}
