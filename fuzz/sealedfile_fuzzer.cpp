// Any bytes as a protected database or backup: the header reader accepts
// only parameters within bounds, opening fails cleanly or gives a text that
// seals and opens again, and the store's reader never parses sealed bytes
// without a key. Keys come from the fixed password "fuzz" with the quick
// parameters, so a seed sealed that way is opened and its mutations reach
// the text; any other header is tried with one fixed key (never derived:
// a hostile header must not cost the fuzzer its memory).
#include "common/tarvixerror.h"
#include "database/databasestore.h"
#include "database/sealedfile.h"

#include <cstdlib>

namespace {

const KdfParameters Quick{1, 8192};

const MasterKey &fixedKey()
{
    static const MasterKey key = MasterKey::Derive("fuzz", Quick, MasterKey::Salt{});
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (SealedFile::LooksSealed(bytes)) {
        JsonValue document;
        try {
            DatabaseStore::LoadDataBytes(document, bytes, nullptr);
            std::abort(); // sealed bytes read without a key
        } catch (const TarvixError &) {
        }
    }
    SealedFile::Header header;
    try {
        header = SealedFile::ReadHeader(bytes);
    } catch (const TarvixError &) {
        return 0;
    }
    if (!header.kdf.problem().isEmpty() || header.kdf.memoryBytes > KdfParameters::MaxMemoryBytes ||
        header.kdf.passes > KdfParameters::MaxPasses || header.version != SealedFile::FormatVersion)
        std::abort();
    const MasterKey derived = header.kdf == Quick ? MasterKey::Derive("fuzz", Quick, header.salt) : MasterKey();
    const MasterKey &key = derived.isNull() ? fixedKey() : derived;
    QByteArray plain;
    try {
        plain = SealedFile::Open(bytes, key);
    } catch (const TarvixError &) {
        return 0;
    }
    if (SealedFile::Open(SealedFile::Seal(plain, key), key) != plain)
        std::abort();
    JsonValue document;
    try {
        DatabaseStore::LoadDataBytes(document, bytes, &key);
    } catch (const TarvixError &) {
    }
    return 0;
}
