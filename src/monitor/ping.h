#pragma once

#include <QString>

#include <netinet/in.h>

// One ICMP echo request to an IPv4 host, through an unprivileged ICMP
// datagram socket where net.ipv4.ping_group_range allows it and a raw socket
// otherwise. Names go through the system resolver.
//
// PingHost keeps no state between calls, so one TPing may be used by many
// threads at once; all pings of the process share one engine thread and
// one socket.
class TPing {
public:
    // Throws TarvixError saying why when no ICMP socket can be opened.
    TPing();

    static constexpr int DefaultTimeOutMs = 3000;
    static constexpr int RequestDataSize = 56;
    static constexpr int ReplyTtl = 128;

    // aHostStr: dotted IPv4 address or host name.
    // aRev: "Reply from server", "Server is offline" or "Cannot find host".
    // aIP: the replying address, or aHostStr when nothing answered; left as
    //      it was when the host was not found.
    // aRetTime: round-trip time in ms (0 without a reply); left as it was
    //      when the host was not found.
    // pvTimeOut: ms to wait for the reply; 0 means 3000.
    // Returns the number of replies (> 0), 0 without a reply, -1 when the
    // host was not found.
    int PingHost(const QString &aHostStr, QString &aRev, QString &aIP, int &aRetTime, int pvTimeOut) const;
    // One echo request to an address already resolved: 1 with a reply
    // within timeOutMs (0 means 3000), else 0.
    int PingAddress(in_addr address, int timeOutMs) const;

    static inline const QString ReplyText = QStringLiteral("Reply from server");
    static inline const QString OfflineText = QStringLiteral("Server is offline");
    static inline const QString NotFoundText = QStringLiteral("Cannot find host");
};
