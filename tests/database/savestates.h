#pragma once

// The documents the crash-safety test saves: state k is fully determined by
// k, its size varies with k, and every third state is stored enciphered.
#include "database/databasestore.h"

#include <memory>

inline std::unique_ptr<JsonValue> SaveState(int k)
{
    auto root = DatabaseStore::NewDocument();
    root->ForcePath(u"PublicParam.encryption")->SetAsBoolean(k % 3 == 0);
    root->ForcePath(u"PublicParam.counter")->SetAsInteger(k);
    JsonValue *data = root->ItemByPath(u"Connections.data");
    const int servers = 20 + (k * 37) % 180;
    for (int i = 0; i < servers; ++i) {
        JsonValue *server = data->Add(QString(), JsonType::Object);
        server->ForcePath(u"type")->SetAsInteger(2);
        server->ForcePath(u"title")->SetAsString(QStringLiteral("状态 %1 服务器 %2").arg(k).arg(i));
        server->ForcePath(u"server")->SetAsString(QStringLiteral("127.0.%1.%2").arg(k % 256).arg(i % 256));
    }
    return root;
}
