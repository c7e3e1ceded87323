#pragma once

#include <QString>

// Where SvrDB.json, the folder "bak" and the certificate store live: beside
// the executable when that folder is writable, otherwise the user's data
// folder. Always ends with a separator. Needs a QCoreApplication.
QString ResolveAppDir();
