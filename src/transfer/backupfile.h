#pragma once

#include "database/jsonvalue.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Backup files of the connection database and restoring them.
//
// A backup is the document's text form enciphered with the data-file cipher
// under the default key: one line of upper-case hex digits followed by
// CR LF, plain ASCII without byte-order mark. It holds every password, so it
// is written with mode 0600.
class BackupFile {
public:
    static constexpr const char *FolderName = "bak";
    static constexpr const char *DefaultFileName = "SvrDB.json.bak";
    static constexpr const char *RestoreSucceededMessage = "Restore Succeed,Please Restart the program";

    // appDir + "bak" (appDir ends with a separator).
    static QString BackupFolder(const QString &appDir);

    // The bytes of a backup of document.
    static QByteArray BackupBytes(const JsonValue &document);
    // Writes a backup of document to path atomically; throws TarvixError.
    static void Write(const JsonValue &document, const QString &path);

    // A text file's content: a byte-order mark decides, else valid UTF-8 is
    // UTF-8 and anything else the ANSI code page. Throws TarvixError when
    // the file cannot be read.
    static QString ReadTextFile(const QString &path);
    // The deciphered text of a backup file's content (never fails; text that
    // is not a backup deciphers to garbage).
    static QString Decipher(const QString &fileText);
    // The document in text when it is a connection database (a JSON object
    // with "Connections"), else nullptr.
    static std::unique_ptr<JsonValue> ParseDatabase(const QString &text);

    // Replaces appDir's SvrDB.json with the database held in the backup at
    // backupPath, in the store's own stored form, atomically and with mode
    // 0600. A file that does not hold a database changes nothing and throws
    // TarvixError, as do read and write failures.
    static void Restore(const QString &backupPath, const QString &appDir);
};
