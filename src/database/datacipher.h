#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// The cipher of enciphered databases and backup files: DES in ECB mode on
// the text's bytes in the ANSI code page, zero-padded to whole blocks, as
// upper-case hexadecimal digits.
//
// The default key text is "mokalu"; the setting "data-key" (SettingsFile,
// overridden by TARVIX_DATA_KEY) replaces it. Files written under one key
// only open under the same key.
class DataCipher {
public:
    static QString DefaultKeyText();
    static std::array<unsigned char, 8> FoldKey(const QByteArray &keyBytes);

    // Enciphers text (converted to the ANSI code page); empty key text means
    // the default key. The result is ASCII hex, a multiple of 16 digits.
    static QByteArray EncryptString(const QString &text, const QString &keyText = QString());
    // Same, for bytes that are already in their stored encoding.
    static QByteArray EncryptBytes(const QByteArray &plain, const QString &keyText = QString());
    // Deciphers hex digits; the bytes up to the first zero byte. Pairs that
    // are not hex read as 0; never fails.
    static QByteArray DecryptString(const QByteArray &cipherText, const QString &keyText = QString());
};

// Convenience with the names the rest of the program uses.
inline QByteArray EncryptString(const QString &text, const QString &keyText = QString())
{
    return DataCipher::EncryptString(text, keyText);
}
inline QByteArray DecryptString(const QByteArray &cipherText, const QString &keyText = QString())
{
    return DataCipher::DecryptString(cipherText, keyText);
}
