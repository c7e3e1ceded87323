// Any bytes as cipher text: DecryptString never fails, and whatever it
// gives enciphers back to a cipher text that deciphers to it.
#include "database/datacipher.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray cipherText(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray plain = DataCipher::DecryptString(cipherText);
    if (plain.contains('\0'))
        std::abort();
    if (DataCipher::DecryptString(DataCipher::EncryptBytes(plain)) != plain)
        std::abort();
    return 0;
}
