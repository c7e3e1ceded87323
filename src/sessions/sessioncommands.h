#pragma once

#include <QList>
#include <QRect>
#include <QString>

class JsonValue;
class SessionHost;

// The main window's connect commands, tiling and the system's own RDP
// client. Nodes are handed in as their document items, in tree order.
class SessionCommands {
public:
    explicit SessionCommands(SessionHost &host) : m_host(host) {}

    // Each selected node in a tab / floating window; non-servers are passed over.
    void actConnectExecute(const QList<JsonValue *> &selection);
    void actConnectFloatWindowExecute(const QList<JsonValue *> &selection);
    // The direct children of the selected node (not the node, not grandchildren).
    void actConnectAllClientExecute(JsonValue *selected);
    void actBatchOpenSortedExecute(JsonValue *selected);
    // Arranges the floating session windows in a k x k grid over the page control.
    void actTileExecute();
    // Starts the system's own RDP client with its connection dialog
    // (Remmina); a message when there is none, and when only xfreerdp is
    // there, which has no dialog and needs the server on its command line.
    void actmstscExecute();

    // The cells of the grid for n windows over area, in the order they are filled.
    static QList<QRect> TileCells(int n, const QRect &area);
    // Remmina on PATH, or empty.
    static QString SystemRdpClient();

private:
    static QList<JsonValue *> children(JsonValue *node);
    SessionHost &m_host;
};
