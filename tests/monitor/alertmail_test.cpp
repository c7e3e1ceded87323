#include "common/tarvixerror.h"
#include "database/jsonvalue.h"
#include "database/passwordscrambler.h"
#include "monitor/alertmail.h"

#include "monitorfixtures.h"

#include <gtest/gtest.h>

#include <QTcpServer>

TEST(AlertMail, RelaySettingsComeFromThePublicParameters)
{
    JsonValue params(JsonType::Object);
    MailRelaySettings defaults = MailRelaySettings::FromParams(&params);
    EXPECT_EQ(defaults.port, 25);
    EXPECT_EQ(defaults.user, "sendmail");
    EXPECT_EQ(defaults.Sender(), "sendmail");
    EXPECT_TRUE(defaults.password.isEmpty());

    params.Add(QStringLiteral("smtphost"))->SetAsString(QStringLiteral("relay.example"));
    params.Add(QStringLiteral("smtpport"))->SetAsInteger(2525);
    params.Add(QStringLiteral("smtpuser"))->SetAsString(QStringLiteral("alerts@example.org"));
    params.Add(QStringLiteral("smtppassword"))->SetAsString(EncryptPassword(QStringLiteral("s3cret")));
    const MailRelaySettings set = MailRelaySettings::FromParams(&params);
    EXPECT_EQ(set.host, "relay.example");
    EXPECT_EQ(set.port, 2525);
    EXPECT_EQ(set.password, "s3cret");
    EXPECT_EQ(set.Sender(), "alerts@example.org");

    params.ItemByName(u"smtppassword")->SetAsString(QStringLiteral("XYZ"));
    EXPECT_THROW(MailRelaySettings::FromParams(&params), TarvixError);
}

TEST(AlertMail, RecipientsAreACommaSeparatedList)
{
    EXPECT_EQ(ParseRecipients(QStringLiteral(" a@b.c, ,d@e.f,")), (QStringList{"a@b.c", "d@e.f"}));
    EXPECT_TRUE(ParseRecipients(QString()).isEmpty());
    EXPECT_THROW(ParseRecipients(QStringLiteral("a@b.c\r\nRCPT TO:<x@y>")), TarvixError);
    EXPECT_THROW(ParseRecipients(QStringLiteral("<a@b.c>")), TarvixError);
}

TEST(AlertMail, ReachesTheRelayInGb2312AndKeepsTheConnection)
{
    SmtpTestServer smtp;
    if (smtp.port() == 0)
        GTEST_SKIP() << smtp.why().toStdString();
    MailRelaySettings relay;
    relay.host = QStringLiteral("127.0.0.1");
    relay.port = smtp.port();
    TAlertMailer mailer(relay);
    mailer.Send(AlertMessage::ForServer(QStringLiteral("10.1.2.3"), QStringLiteral("ops@example.org, oncall@example.org"), relay.Sender()));
    mailer.Send(AlertMessage::ForServer(QStringLiteral("数据库"), QStringLiteral("ops@example.org"), relay.Sender()));
    ASSERT_TRUE(smtp.WaitForMessages(2));
    EXPECT_TRUE(mailer.Connected());
    EXPECT_EQ(smtp.ConnectionCount(), 1) << "one connection serves every alert";

    const QJsonObject first = smtp.Message(1);
    EXPECT_EQ(first["subject"].toString(), "远程服务器无法连接");
    EXPECT_EQ(first["charset"].toString(), "gb2312");
    EXPECT_EQ(first["body"].toString(), "远程服务器10.1.2.3无法连接,请检查一下\r\n");
    EXPECT_EQ(first["from"].toString(), "sendmail");
    EXPECT_EQ(first["envelope_to"].toString(), "ops@example.org,oncall@example.org");
    EXPECT_FALSE(first["date"].toString().isEmpty());
    EXPECT_EQ(smtp.Message(2)["body"].toString(), "远程服务器数据库无法连接,请检查一下\r\n");
}

TEST(AlertMail, AFailingRelayGivesAClearErrorWithoutThePassword)
{
    QTcpServer closedPort; // a port nobody listens on once it is closed again
    ASSERT_TRUE(closedPort.listen(QHostAddress::LocalHost));
    const int port = closedPort.serverPort();
    closedPort.close();
    MailRelaySettings relay;
    relay.host = QStringLiteral("127.0.0.1");
    relay.port = port;
    relay.password = QStringLiteral("TopSecret-99");
    TAlertMailer mailer(relay);
    try {
        mailer.Send(AlertMessage::ForServer(QStringLiteral("h"), QStringLiteral("a@b.c"), relay.Sender()));
        FAIL() << "no error";
    } catch (const TarvixError &error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("127.0.0.1:%1").arg(port))) << error.what();
        EXPECT_FALSE(error.message().contains(QStringLiteral("TopSecret"))) << error.what();
    }
    relay.host = QStringLiteral("evil/path");
    TAlertMailer bad(relay);
    EXPECT_THROW(bad.Send(AlertMessage::ForServer(QStringLiteral("h"), QStringLiteral("a@b.c"), relay.Sender())), TarvixError);
}
