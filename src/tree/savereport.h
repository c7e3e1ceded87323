#pragma once

#include "common/tarvixerror.h"

#include <QStringList>

class DatabaseStore;
class JsonValue;

// A failed write of SvrDB.json (read-only folder, full disk). The change
// that was being saved stays in memory and reaches the file with the next
// successful save.
class SaveFailed : public TarvixError {
public:
    using TarvixError::TarvixError;
};

// SaveData(document, false), turning a write failure into SaveFailed.
// touchedKeys: the items the command changed, added or deleted (see
// KeysFrom), so that a data source written item by item writes only those;
// empty when a command cannot tell.
void SaveDocument(DatabaseStore &store, const QStringList &touchedKeys = {});
// The key of item and of every item below it.
QStringList KeysFrom(const JsonValue &item);
// Shows the failure in an error box that names the file and the reason.
void ReportSaveFailure(const SaveFailed &failure);
