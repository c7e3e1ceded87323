#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

// A small HTTP server on 127.0.0.1 and a free port, run by the test's own
// event loop: GET of a known path answers its page, anything else 404.
class LocalWebServer : public QObject {
    Q_OBJECT
public:
    LocalWebServer();
    void AddPage(const QString &pathAndQuery, const QByteArray &html);
    // "http://127.0.0.1:port/"
    QString BaseUrl() const;
    QString Url(const QString &pathAndQuery) const { return BaseUrl() + pathAndQuery.mid(1); }
    // Paths with queries, in the order they were asked for.
    const QStringList &Requests() const { return m_requests; }

    static QByteArray Page(const QString &title, const QString &body = QString());

private:
    void answer(QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QString, QByteArray> m_pages;
    QStringList m_requests;
};
