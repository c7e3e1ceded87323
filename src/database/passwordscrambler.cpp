#include "database/passwordscrambler.h"

#include "common/tarvixerror.h"
#include "database/settingsfile.h"

#include <QByteArray>

namespace {

constexpr std::array<unsigned char, 8> BuiltInTable = {0x5A, 0x3C, 0x96, 0x17, 0xE2, 0x48, 0xB1, 0x6D};

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

std::array<unsigned char, 8> PasswordScrambler::Table()
{
    const SettingsFile::Setting configured = SettingsFile::Value(SettingsFile::Key::ScrambleTable);
    if (configured.value.isEmpty())
        return BuiltInTable;
    // A mistyped table must not quietly fall back to the built-in one:
    // passwords written under it would not read back under the intended one.
    const QByteArray digits = configured.value.toLatin1();
    std::array<unsigned char, 8> table{};
    bool valid = digits.size() == 16;
    for (int i = 0; valid && i < 8; ++i) {
        const int high = hexDigit(QLatin1Char(digits[2 * i]));
        const int low = hexDigit(QLatin1Char(digits[2 * i + 1]));
        valid = high >= 0 && low >= 0;
        table[std::size_t(i)] = static_cast<unsigned char>(high * 16 + low);
    }
    if (!valid)
        throw TarvixError(QStringLiteral("The scramble table (%1) must hold 16 hexadecimal digits (8 bytes), not \"%2\".")
                              .arg(configured.origin, configured.value));
    return table;
}

QString PasswordScrambler::EncryptPassword(const QString &clearText)
{
    static const char digits[] = "0123456789ABCDEF";
    const auto table = Table();
    QString result;
    result.reserve(clearText.size() * 2);
    for (qsizetype i = 0; i < clearText.size(); ++i) {
        const unsigned char v = static_cast<unsigned char>(clearText[i].unicode() & 0xFF) ^ table[std::size_t(i % 8)];
        result.append(QLatin1Char(digits[v >> 4]));
        result.append(QLatin1Char(digits[v & 0x0F]));
    }
    return result;
}

QString PasswordScrambler::DecryptPassword(const QString &scrambled)
{
    const auto table = Table();
    const qsizetype pairs = scrambled.size() / 2;
    QString result;
    result.reserve(pairs);
    for (qsizetype k = 0; k < pairs; ++k) {
        const int high = hexDigit(scrambled[2 * k]);
        const int low = hexDigit(scrambled[2 * k + 1]);
        if (high < 0 || low < 0)
            throw ConvertError(QStringLiteral("'%1' is not a valid hexadecimal value")
                                   .arg(scrambled.mid(2 * k, 2)));
        result.append(QChar(ushort((high * 16 + low) ^ table[std::size_t(k % 8)])));
    }
    return result;
}
