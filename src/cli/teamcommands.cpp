// tarvixctl commands for the team database (db push, db pull) and running
// any other command on it (--db).
#include "cli/teamcommands.h"

#include "common/tarvixerror.h"
#include "database/databasestore.h"
#include "database/masterkey.h"
#include "teamdb/teamdatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString &uriHolder()
{
    static QString uri;
    return uri;
}

// Reads one line from fd, without its line break.
QByteArray readLine(int fd)
{
    QByteArray line;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The team passphrase: from --password-fd N when given (taken out of args),
// else asked on the terminal without echo; empty when there is neither.
QByteArray readPassphrase(CliContext &context)
{
    const qsizetype at = context.args.indexOf(QLatin1String("--password-fd"));
    if (at >= 0) {
        if (at + 1 >= context.args.size())
            throw TarvixError(QStringLiteral("--password-fd needs a file descriptor number"));
        bool ok = false;
        const int fd = context.args[at + 1].toInt(&ok);
        if (!ok || fd < 0)
            throw TarvixError(QStringLiteral("--password-fd needs a file descriptor number, not \"%1\"")
                                  .arg(context.args[at + 1]));
        context.args.remove(at, 2);
        QByteArray passphrase = readLine(fd);
        ::close(fd);
        return passphrase;
    }
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return {};
    const char prompt[] = "Team passphrase (empty: without stored passwords): ";
    (void)!::write(tty, prompt, sizeof prompt - 1);
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    QByteArray passphrase = readLine(tty);
    if (isTerminal)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    return passphrase;
}

std::unique_ptr<TeamDatabase> openTeam(CliContext &context)
{
    if (TeamDatabaseUri().isEmpty())
        throw TarvixError(QStringLiteral("this command needs --db URI before it"));
    QByteArray passphrase = readPassphrase(context);
    TeamDatabase::Options options;
    options.uri = TeamDatabaseUri();
    auto team = std::make_unique<TeamDatabase>(options);
    team->Connect();
    if (!passphrase.isEmpty())
        team->Unlock(passphrase);
    WipeBytes(passphrase);
    return team;
}

int failCommit(CliContext &context, const TeamDatabase::CommitResult &result)
{
    context.err << "tarvixctl: " << result.message << "\n";
    return 1;
}

int runDb(CliContext &context)
{
    const QString action = context.args.isEmpty() ? QString() : context.args.takeFirst();
    const bool force = context.args.removeAll(QLatin1String("--force")) > 0;
    std::unique_ptr<TeamDatabase> team;
    if (action == QLatin1String("push")) {
        if (QString message; !HoldsDatabase(context.appDir, message)) {
            context.err << "tarvixctl: " << message << "\n";
            return 1;
        }
        team = openTeam(context);
        if (!context.args.isEmpty())
            return context.err << "Usage: tarvixctl --db URI db push [--password-fd N]\n", 1;
        DatabaseStore store(context.appDir);
        store.Load();
        team->Load();
        const auto result = team->Commit(*store.FQJson(), true);
        if (!result.committed)
            return failCommit(context, result);
        context.out << "Copied " << result.writtenRows << " rows into the team database.\n";
        return 0;
    }
    if (action == QLatin1String("pull")) {
        team = openTeam(context);
        if (!context.args.isEmpty())
            return context.err << "Usage: tarvixctl --db URI db pull [--force] [--password-fd N]\n", 1;
        const QString path = QDir(context.appDir).filePath(QString::fromLatin1(DatabaseStore::DataFileName));
        if (QFileInfo::exists(path) && !force) {
            context.err << "tarvixctl: \"" << QDir::toNativeSeparators(path)
                        << "\" exists; --force replaces it\n";
            return 1;
        }
        if (!team->IsUnlocked())
            context.err << "tarvixctl: without the team passphrase the stored passwords are left empty\n";
        std::unique_ptr<JsonValue> document = team->Load();
        QDir().mkpath(context.appDir);
        DatabaseStore::WriteFileAtomically(path, DatabaseStore::StoredForm(*document));
        return 0;
    }
    context.err << "Usage: tarvixctl --db URI db push|pull\n";
    return 1;
}

const CliRegistration db{{"db", "db push|pull",
                          "With --db URI: 'db push' copies the database of DIR into an empty team\n"
                          "database; 'db pull' writes the team's tree into DIR/SvrDB.json (--force\n"
                          "replaces one). The team passphrase is read from --password-fd N or asked on\n"
                          "the terminal; without it stored passwords are neither read nor written.",
                          &runDb}};

} // namespace

void SetTeamDatabaseUri(const QString &uri) { uriHolder() = uri; }

QString TeamDatabaseUri() { return uriHolder(); }

int RunOnTeamDatabase(const CliCommand &command, CliContext &context)
{
    if (qstrcmp(command.name, "db") == 0)
        return command.run(context);
    std::unique_ptr<TeamDatabase> team = openTeam(context);
    std::unique_ptr<JsonValue> shared = team->Load();
    QTemporaryDir work;
    if (!work.isValid())
        throw TarvixError(QStringLiteral("no temporary folder for the team database"));
    const QString dir = work.path() + QLatin1Char('/');
    const QString path = dir + QString::fromLatin1(DatabaseStore::DataFileName);
    const QByteArray before = DatabaseStore::StoredForm(*shared);
    DatabaseStore::WriteFileAtomically(path, before);
    CliContext local{dir, context.args, context.out, context.err};
    const int status = command.run(local);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.readAll() == before)
        return status;
    DatabaseStore store(dir);
    store.Load();
    const auto result = team->Commit(*store.FQJson());
    if (!result.committed)
        return failCommit(context, result);
    return status;
}
