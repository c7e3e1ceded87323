#pragma once

#include <QString>
#include <QTemporaryDir>

// Debian's xrdp with xorgxrdp sessions on 127.0.0.1, started by
// tools/xrdp-test-server.sh and stopped (with every session it started) when
// this goes away. It asks for a log-on (TLS, no NLA) and accepts only user()
// with password(); each log-on gets an X session that runs sessionCommand
// and ends when that exits. Needs root: the server runs in namespaces of its
// own so that it changes nothing on the machine.
class XrdpTestServer {
public:
    struct Options {
        int port = 0;           // 0: a free one
        QString sessionCommand; // a shell command line; empty: xterm
    };
    explicit XrdpTestServer(const Options &options);
    XrdpTestServer() : XrdpTestServer(Options{}) {}
    ~XrdpTestServer();
    XrdpTestServer(const XrdpTestServer &) = delete;
    XrdpTestServer &operator=(const XrdpTestServer &) = delete;

    bool ok() const { return m_port > 0; }
    const QString &error() const { return m_error; }
    int port() const { return m_port; }
    const QString &user() const { return m_user; }
    const QString &password() const { return m_password; }
    // Where the server's logs are (xrdp.log, sesman.log, home/.xorgxrdp.*.log),
    // for a failing test to show.
    QString directory() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    int m_port = 0;
    QString m_user;
    QString m_password;
    QString m_error;
};
