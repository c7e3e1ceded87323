#include "monitor/alertmail.h"

#include "common/tarvixerror.h"
#include "database/jsonvalue.h"
#include "database/passwordscrambler.h"

#include <QLocale>
#include <QUuid>

#include <curl/curl.h>
#include <iconv.h>

#include <cstring>

namespace {

QString text(const JsonValue *params, const char16_t *name, const QString &defaultValue)
{
    const JsonValue *member = params ? params->ItemByName(name) : nullptr;
    if (!member || member->isNullOrUnset() || member->isContainer())
        return defaultValue;
    return member->AsString();
}

// Characters GB2312 lacks become "?".
QByteArray toGb2312(const QString &value)
{
    iconv_t converter = iconv_open("GB2312", "UTF-8");
    if (converter == iconv_t(-1))
        throw TarvixError(QStringLiteral("The GB2312 character set is not available."));
    QByteArray result;
    for (const QChar *c = value.constData(), *end = c + value.size(); c < end;) {
        const bool pair = c->isHighSurrogate() && c + 1 < end;
        QByteArray in = QString(c, pair ? 2 : 1).toUtf8();
        c += pair ? 2 : 1;
        char out[8];
        char *inPointer = in.data();
        size_t inLeft = size_t(in.size());
        char *outPointer = out;
        size_t outLeft = sizeof out;
        if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) == size_t(-1)) {
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
            result.append('?');
        } else {
            result.append(out, int(sizeof out - outLeft));
        }
    }
    iconv_close(converter);
    return result;
}

QByteArray encodedWord(const QString &value)
{
    return "=?gb2312?B?" + toGb2312(value).toBase64() + "?=";
}

QByteArray wrappedBase64(const QByteArray &bytes)
{
    const QByteArray all = bytes.toBase64();
    QByteArray lines;
    for (qsizetype at = 0; at < all.size(); at += 76)
        lines += all.mid(at, 76) + "\r\n";
    return lines;
}

QByteArray rfc2822Date(const QDateTime &when)
{
    const QDateTime local = when.toLocalTime();
    const int offsetMinutes = local.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offsetMinutes < 0 ? u'-' : u'+')
                             .arg(qAbs(offsetMinutes) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offsetMinutes) % 60, 2, 10, QLatin1Char('0'));
    return (QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone).toLatin1();
}

bool safeAddress(const QString &address)
{
    for (QChar c : address) {
        if (c.unicode() < 32 || c == u'<' || c == u'>' || c == u'\x7f' || c == u' ')
            return false;
    }
    return !address.isEmpty();
}

struct Upload {
    QByteArray bytes;
    qsizetype at = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const size_t left = size_t(upload->bytes.size() - upload->at);
    const size_t n = std::min(left, size * count);
    std::memcpy(buffer, upload->bytes.constData() + upload->at, n);
    upload->at += qsizetype(n);
    return n;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlGlobal() { curl_global_cleanup(); }
};

} // namespace

MailRelaySettings MailRelaySettings::FromParams(const JsonValue *params)
{
    MailRelaySettings settings;
    settings.host = text(params, u"smtphost", settings.host).trimmed();
    settings.port = params ? int(params->IntByName(u"smtpport", 25)) : 25;
    settings.user = text(params, u"smtpuser", settings.user);
    const QString stored = text(params, u"smtppassword", QString());
    try {
        settings.password = stored.isEmpty() ? QString() : DecryptPassword(stored);
    } catch (const TarvixError &) {
        throw TarvixError(QStringLiteral("The stored password of the mail relay is damaged; enter it again in the settings."));
    }
    return settings;
}

QStringList ParseRecipients(const QString &emailList)
{
    QStringList recipients;
    for (const QString &part : emailList.split(QLatin1Char(','))) {
        const QString address = part.trimmed();
        if (address.isEmpty())
            continue;
        if (!safeAddress(address))
            throw TarvixError(QStringLiteral("The alert address \"%1\" is not a valid mail address.").arg(address.simplified()));
        recipients << address;
    }
    return recipients;
}

AlertMessage AlertMessage::ForServer(const QString &server, const QString &emailList, const QString &sender)
{
    AlertMessage message;
    message.recipients = ParseRecipients(emailList);
    message.sender = sender;
    message.subject = Subject;
    message.body = QStringLiteral("远程服务器") + server + QStringLiteral("无法连接,请检查一下");
    message.date = QDateTime::currentDateTime();
    return message;
}

QByteArray AlertMessage::Encoded() const
{
    const QByteArray domain = QByteArray("tarvix.invalid");
    QByteArray mail;
    mail += "Date: " + rfc2822Date(date) + "\r\n";
    mail += "From: " + sender.toUtf8() + "\r\n";
    mail += "To: " + recipients.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    mail += "Subject: " + encodedWord(subject) + "\r\n";
    mail += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + "@" + domain + ">\r\n";
    mail += "MIME-Version: 1.0\r\n";
    mail += "Content-Type: text/plain; charset=\"gb2312\"\r\n";
    mail += "Content-Transfer-Encoding: base64\r\n";
    mail += "\r\n";
    mail += wrappedBase64(toGb2312(body) + "\r\n");
    return mail;
}

TAlertMailer::TAlertMailer(const MailRelaySettings &settings)
    : m_settings(settings)
{
    static CurlGlobal global;
}

TAlertMailer::~TAlertMailer()
{
    if (m_curl)
        curl_easy_cleanup(m_curl); // says QUIT on the open connection
}

QByteArray TAlertMailer::relayUrl() const
{
    const QString host = m_settings.host;
    for (QChar c : host) {
        if (c.unicode() <= 32 || QStringLiteral("/?#@\\[]").contains(c) || c.unicode() == 127)
            throw TarvixError(QStringLiteral("The mail relay \"%1\" is not a valid host name.").arg(host.simplified()));
    }
    if (host.isEmpty())
        throw TarvixError(QStringLiteral("No mail relay is set: enter the SMTP host in the settings."));
    if (m_settings.port <= 0 || m_settings.port > 65535)
        throw TarvixError(QStringLiteral("The mail relay's port %1 is not valid.").arg(m_settings.port));
    return "smtp://" + host.toUtf8() + ":" + QByteArray::number(m_settings.port);
}

void TAlertMailer::Send(const AlertMessage &message)
{
    if (message.recipients.isEmpty())
        return;
    const QByteArray url = relayUrl();
    if (!m_curl) {
        m_curl = curl_easy_init();
        if (!m_curl)
            throw TarvixError(QStringLiteral("Cannot start the mail client."));
    }
    CURL *curl = m_curl;
    curl_easy_reset(curl);
    char error[CURL_ERROR_SIZE] = {};
    Upload upload{message.Encoded()};
    const QByteArray from = "<" + message.sender.toUtf8() + ">";
    curl_slist *recipients = nullptr;
    for (const QString &address : message.recipients)
        recipients = curl_slist_append(recipients, ("<" + address.toUtf8() + ">").constData());
    const QByteArray user = m_settings.user.toUtf8();
    QByteArray password = m_settings.password.toUtf8();

    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, ConnectTimeOutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, TransferTimeOutSeconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(upload.bytes.size()));
    // Without a password the relay is used without logging in.
    if (!password.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
    password.fill('\0');
    curl_slist_free_all(recipients);
    if (result != CURLE_OK) {
        m_connected = false;
        const QString reason = QString::fromUtf8(error[0] ? error : curl_easy_strerror(result)).trimmed();
        throw TarvixError(QStringLiteral("The alert mail could not be sent through %1:%2: %3")
                              .arg(m_settings.host)
                              .arg(m_settings.port)
                              .arg(reason));
    }
    m_connected = true;
}
