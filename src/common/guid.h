#pragma once

#include <QString>

// A new GUID in braced upper-case registry form, 38 characters:
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
QString NewGuidKey();
