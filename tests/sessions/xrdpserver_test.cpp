// The xrdp test server itself: that it answers as an RDP server does, that
// several can run at once, and that stopping it leaves nothing behind.
#include "xrdptestserver.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <pwd.h>

namespace {
// An X.224 Connection Request in a TPKT, offering TLS as an RDP client does.
const QByteArray kConnectionRequest = QByteArray::fromHex("03000013" "0ee00000000000" "0100080001000000");

// The server's answer to the connection request, or what arrived before it
// stopped answering.
QByteArray ConnectionConfirm(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(kConnectionRequest);
    QByteArray reply;
    while (reply.size() < 19 && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply;
}

bool Listens(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(2000);
}
} // namespace

TEST(XrdpServerTest, TwoServersAnswerConnectionRequestsAndStopWithoutTrace)
{
    ASSERT_EQ(kConnectionRequest.size(), 19);
    int ports[2] = {};
    {
        XrdpTestServer first;
        XrdpTestServer second;
        ASSERT_TRUE(first.ok()) << first.error().toStdString();
        ASSERT_TRUE(second.ok()) << second.error().toStdString();
        EXPECT_NE(first.port(), second.port());
        EXPECT_EQ(first.user(), QStringLiteral("tarvixrdp"));
        EXPECT_NE(first.password(), second.password()) << "each server makes its own password";
        ports[0] = first.port();
        ports[1] = second.port();
        for (int port : ports) {
            const QByteArray reply = ConnectionConfirm(port);
            ASSERT_EQ(reply.size(), 19) << reply.toHex().toStdString();
            EXPECT_EQ(quint8(reply[5]), 0xD0) << "an X.224 Connection Confirm";
            EXPECT_EQ(quint8(reply[11]), 0x02) << "with an RDP negotiation response";
            EXPECT_EQ(quint8(reply[15]), 0x01) << "that selects TLS";
        }
    }
    for (int port : ports)
        EXPECT_FALSE(Listens(port)) << port;
    EXPECT_EQ(getpwnam("tarvixrdp"), nullptr) << "the test user exists only inside the server's namespace";
}
