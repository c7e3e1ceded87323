#pragma once

#include <QString>

#include <array>

// Stored passwords are XORed with an 8-byte table and written as upper-case
// hex. Only the low byte of each character survives the round trip.
//
// The table is a setting: "scramble-table" (SettingsFile, overridden by
// TARVIX_SCRAMBLE_TABLE), 16 hex digits, replaces the built-in value; stored
// passwords only read back under the table that wrote them. A malformed
// setting throws TarvixError, naming where it came from, from every operation.
class PasswordScrambler {
public:
    static std::array<unsigned char, 8> Table();
    static QString EncryptPassword(const QString &clearText);
    // Throws ConvertError when a digit pair is not hexadecimal.
    static QString DecryptPassword(const QString &scrambled);
};

inline QString EncryptPassword(const QString &clearText) { return PasswordScrambler::EncryptPassword(clearText); }
inline QString DecryptPassword(const QString &scrambled) { return PasswordScrambler::DecryptPassword(scrambled); }
