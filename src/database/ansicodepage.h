#pragma once

#include <QByteArray>
#include <QString>

// The system's ANSI code page: the single- or double-byte encoding of
// enciphered databases, backup files and the old INI list. GBK (code page
// 936) unless the setting "codepage" (SettingsFile, overridden by
// TARVIX_CODEPAGE) names another encoding that iconv knows ("CP1252",
// "SHIFT_JIS", ...).
class AnsiCodePage {
public:
    // The iconv name of the code page in use.
    static QByteArray Name();
    // Characters the code page lacks become "?". Both conversions throw
    // TarvixError when the configured code page is unknown.
    static QByteArray FromUnicode(const QString &text);
    // For a JSON text: characters the code page lacks become \uXXXX escapes
    // (which only stand inside strings in a JSON text), so nothing is lost.
    static QByteArray FromUnicodeEscapingJson(const QString &jsonText);
    // Bytes that do not decode become U+FFFD.
    static QString ToUnicode(const QByteArray &bytes);
};

// Decodes a file's bytes the way the store reads SvrDB.json: a byte-order
// mark decides (and is dropped); otherwise valid UTF-8 is UTF-8 and
// anything else is the ANSI code page.
QString DecodeTextFile(const QByteArray &bytes);

// Like DecodeTextFile, and also recognises UTF-16 without a mark by its
// zero bytes, the way the old list reader did.
QString DecodeTextFileDetectingUtf16(const QByteArray &bytes);

bool IsValidUtf8(const QByteArray &bytes);

// Removes characters with codes up to 32 at both ends.
QString TrimControl(const QString &text);
QByteArray TrimControlBytes(const QByteArray &bytes);
