#pragma once

#include <QString>

// The fields of the data-source setting and the libpq connection URI they
// stand for. The password is never part of it: it comes from the secret
// store or a prompt, so the settings file holds nothing secret.
struct TeamConnectionFields {
    QString host;
    int port = 5432;
    QString database;
    QString user;
    // libpq's sslmode; verify-full checks the server's certificate and name.
    QString sslMode = QStringLiteral("verify-full");

    bool operator==(const TeamConnectionFields &) const = default;

    // postgresql://user@host:port/database?sslmode=..., each part encoded; a
    // host that is a socket folder (starts with '/') goes in ?host=.
    QString ToUri() const;
    // Reads a URI of that form back; throws TarvixError for another form or
    // one that carries a password.
    static TeamConnectionFields FromUri(const QString &uri);

    // Where the secret store keeps the server's password for uri: the
    // password belongs to that server and user, never to the settings file.
    static QString SecretKey(const QString &uri) { return QStringLiteral("team-database:") + uri; }
};
