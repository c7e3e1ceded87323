#pragma once

#include <QString>

#include <functional>
#include <optional>

// The desktop's secret store (Secret Service or KWallet, through QtKeychain):
// the only place where the program keeps a password the user asked it to
// remember. Entries live under the service "Tarvix"; keys name what the
// secret opens ("master-password:/path/to/SvrDB.json", "web:https://host:443").
//
// The calls finish asynchronously on the calling thread's event loop; the
// blocking forms run a local loop and are meant for start-up, before the
// main window exists.
namespace SecretStore {

inline constexpr const char *ServiceName = "Tarvix";

struct ReadResult {
    std::optional<QString> secret; // empty when there is no entry or on error
    QString error;                 // set when the store failed (not for "no entry")
};

using ReadDone = std::function<void(const ReadResult &result)>;
// error is empty on success.
using WriteDone = std::function<void(const QString &error)>;

void Read(const QString &key, ReadDone done);
void Write(const QString &key, const QString &secret, WriteDone done = {});
void Remove(const QString &key, WriteDone done = {});

ReadResult ReadNow(const QString &key, int timeoutMs = 10000);
QString WriteNow(const QString &key, const QString &secret, int timeoutMs = 10000);
QString RemoveNow(const QString &key, int timeoutMs = 10000);

} // namespace SecretStore
