// tarvixctl's database commands, run as the administrator runs them.
#include "database/datacipher.h"
#include "database/passwordscrambler.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString tarvixctl()
{
    // The path is looked up once per test process and reused by every later call.
    static const QString path = BuiltProgram(QStringLiteral("tarvixctl"));
    return path;
}

// The input bytes are handed to the program: the cipher tests use them as the text to encrypt,
// decrypt, scramble or unscramble, and the other tests leave them empty.
ProcessResult run(const QStringList &arguments, const QByteArray &input = {})
{
    return RunProgram(tarvixctl(), arguments, input);
}

// EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros can only be used in functions
// that return void. If the fixture cannot be opened, the test goes on with empty bytes and its
// later comparisons fail.
QByteArray golden()
{
    QFile file(TestDataDir() + QStringLiteral("database/first-start.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(TarvixctlShow, PrintsTheDatabaseInUtf8AndLeavesTheFileAsItWas)
{
    ASSERT_FALSE(tarvixctl().isEmpty());
    TempAppDir dir;
    dir.write(QStringLiteral("SvrDB.json"), golden());
    const ProcessResult result = run({QStringLiteral("--dir"), dir.path(), QStringLiteral("show")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // show must leave the database byte-for-byte as it was written.
    EXPECT_EQ(dir.read(QStringLiteral("SvrDB.json")), golden());
    // The printed text is the fixture without its first three bytes, followed by one newline.
    EXPECT_EQ(result.out, golden().mid(3) + "\n");
    EXPECT_TRUE(result.err.isEmpty());
}

// Commands that only read never make a database where there is none, nor
// back up one that holds nothing.
TEST(TarvixctlReadOnly, FailsWhereThereIsNoDatabaseAndCreatesNothing)
{
    // svrDb is written as SvrDB.json only when it is non-empty, so " \r\n" still produces a file
    // that holds only whitespace.
    struct Case {
        const char *name;
        QByteArray svrDb; // empty: no file at all
        QStringList command;
        const char *message;
    };
    const QString backupName = QStringLiteral("copy.bak");
    const Case cases[] = {
        {"show without a database", {}, {QStringLiteral("show")}, "There is no database in"},
        {"check without a database", {}, {QStringLiteral("check"), QStringLiteral("--once")}, "There is no database in"},
        {"backup without a database", {}, {QStringLiteral("backup"), backupName}, "There is no database"},
        {"backup of an empty file", QByteArray(" \r\n"), {QStringLiteral("backup"), backupName}, "holds no database"},
        {"backup of a text that is no database", QByteArray("[1,2]"), {QStringLiteral("backup"), backupName},
         "holds no database"},
    };
    for (const Case &c : cases) {
        TempAppDir dir;
        if (!c.svrDb.isEmpty())
            dir.write(QStringLiteral("SvrDB.json"), c.svrDb);
        // The listing includes hidden entries, so any file the command creates, even a hidden one,
        // changes the list.
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QStringList arguments{QStringLiteral("--dir"), dir.path()};
        for (const QString &word : c.command)
            arguments.append(word == backupName ? dir.file(backupName) : word);
        const ProcessResult result = run(arguments);
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_TRUE(result.err.contains(c.message)) << c.name << ": " << result.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.file(backupName))) << c.name;
        // With no database, the folder must list exactly the entries it had before. With a
        // database, that file must keep its exact bytes.
        if (c.svrDb.isEmpty())
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
                << c.name;
        else
            EXPECT_EQ(dir.read(QStringLiteral("SvrDB.json")), c.svrDb) << c.name;
    }
}

TEST(TarvixctlReadOnly, AFolderThatDoesNotExistStaysAbsent)
{
    TempAppDir dir;
    // The path is inside a fresh temporary folder but is never created by the test.
    const QString missing = dir.file(QStringLiteral("nowhere"));
    const ProcessResult result = run({QStringLiteral("--dir"), missing, QStringLiteral("show")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST(TarvixctlShow, AnUnreadableDatabaseIsReportedWithItsNewNameAndExitStatusOne)
{
    TempAppDir dir;
    dir.write(QStringLiteral("SvrDB.json"), "{ broken");
    const ProcessResult result = run({QStringLiteral("--dir"), dir.path(), QStringLiteral("show")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("SvrDB.json.unreadable-")) << result.err.toStdString();
    // Exactly two files are left in the folder after the failed show, although the test wrote only
    // one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(TarvixctlCiphers, EncryptDecryptRoundTripThroughTheCodePage)
{
    // The text ends in a newline, and decrypt gives it back unchanged, without adding a newline of
    // its own.
    const QByteArray text = QStringLiteral("服务器 root\n").toUtf8();
    const ProcessResult encrypted = run({QStringLiteral("encrypt")}, text);
    ASSERT_EQ(encrypted.exitCode, 0);
    // The command's output must equal the library's EncryptString of the whole input, trailing
    // newline included, plus one newline.
    EXPECT_EQ(encrypted.out, EncryptString(QString::fromUtf8(text)) + "\n");
    const ProcessResult decrypted = run({QStringLiteral("decrypt")}, encrypted.out);
    ASSERT_EQ(decrypted.exitCode, 0);
    EXPECT_EQ(decrypted.out, text);
}

TEST(TarvixctlCiphers, ScrambleAndUnscrambleOneLine)
{
    // Only the first line is scrambled. Its "\r\n" is dropped, and "ignored" never reaches the
    // output.
    const ProcessResult scrambled = run({QStringLiteral("scramble")}, "Pa55 word\r\nignored\n");
    ASSERT_EQ(scrambled.exitCode, 0);
    EXPECT_EQ(scrambled.out, EncryptPassword(QStringLiteral("Pa55 word")).toLatin1() + "\n");
    const ProcessResult clear = run({QStringLiteral("unscramble")}, scrambled.out);
    ASSERT_EQ(clear.exitCode, 0);
    EXPECT_EQ(clear.out, "Pa55 word\n");
}

// One call to the program that must fail, with the text its standard error has to contain.
struct FailingCall {
    const char *name;
    QStringList arguments;
    QByteArray input;
    const char *message; // part of standard error
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const FailingCall &c, std::ostream *os)
{
    *os << c.name;
}

// Each value of FailingCall runs ExitWithStatusOneAndAMessage once.
class TarvixctlErrors : public testing::TestWithParam<FailingCall> {};

TEST_P(TarvixctlErrors, ExitWithStatusOneAndAMessage)
{
    const FailingCall &call = GetParam();
    const ProcessResult result = run(call.arguments, call.input);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(call.message)) << result.err.toStdString();
}

// The lambda names each test after the case's name field. gtest accepts only letters, digits and
// underscores there, so the names use underscores.
INSTANTIATE_TEST_SUITE_P(
    Calls, TarvixctlErrors,
    testing::Values(FailingCall{"no_command", {}, {}, "Usage: tarvixctl"},
                    FailingCall{"unknown_command", {QStringLiteral("frobnicate")}, {}, "unknown command"},
                    FailingCall{"show_with_arguments", {QStringLiteral("show"), QStringLiteral("x")}, {}, "Usage"},
                    FailingCall{"decrypt_of_text", {QStringLiteral("decrypt")}, "not hex!", "not hexadecimal"},
                    FailingCall{"unscramble_of_a_bad_pair", {QStringLiteral("unscramble")}, "ZZ\n", "hexadecimal"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TarvixctlHelp, GeneralAndPerCommandHelpGoToStandardOutput)
{
    const ProcessResult general = run({QStringLiteral("--help")});
    EXPECT_EQ(general.exitCode, 0);
    // Each command must appear in the general help, and its own --help must exit 0 and start with
    // the usage line on standard output.
    for (const char *command : {"show", "encrypt", "decrypt", "scramble", "unscramble"}) {
        EXPECT_TRUE(general.out.contains(command)) << command;
        const ProcessResult one = run({QString::fromLatin1(command), QStringLiteral("--help")});
        EXPECT_EQ(one.exitCode, 0) << command;
        EXPECT_TRUE(one.out.startsWith("Usage: tarvixctl")) << command;
    }
}

TEST(TarvixctlSettings, AMistypedScrambleTableIsAnError)
{
    // Setting the variable here changes this test process's environment.
    qputenv("TARVIX_SCRAMBLE_TABLE", "nothex");
    const ProcessResult result = run({QStringLiteral("scramble")}, "x\n");
    // The variable is removed right after the run, before any check, so later tests in this
    // process never see it.
    qunsetenv("TARVIX_SCRAMBLE_TABLE");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains("TARVIX_SCRAMBLE_TABLE")) << result.err.toStdString();
}
