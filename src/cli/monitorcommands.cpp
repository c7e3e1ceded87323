// tarvixctl commands of the server monitor: one ping, and the monitor's
// sweeps without a window for cron jobs and systemd timers.
#include "cli/clicommand.h"
#include "common/tarvixerror.h"
#include "database/databasestore.h"
#include "database/jsonvalue.h"
#include "monitor/alertmail.h"
#include "monitor/monitorcheck.h"
#include "monitor/ping.h"

#include <QThread>

#include <memory>

namespace {

int fail(CliContext &context, const QString &message)
{
    context.err << "tarvixctl: " << message << "\n";
    context.err.flush();
    return 1;
}

int runPing(CliContext &context)
{
    if (context.args.size() != 1)
        return fail(context, QStringLiteral("usage: tarvixctl ping HOST"));
    const QString host = context.args[0];
    try {
        TPing ping;
        QString rev;
        QString ip = host;
        int time = 0;
        const int result = ping.PingHost(host, rev, ip, time, 0);
        context.out << result << "\t" << rev << "\t" << ip << "\t" << time << " ms\n";
        return result > 0 ? 0 : 2;
    } catch (const TarvixError &error) {
        return fail(context, error.message());
    }
}

// The item with this key anywhere below root, or nullptr.
const JsonValue *findByKey(const JsonValue *root, const QString &key)
{
    if (!root || !root->isContainer())
        return nullptr;
    if (root->isObject() && root->ValueByName(u"key", QString()) == key)
        return root;
    for (const auto &child : *root) {
        if (const JsonValue *found = findByKey(child.get(), key))
            return found;
    }
    return nullptr;
}

struct CheckOptions {
    QString key = QString::fromLatin1(DatabaseStore::ConnectionsKey);
    bool once = false;
};

bool parseCheckOptions(const QStringList &args, CheckOptions &options)
{
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--once"))
            options.once = true;
        else if (args[i] == QLatin1String("--key") && i + 1 < args.size())
            options.key = args[++i];
        else
            return false;
    }
    return true;
}

// One sweep: prints a line per server and mails the silent ones. Returns
// false when a mail could not be sent.
bool sweepOnce(CliContext &context, const TPing &ping, const std::vector<MonitorRow> &rows,
               const MonitorSettings &settings, const JsonValue *params, std::unique_ptr<TAlertMailer> &mailer)
{
    std::vector<QString> servers;
    for (const MonitorRow &row : rows)
        servers.push_back(row.server);
    const auto results = RunSweep(ping, servers, settings.FRetryTimes);
    bool mailed = true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        context.out << rows[i].server << "\t" << results[i].status << "\n";
        context.out.flush();
        if (!results[i].mailAlert || settings.FEMail.trimmed().isEmpty())
            continue;
        try {
            const MailRelaySettings relay = MailRelaySettings::FromParams(params);
            if (!mailer)
                mailer = std::make_unique<TAlertMailer>(relay);
            mailer->Send(AlertMessage::ForServer(rows[i].server, settings.FEMail, relay.Sender()));
        } catch (const TarvixError &error) {
            fail(context, error.message());
            mailed = false;
        }
    }
    return mailed;
}

int runCheck(CliContext &context)
{
    CheckOptions options;
    if (!parseCheckOptions(context.args, options))
        return fail(context, QStringLiteral("usage: tarvixctl [--dir DIR] check [--key KEY] [--once]"));
    if (QString message; !HoldsDatabase(context.appDir, message))
        return fail(context, message);
    DatabaseStore store(context.appDir);
    try {
        UnlockIfSealed(context, store);
        store.Load();
    } catch (const TarvixError &error) {
        return fail(context, error.message());
    }
    const JsonValue *document = store.FQJson();
    const JsonValue *folder = findByKey(document->ItemByName(u"Connections"), options.key);
    if (!folder)
        return fail(context, QStringLiteral("No folder has the key %1.").arg(options.key));
    const qint64 type = folder->IntByName(u"type", 0);
    if (type != 3 && type != 4)
        return fail(context, QStringLiteral("The item with the key %1 is not a folder.").arg(options.key));
    const JsonValue *params = document->ItemByName(u"PublicParam");
    const MonitorSettings settings = MonitorSettings::FromParams(params);
    const std::vector<MonitorRow> rows = CollectMonitorRows(folder->ItemByName(u"data"));
    try {
        TPing ping;
        std::unique_ptr<TAlertMailer> mailer;
        for (;;) {
            const bool mailed = sweepOnce(context, ping, rows, settings, params, mailer);
            if (options.once)
                return mailed ? 0 : 1;
            QThread::sleep(60UL * unsigned(settings.SweepIntervalMinutes()));
        }
    } catch (const TarvixError &error) {
        return fail(context, error.message());
    }
}

const CliRegistration ping{{"ping", "ping HOST",
                            "Sends one ICMP echo to HOST (3 s time-out) and prints the result (replies,\n"
                            "0 without an answer, -1 when the host is not found), the text, the address\n"
                            "and the round-trip time. Exit code 0 when it answered, 2 when not, 1 on errors.",
                            &runPing}};
const CliRegistration check{{"check", "check [--key KEY] [--once]",
                             "Runs the online monitor without a window over the servers of the folder\n"
                             "with KEY (all of \"Connections\" by default): prints one line per server and\n"
                             "sweep (server, Online or Offline) and mails the alerts to \"email\". Without\n"
                             "--once it sweeps again every \"intervaltime\" minutes (at least 5).",
                             &runCheck}};

} // namespace
