#pragma once

#include <QString>

// The settings that live outside the database, shared by the program and
// tarvixctl: one file, $XDG_CONFIG_HOME/tarvix/tarvix.conf (by default
// ~/.config/tarvix/tarvix.conf), of "key = value" lines. Blank lines and
// lines starting with '#' or ';' are ignored; a value runs to the end of its
// line, blanks at both ends removed. A missing file means the built-in
// defaults.
//
// Each setting has an environment variable that, when set and not empty,
// wins over the file, so that a test or a one-off run can change it without
// touching the user's file.
//
// Values are read again when the file changes, so callers ask each time
// they need one; safe from any thread.
class SettingsFile {
public:
    // TeamDatabase: the PostgreSQL connection URI (without its password) of
    // the team database the program works on; empty: the local SvrDB.json.
    enum class Key { CodePage, DataKey, ScrambleTable, SmtpVerifyCertificate, TeamDatabase };

    // A value and where it came from, for messages about a bad value:
    // 'TARVIX_CODEPAGE' or 'key "codepage" in /home/u/.config/tarvix/tarvix.conf'.
    // value is empty when neither the environment nor the file sets it.
    struct Setting {
        QString value;
        QString origin;
    };

    // The file's path, whether or not it exists.
    static QString Path();
    // The name of a key in the file ("codepage", "data-key", "scramble-table",
    // "smtp-verify-certificate", "team-database").
    static QString FileKey(Key key);
    // The environment variable that overrides a key ("TARVIX_CODEPAGE", ...).
    static QString EnvironmentVariable(Key key);

    // Throws TarvixError naming the file (and the line or key) when the file
    // cannot be read, a line is not "key = value", a key is unknown or a
    // value is empty.
    [[nodiscard]] static Setting Value(Key key);
    // A yes/no setting: "true", "yes", "on", "1" or "false", "no", "off", "0"
    // in any case; defaultValue when unset. Throws TarvixError naming the
    // origin for any other value, and as Value does.
    [[nodiscard]] static bool Flag(Key key, bool defaultValue);

    // Reads every setting and checks each value the way its user will
    // (a table of 16 hex digits, a code page iconv knows), so that a program
    // can refuse to start on a bad file instead of failing at the first
    // password. Throws TarvixError with the message for the user.
    static void CheckAll();

    // Sets key in the file (an empty value removes its line) and leaves every
    // other line, comment and blank as it was: the line of the key is
    // replaced where it stands (later repeats of it are dropped, since the
    // last one would win), or a line is appended. The file is replaced
    // atomically; a missing folder and file are created, the file readable
    // by its owner only. An environment variable set for the key still wins
    // over what is written here, so a caller should say so to the user.
    // Throws TarvixError naming the file when it cannot be read or written,
    // and for a value that spans lines.
    static void SetValue(Key key, const QString &value);
};
