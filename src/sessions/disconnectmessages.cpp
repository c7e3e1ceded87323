#include "sessions/disconnectmessages.h"

QString DisconnectMessage(int discReason)
{
    switch (discReason) {
    case 0: return QStringLiteral("No Info.");
    case 1:
    case 2: return QString();
    case 3: return QStringLiteral("Reason Server Idle Time out.");
    case 4: return QStringLiteral("Reason Server Logon Time out.");
    case 5: return QStringLiteral("Reason Replaced By Other Connection.");
    case 6: return QStringLiteral("Reason Out Of Memory.");
    case 7: return QStringLiteral("Reason Server Denied Connection.");
    case 256: return QStringLiteral("Reason License Internal.");
    case 257: return QStringLiteral("Reason License No License Server.");
    case 258: return QStringLiteral("Reason License No License.");
    case 259: return QStringLiteral("Reason License Err Client Msg.");
    case 260: return QStringLiteral("Reason License Hwid Doesnt Match License.");
    case 261: return QStringLiteral("Reason License Err Client License.");
    case 262: return QStringLiteral("Reason License Cant Finish Protocol.");
    case 263: return QStringLiteral("Reason License Client Ended Protocol.");
    case 264: return QStringLiteral("Reason License Err ClientE ncryption.");
    case 265: return QStringLiteral("Reason License Cant Upgrade License.");
    case 266: return QStringLiteral("Reason License No Remote Connections.");
    case 4096: return QStringLiteral("Reason Protocol Range Start.");
    case 32767: return QStringLiteral("Reason Protocol Range End.");
    default: return QStringLiteral("已断开连接.");
    }
}
