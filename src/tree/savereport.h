#pragma once

#include "common/tarvixerror.h"

class DatabaseStore;

// A failed write of SvrDB.json (read-only folder, full disk). The change
// that was being saved stays in memory and reaches the file with the next
// successful save.
class SaveFailed : public TarvixError {
public:
    using TarvixError::TarvixError;
};

// SaveData(document, false), turning a write failure into SaveFailed.
void SaveDocument(DatabaseStore &store);
// Shows the failure in an error box that names the file and the reason.
void ReportSaveFailure(const SaveFailed &failure);
