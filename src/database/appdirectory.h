#pragma once

#include <QString>

// Where SvrDB.json, the folder "bak" and the certificate store live, always
// with a trailing separator.
//
// By default the user's data folder, $XDG_DATA_HOME/tarvix (by default
// ~/.local/share/tarvix), for root as well: a build tree can be deleted and
// /usr/local/bin is no place for data. The folder of the executable is used
// only in portable mode, which a file named "portable" beside the executable
// asks for, or a SvrDB.json already there (a database kept there by an
// older version stays in use).

// Whether exeDir holds "portable" or "SvrDB.json" (a dangling link counts:
// it is the user's database, only unreachable for now).
bool IsPortableDir(const QString &exeDir);

// $XDG_DATA_HOME/tarvix/, made (owner-only, since it holds passwords) when
// missing. A failure to make it is left for the first save to report.
QString DefaultDataDir();

// The choice above for an executable in exeDir.
QString ChooseAppDir(const QString &exeDir);

// The choice for this program. Needs a QCoreApplication.
QString ResolveAppDir();
