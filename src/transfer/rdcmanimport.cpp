// RDCMan's .rdg files, the older form (name and credentials directly in a
// server) and the newer one (inside "properties") alike.
#include "transfer/importfiles.h"
#include "transfer/importreaders.h"

#include <QXmlStreamReader>

namespace {

// What a server inherits from its group when it names none of its own.
struct Inherited {
    QString user;
    QString domain;
    QString password; // clear text, from the older form's storeAsClearText
    bool passwordLeftOut = false;
    int port = 3389;
};

struct Properties {
    QString name;
    QString displayName;
    QString comment;
};

class RdgWalker {
public:
    RdgWalker(const QString &file, ImportPlan &plan) : m_file(file), m_plan(plan) {}

    // The children of a file or group element, up to its end.
    void group(QXmlStreamReader &reader, QStringList path, Inherited inherited, bool isFile)
    {
        bool named = isFile;
        while (reader.readNextStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("properties")) {
                const Properties properties = readProperties(reader);
                // The file's own name is not a folder: its groups are the top.
                if (!named && !properties.name.trimmed().isEmpty())
                    path.append(properties.name.trimmed());
                named = true;
            } else if (name == QLatin1String("name") && !named) {
                path.append(reader.readElementText().trimmed());
                named = true;
            } else if (name == QLatin1String("logonCredentials")) {
                readCredentials(reader, inherited);
            } else if (name == QLatin1String("connectionSettings")) {
                readConnectionSettings(reader, inherited);
            } else if (name == QLatin1String("group")) {
                group(reader, path, inherited, false);
            } else if (name == QLatin1String("server")) {
                server(reader, path, inherited);
            } else {
                reader.skipCurrentElement();
            }
        }
    }

private:
    Properties readProperties(QXmlStreamReader &reader)
    {
        Properties properties;
        while (reader.readNextStartElement())
            readProperty(reader, properties);
        return properties;
    }

    // One of name, displayName, comment; anything else is passed over.
    bool readProperty(QXmlStreamReader &reader, Properties &properties)
    {
        const auto name = reader.name();
        if (name == QLatin1String("name"))
            properties.name = reader.readElementText();
        else if (name == QLatin1String("displayName"))
            properties.displayName = reader.readElementText();
        else if (name == QLatin1String("comment"))
            properties.comment = reader.readElementText();
        else {
            reader.skipCurrentElement();
            return false;
        }
        return true;
    }

    void readCredentials(QXmlStreamReader &reader, Inherited &credentials)
    {
        if (reader.attributes().value(QLatin1String("inherit")) == QLatin1String("FromParent")) {
            reader.skipCurrentElement();
            return;
        }
        Inherited own = credentials;
        own.user.clear();
        own.domain.clear();
        own.password.clear();
        own.passwordLeftOut = false;
        while (reader.readNextStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("userName")) {
                own.user = reader.readElementText();
            } else if (name == QLatin1String("domain")) {
                own.domain = reader.readElementText();
            } else if (name == QLatin1String("password")) {
                // Passwords are enciphered for the Windows account that saved
                // them (DPAPI) unless the file says they are clear text.
                const bool clear = reader.attributes().value(QLatin1String("storeAsClearText"))
                                       .compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
                const QString text = reader.readElementText();
                if (clear)
                    own.password = text;
                else
                    own.passwordLeftOut = !text.trimmed().isEmpty();
            } else {
                reader.skipCurrentElement();
            }
        }
        credentials.user = own.user;
        credentials.domain = own.domain;
        credentials.password = own.password;
        credentials.passwordLeftOut = own.passwordLeftOut;
    }

    void readConnectionSettings(QXmlStreamReader &reader, Inherited &settings)
    {
        if (reader.attributes().value(QLatin1String("inherit")) == QLatin1String("FromParent")) {
            reader.skipCurrentElement();
            return;
        }
        const int line = int(reader.lineNumber());
        while (reader.readNextStartElement()) {
            if (reader.name() == QLatin1String("port")) {
                QString error;
                const QString text = reader.readElementText();
                if (!importtext::ParsePort(text, settings.port, error))
                    m_plan.AddProblem(m_file, line, QStringLiteral("%1; 3389 is used").arg(error));
            } else {
                reader.skipCurrentElement();
            }
        }
    }

    void server(QXmlStreamReader &reader, const QStringList &path, Inherited inherited)
    {
        const int line = int(reader.lineNumber());
        Properties properties;
        while (reader.readNextStartElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("properties"))
                properties = readProperties(reader);
            else if (name == QLatin1String("logonCredentials"))
                readCredentials(reader, inherited);
            else if (name == QLatin1String("connectionSettings"))
                readConnectionSettings(reader, inherited);
            else
                readProperty(reader, properties);
        }
        PlannedServer server;
        server.port = inherited.port;
        QString error;
        if (!importtext::SplitHostPort(properties.name, server.host, server.port, error)) {
            m_plan.AddProblem(m_file, line, QStringLiteral("server \"%1\": %2").arg(properties.displayName, error));
            return;
        }
        server.title = properties.displayName.trimmed().isEmpty() ? server.host : properties.displayName;
        server.description = properties.comment;
        server.user = inherited.user;
        server.domain = inherited.domain;
        server.passwordLeftOut = inherited.passwordLeftOut;
        server.password = inherited.password;
        if (!importtext::PasswordCanBeStored(server.password)) {
            server.password.clear();
            server.passwordLeftOut = true;
            m_plan.AddProblem(m_file, line,
                              QStringLiteral("server \"%1\": the password has characters the stored form cannot "
                                             "keep; imported without it")
                                  .arg(server.title));
        }
        server.folderPath = path;
        server.sourceFile = m_file;
        server.sourceLine = line;
        m_plan.servers.push_back(std::move(server));
    }

    QString m_file;
    ImportPlan &m_plan;
};

} // namespace

namespace rdcman {

void ReadXml(const QString &file, const QByteArray &bytes, ImportPlan &plan)
{
    QXmlStreamReader reader(bytes);
    const std::size_t serversBefore = plan.servers.size();
    bool started = false;
    while (!reader.atEnd() && !started) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            plan.AddProblem(file, int(reader.lineNumber()), QStringLiteral("a document type declaration is not accepted"));
            return;
        }
        started = token == QXmlStreamReader::StartElement;
    }
    if (started && reader.name() != QLatin1String("RDCMan")) {
        plan.AddProblem(file, int(reader.lineNumber()), QStringLiteral("not an RDCMan file"));
        return;
    }
    RdgWalker walker(file, plan);
    while (started && reader.readNextStartElement()) {
        if (reader.name() == QLatin1String("file"))
            walker.group(reader, {}, {}, true);
        else
            reader.skipCurrentElement();
    }
    if (reader.hasError() || !started) {
        plan.AddProblem(file, int(reader.lineNumber()),
                        QStringLiteral("malformed XML: %1")
                            .arg(reader.hasError() ? reader.errorString() : QStringLiteral("no element")));
        // A file that breaks off gives nothing: its half would look complete.
        plan.servers.resize(serversBefore);
    }
}

void ReadPath(const QString &path, ImportPlan &plan)
{
    if (const auto bytes = importfiles::ReadBytes(path, plan))
        ReadXml(path, *bytes, plan);
}

} // namespace rdcman
