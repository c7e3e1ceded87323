#pragma once

#include "database/jsonvalue.h"
#include "database/masterkey.h"
#include "database/passwordprompt.h"

#include <QByteArray>
#include <QString>

#include <memory>

class DatabaseStore;

// Backup files of the connection database and restoring them.
//
// A backup is the document's text form enciphered with the data-file cipher
// under the default key: one line of upper-case hex digits followed by
// CR LF, plain ASCII without byte-order mark. While the database is protected
// by a master password a backup is sealed under the same key instead (the
// document's plain form, see SealedFile), and reading it asks for that
// password. It holds every password, so it is written with mode 0600.
class BackupFile {
public:
    static constexpr const char *FolderName = "bak";
    static constexpr const char *DefaultFileName = "SvrDB.json.bak";
    static constexpr const char *RestoreSucceededMessage = "Restore Succeed,Please Restart the program";

    // appDir + "bak" (appDir ends with a separator).
    static QString BackupFolder(const QString &appDir);

    // The bytes of a backup of document: sealed under key when given.
    static QByteArray BackupBytes(const JsonValue &document, const MasterKey *key = nullptr);
    // Writes a backup of document to path atomically; throws TarvixError.
    static void Write(const JsonValue &document, const QString &path, const MasterKey *key = nullptr);
    // Writes a backup of the store's document, sealed while it is protected;
    // throws TarvixError while it is locked or has no document.
    static void Write(const DatabaseStore &store, const QString &path);

    // A file's bytes; throws TarvixError when it cannot be read.
    static QByteArray ReadBytes(const QString &path);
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

    // The database held in the backup at backupPath, asking prompt for the
    // password when it is sealed (key, when given, receives the key that
    // opened it). nullptr when the file holds no database; throws
    // PasswordCancelled, and TarvixError for read failures, a damaged sealed
    // file or a wrong password.
    static std::unique_ptr<JsonValue> ReadDatabase(const QString &backupPath, const PasswordPrompt &prompt,
                                                   MasterKey *key = nullptr);

    // Replaces the store's SvrDB.json with the database held in the backup
    // at backupPath, atomically and with mode 0600: sealed under the store's
    // key while it is protected (throws while it is locked), else in the form
    // the backup came in (sealed under the backup's key, or as its
    // "encryption" asks). A file that does not hold a database changes
    // nothing and throws TarvixError, as do read and write failures, wrong
    // passwords and PasswordCancelled.
    static void Restore(const QString &backupPath, DatabaseStore &store, const PasswordPrompt &prompt = {});
    // The same for appDir's SvrDB.json, when no store of this process has it
    // open; refused (TarvixError) while that file is sealed, as only its
    // store holds the key it must stay sealed under.
    static void Restore(const QString &backupPath, const QString &appDir, const PasswordPrompt &prompt = {});
};
