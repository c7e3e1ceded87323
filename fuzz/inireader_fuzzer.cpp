// Any text as SvrList.ini: the reader gives groups and servers or throws
// the password conversion error, and never reads out of bounds.
#include "common/tarvixerror.h"
#include "database/ansicodepage.h"
#include "database/legacyinireader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    IniFile ini;
    ini.ParseText(DecodeTextFile(bytes));
    // Huge MaxServerId values would only make the run slow, not find faults.
    if (ini.ReadInteger(QStringLiteral("MISC"), QStringLiteral("MaxServerId"), 0) > 10000
        || ini.ReadInteger(QStringLiteral("MISC"), QStringLiteral("MaxGroupID"), 0) > 10000)
        return 0;
    LegacyIniReader reader(std::move(ini));
    try {
        reader.GetSvrGroups();
        reader.GetSvrList();
        reader.FindSvrGroup(0);
    } catch (const ConvertError &) {
    }
    return 0;
}
