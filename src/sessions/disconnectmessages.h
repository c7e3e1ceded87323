#pragma once

#include <QString>

// The server's reasons for ending a session: its error-info codes, and our
// own values for the ends that carry none.
namespace DisconnectReason {
constexpr int NoInfo = 0;
// The connection failed or broke (refused, unresolvable, log-on refused, lost).
// Lies outside the range of the server's codes so the user sees the general message.
constexpr int ConnectionLost = 0x10000;
} // namespace DisconnectReason

// The text shown when a session ends for discReason; empty for an
// administrator's disconnect or log-off, which need no message.
QString DisconnectMessage(int discReason);
