#include "web/builtinsite.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

static void initBuiltInSiteResources()
{
    // Resources of a static library are registered by hand.
    Q_INIT_RESOURCE(builtinsite);
}

namespace BuiltInSite {

QString Address()
{
    return QStringLiteral("%1://site/").arg(QLatin1String(Scheme));
}

void RegisterScheme()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(Scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void InstallIn(QWebEngineProfile *profile)
{
    if (!profile || profile->urlSchemeHandler(Scheme))
        return;
    profile->installUrlSchemeHandler(Scheme, new TBuiltInSiteHandler(profile));
}

namespace {

QByteArray resource(const QString &name)
{
    initBuiltInSiteResources();
    QFile file(QStringLiteral(":/site/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

Page PageAt(const QString &path)
{
    static const QByteArray html("text/html;charset=utf-8");
    if (path == QLatin1String("/") || path == QLatin1String("/start.php"))
        return {html, resource(QStringLiteral("start.html"))};
    if (path == QLatin1String("/start/2"))
        return {html, resource(QStringLiteral("news.html"))};
    if (path == QLatin1String("/site.css"))
        return {"text/css;charset=utf-8", resource(QStringLiteral("site.css"))};
    return {};
}

} // namespace BuiltInSite

TBuiltInSiteHandler::TBuiltInSiteHandler(QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

void TBuiltInSiteHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    BuiltInSite::Page page = BuiltInSite::PageAt(job->requestUrl().path());
    if (page.mimeType.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job reads the buffer after this returns; it owns it from here.
    auto *body = new QBuffer(job);
    body->setData(page.content);
    body->open(QIODevice::ReadOnly);
    job->reply(page.mimeType, body);
}
