// Any bytes as a database text: Parse must throw or give a value whose
// text form reads back to the same text form.
#include "common/tarvixerror.h"
#include "database/jsonvalue.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    JsonValue value;
    if (!value.TryParseUtf8(bytes))
        return 0;
    const QByteArray text = value.AsJsonUtf8();
    JsonValue again;
    again.ParseUtf8(text); // throws (and so fails the run) if our own text form is not JSON
    if (again.AsJsonUtf8() != text)
        std::abort();
    auto copy = value.Copy();
    if (copy->AsJsonUtf8() != text)
        std::abort();
    return 0;
}
