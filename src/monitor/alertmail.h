#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class JsonValue;
typedef void CURL;

// The mail relay from "PublicParam": "smtphost", "smtpport" (25),
// "smtpuser" ("sendmail") and "smtppassword" (scrambled like every stored
// password). The password is held in clear text only here, never logged.
struct MailRelaySettings {
    QString host = QStringLiteral("localhost");
    int port = 25;
    QString user = QStringLiteral("sendmail");
    QString password;

    // The mail's sender: the account when it is a mail address, else "sendmail".
    QString Sender() const { return user.contains(QLatin1Char('@')) ? user : QStringLiteral("sendmail"); }

    // Throws TarvixError when the stored password is damaged.
    static MailRelaySettings FromParams(const JsonValue *params);
};

// The alert about one silent server, as it travels: gb2312 text, base64.
struct AlertMessage {
    QStringList recipients;
    QString sender;
    QString subject;
    QString body;
    QDateTime date;

    static inline const QString Subject = QStringLiteral("远程服务器无法连接");
    // The alert for server; recipients from the comma-separated list.
    static AlertMessage ForServer(const QString &server, const QString &emailList, const QString &sender);
    // The message as it goes over SMTP, lines ending in CRLF.
    QByteArray Encoded() const;
};

// Sends alert mails through libcurl's SMTP client. One connection serves
// every alert: it opens with the first mail and stays open until the
// mailer is destroyed. STARTTLS is used whenever the relay offers it, with
// the relay's certificate checked.
class TAlertMailer {
public:
    explicit TAlertMailer(const MailRelaySettings &settings);
    ~TAlertMailer();
    TAlertMailer(const TAlertMailer &) = delete;
    TAlertMailer &operator=(const TAlertMailer &) = delete;

    // Throws TarvixError with the SMTP client's message when connecting,
    // authenticating or sending fails.
    void Send(const AlertMessage &message);
    // True once a mail went out over the connection that is kept open.
    bool Connected() const { return m_connected; }

    // Seconds to wait for the relay; tests shorten them.
    static constexpr long ConnectTimeOutSeconds = 15;
    static constexpr long TransferTimeOutSeconds = 60;

private:
    QByteArray relayUrl() const;

    MailRelaySettings m_settings;
    CURL *m_curl = nullptr;
    bool m_connected = false;
};

// Parses a comma-separated list of addresses; throws TarvixError for an
// address that could break the SMTP dialogue (controls, angle brackets).
QStringList ParseRecipients(const QString &emailList);
