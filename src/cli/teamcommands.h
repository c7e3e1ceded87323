#pragma once

#include "cli/clicommand.h"

// tarvixctl on a team database: the global option --db URI (a libpq
// connection URI) set before the command, like --dir.
void SetTeamDatabaseUri(const QString &uri);
QString TeamDatabaseUri();

// Runs command on the team database: the shared tree is read into a
// temporary folder, the command runs there as on a local file, and what it
// changed is written back as one transaction (refused, with nothing written,
// when someone changed the same items meanwhile).
int RunOnTeamDatabase(const CliCommand &command, CliContext &context);
