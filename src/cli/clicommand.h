#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <vector>

class DatabaseStore;

// What a tarvixctl command gets: the data directory (--dir or the program's
// own), its arguments after the command name, and the two output streams.
struct CliContext {
    QString appDir;
    QStringList args;
    QTextStream &out;
    QTextStream &err;
};

// A command prints a clear message on err and returns 1 on failure.
using CliHandler = int (*)(CliContext &context);

struct CliCommand {
    const char *name;
    const char *synopsis; // "show", "backup FILE", ...
    const char *help;     // what it does, shown by --help
    CliHandler run;
};

// Commands register themselves from their own source file:
//   static const CliRegistration reg{{"show", "show", "Prints ...", &runShow}};
class CliRegistry {
public:
    static std::vector<CliCommand> &All();
    static const CliCommand *Find(const QString &name);
};

struct CliRegistration {
    explicit CliRegistration(const CliCommand &command) { CliRegistry::All().push_back(command); }
};

// Whether appDir holds a database in any form the program reads (SvrDB.json
// or the older list files). Commands that only read refuse to run without
// one rather than make one. On false, message says why.
bool HoldsDatabase(const QString &appDir, QString &message);

// Standard input as bytes (all of it).
QByteArray ReadStandardInput();
