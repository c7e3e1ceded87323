// Remmina profiles: GLib key files, one connection each.
#include "transfer/importfiles.h"
#include "transfer/importreaders.h"

#include "database/ansicodepage.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

struct Entry {
    QString value;
    int line = 0;
};

// GLib's key-file escapes in values: \s \n \t \r \\.
QString unescape(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        default: out.append(next); break;
        }
    }
    return out;
}

} // namespace

namespace remmina {

void ReadProfile(const QString &file, const QByteArray &bytes, ImportPlan &plan)
{
    const QString text = DecodeTextFile(bytes);
    QHash<QString, Entry> entries;
    bool inGroup = false;
    bool sawGroup = false;
    int lineNumber = 0;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        ++lineNumber;
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[remmina]");
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed().toString();
        // The first of a repeated key wins, as GLib reads it.
        if (!entries.contains(key))
            entries.insert(key, {unescape(line.mid(equals + 1).trimmed().toString()), lineNumber});
    }
    if (!sawGroup) {
        plan.AddProblem(file, 0, QStringLiteral("not a Remmina profile (no [remmina] group)"));
        return;
    }
    const Entry protocol = entries.value(QStringLiteral("protocol"));
    if (protocol.value.compare(QLatin1String("RDP"), Qt::CaseInsensitive) != 0) {
        plan.AddProblem(file, protocol.line,
                        protocol.value.isEmpty()
                            ? QStringLiteral("no protocol given; only RDP connections are imported")
                            : QStringLiteral("protocol %1: only RDP connections are imported").arg(protocol.value));
        return;
    }
    const Entry server = entries.value(QStringLiteral("server"));
    PlannedServer planned;
    QString error;
    if (!importtext::SplitHostPort(server.value, planned.host, planned.port, error)) {
        plan.AddProblem(file, server.line, QStringLiteral("server: %1").arg(error));
        return;
    }
    planned.title = entries.value(QStringLiteral("name")).value;
    planned.user = entries.value(QStringLiteral("username")).value;
    planned.domain = entries.value(QStringLiteral("domain")).value;
    planned.folderPath = importtext::SplitGroupPath(entries.value(QStringLiteral("group")).value);
    planned.passwordLeftOut = !entries.value(QStringLiteral("password")).value.isEmpty();
    planned.sourceFile = file;
    planned.sourceLine = server.line;
    plan.servers.push_back(std::move(planned));
}

void ReadPath(const QString &path, ImportPlan &plan)
{
    const QFileInfo info(path);
    if (!info.isDir()) {
        if (const auto bytes = importfiles::ReadBytes(path, plan))
            ReadProfile(path, *bytes, plan);
        return;
    }
    QDir folder(path);
    if (!folder.isReadable()) {
        plan.AddProblem(path, 0, QStringLiteral("the folder cannot be read"));
        return;
    }
    // Unreadable profiles are named by ReadBytes, not passed over in silence.
    const QStringList names = folder.entryList({QStringLiteral("*.remmina")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        const QString file = folder.filePath(name);
        if (const auto bytes = importfiles::ReadBytes(file, plan))
            ReadProfile(file, *bytes, plan);
    }
}

} // namespace remmina
