#include "teamdb/teamlistener.h"

#include "teamdb/pgconnection.h"
#include "teamdb/teamdatabase.h"
#include "teamdb/teamschema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>

#include <unordered_set>

TeamListener::TeamListener(const QString &uri, int reconnectMs) : m_uri(uri), m_reconnectMs(reconnectMs)
{
    qRegisterMetaType<TeamRow>();
    qRegisterMetaType<QList<TeamRow>>();
}

TeamListener::~TeamListener() = default;

void TeamListener::start()
{
    if (!m_retry) {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        connect(m_retry, &QTimer::timeout, this, &TeamListener::connectNow);
    }
    connectNow();
}

void TeamListener::stop()
{
    if (m_retry)
        m_retry->stop();
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
}

void TeamListener::connectNow()
{
    try {
        m_connection = std::make_unique<PgConnection>(m_uri, 5);
        m_connection->exec((QByteArray("LISTEN ") + TeamSchema::Channel).constData());
    } catch (const TarvixError &error) {
        m_connection.reset();
        lose(error.message());
        return;
    }
    m_notifier = new QSocketNotifier(qintptr(m_connection->socket()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TeamListener::readNotifications);
    emit listening();
    if (m_wasLost) {
        m_wasLost = false;
        try {
            const std::vector<TeamRow> rows = TeamDatabase::ReadStoredRows(*m_connection, {});
            emit rowsChanged(QList<TeamRow>(rows.begin(), rows.end()), {}, true);
        } catch (const TarvixError &error) {
            lose(error.message());
        }
    }
}

void TeamListener::lose(const QString &message)
{
    delete m_notifier;
    m_notifier = nullptr;
    m_connection.reset();
    m_wasLost = true;
    emit connectionLost(message);
    if (m_retry)
        m_retry->start(m_reconnectMs);
}

void TeamListener::readNotifications()
{
    // Announcements that arrive while the rows are read wait in libpq's
    // buffer, where the socket no longer signals them: read until none is left.
    for (;;) {
        std::vector<std::pair<QByteArray, QByteArray>> notes;
        try {
            notes = m_connection->takeNotifications();
        } catch (const TarvixError &error) {
            lose(error.message());
            return;
        }
        if (notes.empty())
            return;
        if (!handle(notes))
            return;
    }
}

bool TeamListener::handle(const std::vector<std::pair<QByteArray, QByteArray>> &notes)
{
    bool everything = false;
    QStringList keys;
    QStringList deleted;
    std::unordered_set<QString> seen;
    for (const auto &note : notes) {
        const QJsonObject payload = QJsonDocument::fromJson(note.second).object();
        if (payload.value(QStringLiteral("all")).toBool()) {
            everything = true;
            break;
        }
        for (const QJsonValue &entry : payload.value(QStringLiteral("items")).toArray()) {
            const QString key = entry.toArray().at(0).toString();
            if (seen.insert(key).second)
                keys << key;
        }
    }
    try {
        const std::vector<TeamRow> rows = TeamDatabase::ReadStoredRows(*m_connection, everything ? QStringList() : keys);
        if (!everything) {
            std::unordered_set<QString> present;
            for (const TeamRow &row : rows)
                present.insert(row.key);
            for (const QString &key : keys)
                if (!present.count(key))
                    deleted << key;
        }
        emit rowsChanged(QList<TeamRow>(rows.begin(), rows.end()), deleted, everything);
        return true;
    } catch (const TarvixError &error) {
        lose(error.message());
        return false;
    }
}
