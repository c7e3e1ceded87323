#pragma once

// Internal to the sessions library: FreeRDP types stay in here.
#include "sessions/rdpconnectionsettings.h"

#include <freerdp/settings.h>

// Writes the connection settings into FreeRDP's settings. Channels are
// only named here; the session loads them in its pre-connect step.
// Returns false when FreeRDP refuses a value.
[[nodiscard]] bool ApplyConnectionSettings(rdpSettings *target, const RdpConnectionSettings &source);
