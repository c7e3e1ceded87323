/*
 * Starts the test server by running the script under bash with "start" and the temporary
 * directory, then reads KEY=value lines from its standard output for port, user and password; the
 * destructor runs "stop" on the same directory.
 */
#include "xrdptestserver.h"

#include <QProcess>

namespace {
QString script() { return QStringLiteral(TARVIX_SOURCE_DIR "/tools/xrdp-test-server.sh"); }
} // namespace

XrdpTestServer::XrdpTestServer(const Options &options)
{
    QStringList arguments{script(), QStringLiteral("start"), m_dir.path()};
    if (options.port > 0)
        arguments << QStringLiteral("--port") << QString::number(options.port);
    if (!options.sessionCommand.isEmpty())
        arguments << QStringLiteral("--session") << options.sessionCommand;
    QProcess process;
    process.start(QStringLiteral("bash"), arguments);
    // A run that takes over 30 seconds or exits nonzero keeps m_port at 0, so ok() is false, and
    // its standard error becomes the error text.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        m_error = QString::fromUtf8(process.readAllStandardError());
        return;
    }
    int port = 0;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("PORT="))
            port = line.mid(5).toInt();
        else if (line.startsWith("USER="))
            m_user = QString::fromUtf8(line.mid(5));
        else if (line.startsWith("PASSWORD="))
            m_password = QString::fromUtf8(line.mid(9));
    }
    // The parsed port is kept only when both user and password arrived; for example "PORT=3390"
    // gives 3390 after mid(5) drops the prefix.
    if (m_user.isEmpty() || m_password.isEmpty())
        m_error = QStringLiteral("the xrdp test server named no user");
    else
        m_port = port;
}

XrdpTestServer::~XrdpTestServer()
{
    QProcess::execute(QStringLiteral("bash"), {script(), QStringLiteral("stop"), m_dir.path()});
}
