// The store under a master password: the three stored forms and every
// switch between them, damaged and hostile files, locking, and a second
// writer, on real files in a fresh directory per test.
#include "common/tarvixerror.h"
#include "database/databasestore.h"
#include "database/sealedfile.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QtEndian>

#include <cctype>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The smallest stretching libsodium allows keeps the tests quick.
const KdfParameters Quick{1, 8192};

enum class Form { Plain, Des, Protected };

const char *nameOf(Form form)
{
    switch (form) {
    case Form::Plain: return "plain";
    case Form::Des: return "DES";
    case Form::Protected: return "protected";
    }
    return "?";
}

// What a file in each form looks like, read from its first bytes.
Form formOnDisk(const QByteArray &bytes)
{
    if (SealedFile::LooksSealed(bytes))
        return Form::Protected;
    if (bytes.startsWith("\xEF\xBB\xBF{"))
        return Form::Plain;
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    for (char c : bytes.chopped(2))
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::islower(static_cast<unsigned char>(c)))
            << "one line of upper-case hex digits";
    return Form::Des;
}

// A server with Chinese text and a character the DES form's code page
// lacks, so that every form must carry them through.
void addServer(DatabaseStore &store, const QString &title)
{
    JsonValue *list = store.FQJson()->ItemByPath(u"Connections.data");
    JsonValue *server = list->AddObject(QString());
    server->ForcePath(u"key")->SetAsString(QStringLiteral("{%1}").arg(title));
    server->ForcePath(u"type")->SetAsInteger(2);
    server->ForcePath(u"title")->SetAsString(title);
    server->ForcePath(u"password")->SetAsString(QStringLiteral("管理员密码 🔑"));
}

QStringList titlesIn(const DatabaseStore &store)
{
    QStringList titles;
    for (const auto &item : *store.FQJson()->ItemByPath(u"Connections.data"))
        titles << item->ValueByName(u"title", QString());
    return titles;
}

// Puts a loaded store's database into form (saving it).
void switchTo(DatabaseStore &store, Form form, const QByteArray &password = "master")
{
    store.FQJson()->ForcePath(u"PublicParam.encryption")->SetAsBoolean(form == Form::Des);
    if (form == Form::Protected)
        store.SetMasterPassword(password, Quick);
    else if (store.IsProtected())
        store.RemoveMasterPassword();
    else
        store.SaveData(true);
}

// A store freshly loaded from dir, unlocked with password when sealed.
std::unique_ptr<DatabaseStore> reopen(const TempAppDir &dir, const QByteArray &password = "master")
{
    auto store = std::make_unique<DatabaseStore>(dir.path());
    if (store->FileIsSealed())
        store->Unlock(password);
    store->Load();
    return store;
}

// What lies in dir beside the store lock's own file: a set-aside copy or a
// left temporary file would show here.
QStringList entriesIn(const TempAppDir &dir)
{
    QStringList names = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral(".SvrDB.json.lock"));
    return names;
}

// A protected database of one server, as a second program would leave it.
QByteArray protectedDatabase(const TempAppDir &dir)
{
    auto store = std::make_unique<DatabaseStore>(dir.path());
    store->Load();
    addServer(*store, QStringLiteral("web1"));
    switchTo(*store, Form::Protected);
    return dir.read(QStringLiteral("SvrDB.json"));
}

} // namespace

// Each form to each form: the file takes the new form at once, and a fresh
// start reads back every server, Chinese text and the emoji included.
TEST(ProtectedStore, EveryFormSwitchesToEveryFormAndReadsBackTheSameDocument)
{
    const Form forms[] = {Form::Plain, Form::Des, Form::Protected};
    for (Form from : forms) {
        for (Form to : forms) {
            SCOPED_TRACE(std::string(nameOf(from)) + " to " + nameOf(to));
            TempAppDir dir;
            auto store = reopen(dir);
            addServer(*store, QStringLiteral("机房一"));
            switchTo(*store, from, "first");
            EXPECT_EQ(formOnDisk(dir.read(QStringLiteral("SvrDB.json"))), from);
            EXPECT_EQ(store->IsProtected(), from == Form::Protected);

            addServer(*store, QStringLiteral("机房二"));
            switchTo(*store, to, "second");
            const QByteArray bytes = dir.read(QStringLiteral("SvrDB.json"));
            EXPECT_EQ(formOnDisk(bytes), to);
            EXPECT_FALSE(bytes.contains("Connections") && to != Form::Plain);
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(store->DataFilePath()).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);

            const QString before = store->FQJson()->AsJson();
            auto restarted = reopen(dir, "second");
            EXPECT_EQ(restarted->FQJson()->AsJson(), before);
            EXPECT_EQ(titlesIn(*restarted), (QStringList{QStringLiteral("机房一"), QStringLiteral("机房二")}));
            EXPECT_EQ(restarted->IsProtected(), to == Form::Protected);
        }
    }
}

// The password is stretched once: saves keep the salt and parameters and
// take a fresh nonce each.
TEST(ProtectedStore, SavesKeepTheSaltAndTakeAFreshNonce)
{
    TempAppDir dir;
    protectedDatabase(dir);
    auto store = reopen(dir);
    const QByteArray first = dir.read(QStringLiteral("SvrDB.json"));
    store->SaveData(true);
    const QByteArray second = dir.read(QStringLiteral("SvrDB.json"));
    EXPECT_EQ(first.left(40), second.left(40)) << "magic, version, parameters and salt";
    EXPECT_NE(first.mid(40, 24), second.mid(40, 24)) << "nonce";
    EXPECT_TRUE(SealedFile::KeyFits(second, *store->Key()));
}

// Every way a sealed file can be wrong fails with its own clear message,
// before or after a password; the file stays byte for byte, nothing is set
// aside, and no save gets past the refusal.
TEST(ProtectedStore, BadInputsFailClearlyAndLeaveTheFileAsItIs)
{
    auto withHeader = [](QByteArray bytes, int offset, auto value) {
        qToLittleEndian(value, bytes.data() + offset);
        return bytes;
    };
    auto flipped = [](QByteArray bytes, qsizetype offset) {
        bytes[offset] = char(bytes[offset] ^ 0x01);
        return bytes;
    };
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray password;
        const char *message;
    };
    TempAppDir source;
    const QByteArray good = protectedDatabase(source);
    const Case cases[] = {
        {"a wrong password", good, "Master", "主密码不正确"},
        {"an empty password", good, "", "主密码不正确"},
        {"a file cut inside the header", good.left(40), "master", "不完整"},
        {"a file cut before the tag ends", good.left(SealedFile::HeaderBytes + 10), "master", "不完整"},
        {"a file cut inside the text", good.chopped(100), "master", "主密码不正确"},
        {"a changed byte of the salt", flipped(good, 30), "master", "主密码不正确"},
        {"a changed byte of the nonce", flipped(good, 50), "master", "主密码不正确"},
        {"a changed byte of the text", flipped(good, good.size() / 2), "master", "主密码不正确"},
        {"a changed byte of the tag", flipped(good, good.size() - 1), "master", "主密码不正确"},
        {"an unknown format version", withHeader(good, 8, quint16(2)), "master", "格式版本 2"},
        {"an unknown key derivation", withHeader(good, 10, quint16(7)), "master", "未知的密钥派生方法"},
        {"a memory bomb of 1 TiB", withHeader(good, 16, quint64(1) << 40), "master", "内存"},
        {"a million passes", withHeader(good, 12, quint32(1000000)), "master", "轮数"},
        {"no passes at all", withHeader(good, 12, quint32(0)), "master", "轮数"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempAppDir dir;
        dir.write(QStringLiteral("SvrDB.json"), c.bytes);
        const QStringList before = entriesIn(dir);
        DatabaseStore store(dir.path());
        EXPECT_TRUE(store.FileIsSealed());
        try {
            store.Unlock(c.password);
            ADD_FAILURE() << "unlocked";
        } catch (const TarvixError &error) {
            EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.message))) << error.message().toStdString();
        }
        EXPECT_FALSE(store.IsProtected());
        // Without a key the start-up load refuses, and so does every save.
        EXPECT_THROW(store.Load(), TarvixError);
        EXPECT_EQ(store.FQJson(), nullptr);
        EXPECT_THROW(store.SaveData(*DatabaseStore::NewDocument(), true), TarvixError);
        EXPECT_EQ(dir.read(QStringLiteral("SvrDB.json")), c.bytes);
        EXPECT_EQ(entriesIn(dir), before);
    }
}

// After Lock the document stays (sessions keep running) but nothing is
// written until Unlock, which writes what came meanwhile.
TEST(ProtectedStore, SavesWhileLockedWaitForTheUnlock)
{
    TempAppDir dir;
    protectedDatabase(dir);
    auto store = reopen(dir);
    store->Lock();
    EXPECT_TRUE(store->IsLocked());
    EXPECT_EQ(store->Key(), nullptr);
    const QByteArray locked = dir.read(QStringLiteral("SvrDB.json"));
    addServer(*store, QStringLiteral("web2"));
    store->SaveData();
    EXPECT_EQ(dir.read(QStringLiteral("SvrDB.json")), locked);
    EXPECT_THROW(store->SetMasterPassword("other", Quick), TarvixError);
    EXPECT_THROW(store->RemoveMasterPassword(), TarvixError);

    EXPECT_FALSE(store->MasterPasswordMatches("wrong"));
    EXPECT_TRUE(store->MasterPasswordMatches("master"));
    EXPECT_THROW(store->Unlock("wrong"), TarvixError);
    EXPECT_TRUE(store->IsLocked());
    EXPECT_EQ(dir.read(QStringLiteral("SvrDB.json")), locked);

    store->Unlock("master");
    EXPECT_FALSE(store->IsLocked());
    EXPECT_EQ(titlesIn(*reopen(dir)), (QStringList{QStringLiteral("web1"), QStringLiteral("web2")}));
}

TEST(ProtectedStore, AChangedPasswordOpensTheFileAndTheOldOneNoLonger)
{
    TempAppDir dir;
    protectedDatabase(dir);
    auto store = reopen(dir);
    EXPECT_TRUE(store->MasterPasswordMatches("master"));
    EXPECT_FALSE(store->MasterPasswordMatches("master "));
    store->SetMasterPassword("新的密码", Quick);
    EXPECT_TRUE(store->MasterPasswordMatches("新的密码"));
    EXPECT_FALSE(store->MasterPasswordMatches("master"));
    EXPECT_THROW(reopen(dir, "master"), TarvixError);
    EXPECT_EQ(titlesIn(*reopen(dir, "新的密码")), QStringList{QStringLiteral("web1")});
}

// The merge before each save works on the opened texts: two programs on one
// protected file lose nothing of each other's, and the file stays sealed.
TEST(ProtectedStore, TwoWritersOnASealedFileMergeTheirChanges)
{
    TempAppDir dir;
    protectedDatabase(dir);
    auto program = reopen(dir);
    auto other = reopen(dir);
    int outsideChanges = 0;
    program->OnOutsideChange = [&](const QStringList &) { ++outsideChanges; };

    addServer(*other, QStringLiteral("fromOther"));
    other->SaveData();
    addServer(*program, QStringLiteral("fromProgram"));
    program->SaveData();
    EXPECT_EQ(outsideChanges, 1);
    const QStringList expected{QStringLiteral("web1"), QStringLiteral("fromOther"), QStringLiteral("fromProgram")};
    EXPECT_EQ(titlesIn(*program), expected);
    EXPECT_EQ(formOnDisk(dir.read(QStringLiteral("SvrDB.json"))), Form::Protected);
    EXPECT_EQ(titlesIn(*reopen(dir)), expected);

    // A locked program catches up with the other's change at its unlock.
    program->Lock();
    other->Load();
    addServer(*other, QStringLiteral("whileLocked"));
    other->SaveData();
    EXPECT_FALSE(program->ReloadIfChangedOnDisk());
    program->Unlock("master");
    EXPECT_EQ(titlesIn(*program).last(), QStringLiteral("whileLocked"));
}

// Another program changed the master password: this one's key no longer
// opens the file, so its save stops instead of overwriting it; after a lock
// the new password unlocks it and the merge goes on.
TEST(ProtectedStore, AFileSealedUnderAnotherPasswordIsNeverOverwritten)
{
    TempAppDir dir;
    protectedDatabase(dir);
    auto program = reopen(dir);
    auto other = reopen(dir);
    other->SetMasterPassword("changed", Quick);
    const QByteArray theirs = dir.read(QStringLiteral("SvrDB.json"));
    addServer(*program, QStringLiteral("fromProgram"));
    EXPECT_THROW(program->SaveData(), TarvixError);
    EXPECT_EQ(dir.read(QStringLiteral("SvrDB.json")), theirs);

    program->Lock();
    EXPECT_THROW(program->Unlock("master"), TarvixError);
    program->Unlock("changed");
    program->SaveData();
    EXPECT_EQ(titlesIn(*reopen(dir, "changed")),
              (QStringList{QStringLiteral("web1"), QStringLiteral("fromProgram")}));
}

// A key change whose save fails leaves the store in its former form, so
// that the next save does not seal under a password nobody confirmed.
TEST(ProtectedStore, AFailedKeyChangeKeepsTheFormerForm)
{
    TempAppDir dir;
    auto store = reopen(dir);
    const QByteArray plain = dir.read(QStringLiteral("SvrDB.json"));
    // A file-size limit makes the write fail half-way, like a full disk.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 100;
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(store->SetMasterPassword("master", Quick), TarvixError);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(store->IsProtected());
    EXPECT_EQ(store->Key(), nullptr);
    EXPECT_EQ(dir.read(QStringLiteral("SvrDB.json")), plain);
    store->SaveData(true);
    EXPECT_EQ(dir.read(QStringLiteral("SvrDB.json")), plain);
}
