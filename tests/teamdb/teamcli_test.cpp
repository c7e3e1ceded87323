#include "pgtestserver.h"
#include "support/testsupport.h"

#include "database/databasestore.h"
#include "database/passwordscrambler.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

const char *const Local = R"({
  "ID Cards":{"key":"{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}","type":5,"title":"用户","data":[]},
  "Connections":{"key":"{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}","type":4,"title":"服务器","data":[
    {"key":"{50000000-0000-0000-0000-000000000001}","type":2,"title":"a","server":"10.0.0.1","port":3389,"user":"u","password":"PW","fullscreen":false}]},
  "PublicParam":{"diskdevices":false,"printers":false,"smardcards":false,"serialports":false,"serverconsol":false,"useadmin":false,"encryption":false,"audioredirectionmode":0,"performanceflags":0}
})";

ProcessResult ctl(const QStringList &arguments, const QByteArray &input = {})
{
    return RunProgram(BuiltProgram(QStringLiteral("tarvixctl")), arguments, input);
}

TEST(TeamCli, PushPullAndACommandRunOnTheTeamDatabase)
{
    int argc = 1;
    char name[] = "teamdb_cli_test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    PgTestServer server;
    ASSERT_TRUE(server.ok()) << qPrintable(server.error());
    const QString uri = server.NewDatabase();

    TempAppDir from;
    JsonValue doc;
    doc.Parse(QString::fromUtf8(Local));
    // Long enough that no sealed text holds it by chance.
    const QString clearPassword = QStringLiteral("Clear-Text-Secret");
    doc.ItemByPath(u"Connections/data/[0]/password")->SetAsString(EncryptPassword(clearPassword));
    from.write(QStringLiteral("SvrDB.json"), DatabaseStore::StoredForm(doc));

    // The passphrase comes on standard input through --password-fd 0.
    ProcessResult push = ctl({QStringLiteral("--dir"), from.path(), QStringLiteral("--db"), uri, QStringLiteral("--password-fd"), QStringLiteral("0"), QStringLiteral("db"),
                              QStringLiteral("push"), },
                             "team pass\n");
    ASSERT_EQ(push.exitCode, 0) << push.err.constData();
    const QString members = server.Query(uri, QStringLiteral("SELECT members::text FROM tarvix.items"));
    EXPECT_FALSE(members.contains(clearPassword));
    EXPECT_FALSE(members.contains(EncryptPassword(clearPassword))) << "the stored form deciphers with a key every copy knows";
    ProcessResult again = ctl({QStringLiteral("--dir"), from.path(), QStringLiteral("--db"), uri, QStringLiteral("--password-fd"), QStringLiteral("0"), QStringLiteral("db"),
                               QStringLiteral("push"), },
                              "team pass\n");
    EXPECT_NE(again.exitCode, 0) << "a team database that is not empty takes no push";

    // A bulk import on the team database arrives as new rows.
    TempAppDir lines;
    lines.write(QStringLiteral("list.txt"), "b,10.0.0.2,,,3389,\n");
    ProcessResult bulk = ctl({QStringLiteral("--db"), uri, QStringLiteral("--password-fd"), QStringLiteral("0"), QStringLiteral("bulk-import"), lines.file(QStringLiteral("list.txt")),
                              },
                             "team pass\n");
    EXPECT_EQ(bulk.exitCode, 0) << bulk.err.constData();
    EXPECT_EQ(server.Query(uri, QStringLiteral("SELECT title FROM tarvix.items WHERE type = 2 ORDER BY title")),
              QStringLiteral("a\nb"));

    TempAppDir to;
    ProcessResult pull = ctl({QStringLiteral("--dir"), to.path(), QStringLiteral("--db"), uri, QStringLiteral("--password-fd"), QStringLiteral("0"), QStringLiteral("db"),
                              QStringLiteral("pull"), },
                             "team pass\n");
    ASSERT_EQ(pull.exitCode, 0) << pull.err.constData();
    JsonValue pulled;
    DatabaseStore::LoadDataBytes(pulled, to.read(QStringLiteral("SvrDB.json")));
    EXPECT_EQ(DecryptPassword(pulled.ItemByPath(u"Connections/data/[0]/password")->AsString()), clearPassword);
    EXPECT_EQ(pulled.ItemByPath(u"Connections/data")->Count(), 2);

    ProcessResult wrong = ctl({QStringLiteral("--dir"), to.path(), QStringLiteral("--db"), uri, QStringLiteral("--password-fd"), QStringLiteral("0"), QStringLiteral("db"),
                               QStringLiteral("pull"), QStringLiteral("--force")},
                              "not it\n");
    EXPECT_NE(wrong.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(wrong.err).contains(QStringLiteral("口令"))) << wrong.err.constData();
}

} // namespace
