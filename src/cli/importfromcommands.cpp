// tarvixctl import-from: connections of Remmina, mRemoteNG, RDCMan and .rdp
// files, without the preview window; --dry-run prints what would be added.
#include "cli/clicommand.h"
#include "common/tarvixerror.h"
#include "database/databasestore.h"
#include "database/storelock.h"
#include "transfer/importreaders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr const char *kSynopsis = "import-from FORMAT PATH... [--dry-run]";

// The tree the import would add, one line per folder and server: "+" is
// written, "=" already there and skipped; then what could not be read.
void printPreview(QTextStream &out, const ImportPlan &plan, const JsonValue &document)
{
    int newFolders = 0;
    int toAdd = 0;
    for (const PlannedFolder &folder : plan.Folders(document)) {
        int taken = 0;
        for (int index : folder.servers)
            taken += plan.servers[std::size_t(index)].take ? 1 : 0;
        if (folder.title.isEmpty())
            out << "Without folder";
        else
            out << "Folder \"" << folder.title << "\"" << (folder.exists ? " (already there)" : " (new)");
        out << ": " << taken << " of " << folder.servers.size() << " servers\n";
        if (!folder.exists && taken > 0)
            ++newFolders;
        for (int index : folder.servers) {
            const PlannedServer &server = plan.servers[std::size_t(index)];
            out << "  " << (server.take ? '+' : '=') << " " << server.title << "  " << server.Address();
            if (server.duplicate)
                out << "  (already there, skipped)";
            if (server.passwordLeftOut)
                out << "  (without password)";
            out << "\n";
            toAdd += server.take ? 1 : 0;
        }
    }
    if (!plan.problems.empty()) {
        out << "Not imported:\n";
        for (const ImportProblem &problem : plan.problems)
            out << "  " << problem.Text() << "\n";
    }
    out << "From " << plan.format << ": " << newFolders << " new folders, " << toAdd << " servers to add, "
        << plan.DuplicateCount() << " already there, " << plan.PasswordsLeftOut() << " without password, "
        << plan.problems.size() << " not readable.\n";
}

int runImportFrom(CliContext &context)
{
    QStringList args = context.args;
    const bool dryRun = args.removeAll(QStringLiteral("--dry-run")) > 0;
    if (args.size() < 2) {
        context.err << "Usage: tarvixctl [--dir DIR] " << kSynopsis << "\n";
        return 1;
    }
    const auto format = ImportFormatByName(args[0]);
    if (!format) {
        context.err << "tarvixctl: unknown format \"" << args[0] << "\"; use remmina, mremoteng, rdcman or rdp.\n";
        return 1;
    }
    ImportPlan plan = ReadImport(*format, args.mid(1));
    DatabaseStore store(context.appDir);
    try {
        if (dryRun) {
            // Read only: no lock taken for long, nothing repaired or written.
            std::unique_ptr<JsonValue> document = DatabaseStore::NewDocument();
            if (QString message; HoldsDatabase(context.appDir, message)) {
                auto stored = std::make_unique<JsonValue>(JsonType::Array);
                UnlockIfSealed(context, store);
                const StoreLock lock(store.DataFilePath());
                store.LoadDataFile(*stored);
                if (stored->isObject())
                    document = std::move(stored);
            }
            plan.MarkDuplicates(*document);
            printPreview(context.out, plan, *document);
            return plan.servers.empty() && !plan.problems.empty() ? 1 : 0;
        }
        // Held from the read to the save: no other writer's change falls between.
        UnlockIfSealed(context, store);
        const StoreLock lock(store.DataFilePath());
        store.Load();
        plan.MarkDuplicates(*store.FQJson());
        printPreview(context.out, plan, *store.FQJson());
        if (plan.servers.empty())
            return plan.problems.empty() ? 0 : 1;
        if (std::none_of(plan.servers.begin(), plan.servers.end(), [](const PlannedServer &s) { return s.take; })) {
            context.out << "Nothing to add; nothing was written.\n";
            return 0;
        }
        const ImportOutcome outcome = plan.ApplyAndSave(store);
        context.out << "Added " << outcome.foldersAdded << " folders and " << outcome.serversAdded
                    << " servers; skipped " << outcome.duplicatesSkipped << " already there and "
                    << outcome.problems << " not readable.\n";
    } catch (const TarvixError &error) {
        context.err << "tarvixctl: " << error.message() << "\n";
        return 1;
    }
    return 0;
}

const CliRegistration importFrom{
    {"import-from", kSynopsis,
     "Adds the RDP connections of another program to SvrDB.json, written once:\n"
     "  remmina    a folder of Remmina profiles (*.remmina) or one profile\n"
     "  mremoteng  mRemoteNG's confCons.xml\n"
     "  rdcman     an RDCMan .rdg file\n"
     "  rdp        .rdp files, or folders of them (subfolders become folders)\n"
     "Groups become folders (\"a/b\" for nested ones). Servers with the host, port\n"
     "and user name of one already there are skipped. What cannot be read is\n"
     "listed with its file and line and skipped. --dry-run prints the same\n"
     "preview and writes nothing.",
     &runImportFrom}};

} // namespace
