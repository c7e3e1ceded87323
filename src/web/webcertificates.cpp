#include "web/webcertificates.h"

#include "ui/certificatequestion.h"
#include "ui/certificatequestionqueue.h"

#include <QPointer>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>

namespace {

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("http") ? 80 : 443);
}

// The flaw in words, beyond what the question says anyway (an unknown
// certificate, another host's name).
QString problemOf(const QWebEngineCertificateError &error)
{
    switch (error.type()) {
    case QWebEngineCertificateError::CertificateAuthorityInvalid:
        return QStringLiteral("证书不是由受信任的证书颁发机构签发的 (例如自签名证书)。");
    case QWebEngineCertificateError::CertificateCommonNameInvalid:
        return QString();
    case QWebEngineCertificateError::CertificateDateInvalid:
        return QStringLiteral("证书已过期或尚未生效。");
    case QWebEngineCertificateError::CertificateRevoked:
        return QStringLiteral("证书已被吊销。");
    case QWebEngineCertificateError::CertificateWeakSignatureAlgorithm:
    case QWebEngineCertificateError::CertificateWeakKey:
        return QStringLiteral("证书使用了不安全的签名算法或密钥。");
    default:
        return error.description();
    }
}

} // namespace

WebCertificates::WebCertificates(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_store(folder)
{
}

CertificateInfo WebCertificates::Describe(const QWebEngineCertificateError &error)
{
    CertificateInfo info;
    const QUrl url = error.url();
    info.host = url.host();
    info.port = portOf(url);
    const QList<QSslCertificate> chain = error.certificateChain();
    if (!chain.isEmpty()) {
        const QSslCertificate &leaf = chain.first();
        info.commonName = leaf.subjectInfo(QSslCertificate::CommonName).join(QStringLiteral(", "));
        info.subject = KnownCertificates::Subject(leaf);
        info.issuer = KnownCertificates::Issuer(leaf);
        info.fingerprint = KnownCertificates::Fingerprint(leaf);
    }
    info.hostMismatch = error.type() == QWebEngineCertificateError::CertificateCommonNameInvalid;
    info.problem = problemOf(error);
    info.serverNames = QStringList{url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                                QUrl::RemoveUserInfo)
                                       .toDisplayString()};
    return info;
}

void WebCertificates::Handle(QWebEnginePage *page, const QWebEngineCertificateError &error)
{
    // Without a certificate there is nothing to show the user, and an error
    // the browser does not let us override (a pinned site) ends the page.
    if (!error.isOverridable() || error.certificateChain().isEmpty())
        return;
    CertificateInfo info = Describe(error);
    const KnownCertificates::Lookup stored = m_store.Check(info.host, info.port, info.fingerprint);
    if (stored.match == KnownCertificates::Match::Same) {
        QWebEngineCertificateError(error).acceptCertificate();
        return;
    }
    if (stored.match == KnownCertificates::Match::Changed) {
        info.changed = true;
        info.oldSubject = stored.oldSubject;
        info.oldIssuer = stored.oldIssuer;
        info.oldFingerprint = stored.oldFingerprint;
    }

    QWebEngineCertificateError pending(error);
    pending.defer();
    auto &queue = CertificateQuestionQueue::Instance();
    QPointer<WebCertificates> self(this);
    const quint64 ticket = queue.Enqueue(info, [self, pending, info](CertificateAnswer answer) mutable {
        if (answer == CertificateAnswer::Refuse || !self) {
            pending.rejectCertificate();
            return;
        }
        if (answer == CertificateAnswer::AcceptAlways)
            (void)self->m_store.Remember(info.host, info.port, info.subject, info.issuer, info.fingerprint);
        pending.acceptCertificate();
    });
    // A page closed while its question waits takes the question with it;
    // the browser then refuses the certificate by itself. Withdrawing a
    // question already answered does nothing.
    connect(page, &QObject::destroyed, &queue, [ticket] { CertificateQuestionQueue::Instance().Cancel(ticket); });
}
