// mRemoteNG's confCons.xml.
#include "transfer/importfiles.h"
#include "transfer/importreaders.h"

#include <QXmlStreamReader>

#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int SaltSize = 16;
constexpr int NonceSize = 16;
constexpr int TagSize = 16;
constexpr int KeySize = 32;
constexpr int DefaultIterations = 1000;
// Every password pays the key derivation again (each has its own salt): a
// file asking for more would stall the import for minutes.
constexpr int MaxIterations = 100'000;
// The password mRemoteNG protects a file with when the user set none.
const QByteArray kDefaultPassword = QByteArrayLiteral("mR3m");

struct FileProtection {
    bool defaultPassword = false;
    int iterations = DefaultIterations;
    bool fullFile = false;
    bool tooManyIterations = false;
};

QString attribute(const QXmlStreamAttributes &attributes, const char *name)
{
    return attributes.value(QLatin1String(name)).toString();
}

// The root's "Protected" text opens under the built-in password as
// "ThisIsNotProtected" when the user chose no password of their own.
FileProtection protectionOf(const QXmlStreamAttributes &root)
{
    FileProtection protection;
    bool ok = false;
    const int iterations = attribute(root, "KdfIterations").toInt(&ok);
    if (ok && iterations > MaxIterations) {
        protection.tooManyIterations = true;
        return protection;
    }
    if (ok && iterations > 0)
        protection.iterations = iterations;
    protection.fullFile = attribute(root, "FullFileEncryption").compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    const QString engine = attribute(root, "EncryptionEngine");
    const QString mode = attribute(root, "BlockCipherMode");
    // Files older than the AES-GCM form (no engine named) use a form we do
    // not read; their passwords are left out like those under a user's password.
    if (engine.compare(QLatin1String("AES"), Qt::CaseInsensitive) != 0 ||
        mode.compare(QLatin1String("GCM"), Qt::CaseInsensitive) != 0)
        return protection;
    const auto marker = mremoteng::Decipher(attribute(root, "Protected"), kDefaultPassword, protection.iterations);
    protection.defaultPassword = marker && *marker == QLatin1String("ThisIsNotProtected");
    return protection;
}

class NodeWalker {
public:
    NodeWalker(const QString &file, const FileProtection &protection, ImportPlan &plan)
        : m_file(file), m_protection(protection), m_plan(plan)
    {
    }

    // Reads the Node elements below the current element up to its end.
    void walk(QXmlStreamReader &reader, const QStringList &path)
    {
        while (reader.readNextStartElement()) {
            if (reader.name() != QLatin1String("Node")) {
                reader.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes attributes = reader.attributes();
            const int line = int(reader.lineNumber());
            const QString type = attribute(attributes, "Type");
            if (type == QLatin1String("Container")) {
                QStringList inner = path;
                const QString name = attribute(attributes, "Name").trimmed();
                if (!name.isEmpty())
                    inner.append(name);
                walk(reader, inner);
                continue;
            }
            if (type == QLatin1String("Connection"))
                connection(attributes, line, path);
            else
                m_plan.AddProblem(m_file, line, QStringLiteral("node of unknown type \"%1\"").arg(type));
            // A connection's children, if a hand-made file gives it any, are not read.
            reader.skipCurrentElement();
        }
    }

private:
    void connection(const QXmlStreamAttributes &attributes, int line, const QStringList &path)
    {
        const QString name = attribute(attributes, "Name");
        const QString protocol = attribute(attributes, "Protocol");
        if (protocol.compare(QLatin1String("RDP"), Qt::CaseInsensitive) != 0) {
            m_plan.AddProblem(m_file, line,
                              QStringLiteral("\"%1\": protocol %2: only RDP connections are imported")
                                  .arg(name, protocol.isEmpty() ? QStringLiteral("(none)") : protocol));
            return;
        }
        PlannedServer server;
        QString error;
        if (!importtext::SplitHostPort(attribute(attributes, "Hostname"), server.host, server.port, error)) {
            m_plan.AddProblem(m_file, line, QStringLiteral("\"%1\": %2").arg(name, error));
            return;
        }
        const QString port = attribute(attributes, "Port");
        if (!port.isEmpty() && !importtext::ParsePort(port, server.port, error)) {
            m_plan.AddProblem(m_file, line, QStringLiteral("\"%1\": %2").arg(name, error));
            return;
        }
        server.title = name;
        server.user = attribute(attributes, "Username");
        server.domain = attribute(attributes, "Domain");
        server.description = attribute(attributes, "Descr");
        server.folderPath = path;
        server.sourceFile = m_file;
        server.sourceLine = line;
        const QString password = attribute(attributes, "Password");
        if (!password.isEmpty()) {
            if (!m_protection.defaultPassword) {
                server.passwordLeftOut = true;
            } else if (const auto clear = mremoteng::Decipher(password, kDefaultPassword, m_protection.iterations)) {
                server.password = *clear;
            } else {
                server.passwordLeftOut = true;
                m_plan.AddProblem(m_file, line, QStringLiteral("\"%1\": the password does not decipher; imported without it").arg(name));
            }
            if (!server.password.isEmpty() && !importtext::PasswordCanBeStored(server.password)) {
                server.password.clear();
                server.passwordLeftOut = true;
                m_plan.AddProblem(m_file, line,
                                  QStringLiteral("\"%1\": the password has characters the stored form cannot keep; "
                                                 "imported without it")
                                      .arg(name));
            }
        }
        m_plan.servers.push_back(std::move(server));
    }

    QString m_file;
    FileProtection m_protection;
    ImportPlan &m_plan;
};

bool readerFailed(QXmlStreamReader &reader, const QString &file, ImportPlan &plan)
{
    if (!reader.hasError())
        return false;
    plan.AddProblem(file, int(reader.lineNumber()), QStringLiteral("malformed XML: %1").arg(reader.errorString()));
    return true;
}

// A document type declaration could bring entities; no connection file has one.
bool startsDocument(QXmlStreamReader &reader, const QString &file, ImportPlan &plan)
{
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            plan.AddProblem(file, int(reader.lineNumber()), QStringLiteral("a document type declaration is not accepted"));
            return false;
        }
        if (token == QXmlStreamReader::StartElement)
            return true;
    }
    readerFailed(reader, file, plan);
    return false;
}

} // namespace

namespace mremoteng {

std::optional<QString> Decipher(const QString &base64, const QByteArray &password, int iterations)
{
    const auto decoded = QByteArray::fromBase64Encoding(base64.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < SaltSize + NonceSize + TagSize)
        return std::nullopt;
    const QByteArray &bytes = decoded.decoded;
    const auto *salt = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *nonce = salt + SaltSize;
    const unsigned char *cipherText = nonce + NonceSize;
    const int cipherSize = int(bytes.size()) - SaltSize - NonceSize - TagSize;
    const unsigned char *tag = cipherText + cipherSize;

    unsigned char key[KeySize];
    if (PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()), salt, SaltSize, iterations, KeySize, key) != 1)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray clear(cipherSize, Qt::Uninitialized);
    int length = 0;
    int finalLength = 0;
    const bool opened =
        context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key, nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), nullptr, &length, salt, SaltSize) == 1 &&
        EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char *>(clear.data()), &length, cipherText,
                          cipherSize) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, const_cast<unsigned char *>(tag)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(clear.data()) + length, &finalLength) == 1;
    OPENSSL_cleanse(key, sizeof key);
    if (!opened)
        return std::nullopt;
    clear.truncate(length + finalLength);
    QString text = QString::fromUtf8(clear);
    OPENSSL_cleanse(clear.data(), std::size_t(clear.size()));
    return text;
}

void ReadXml(const QString &file, const QByteArray &bytes, ImportPlan &plan)
{
    QXmlStreamReader reader(bytes);
    if (!startsDocument(reader, file, plan))
        return;
    if (reader.name() != QLatin1String("Connections")) {
        plan.AddProblem(file, int(reader.lineNumber()), QStringLiteral("not an mRemoteNG connection file"));
        return;
    }
    const FileProtection protection = protectionOf(reader.attributes());
    if (protection.tooManyIterations)
        plan.AddProblem(file, int(reader.lineNumber()),
                        QStringLiteral("more than %1 key iterations; passwords are imported without being read")
                            .arg(MaxIterations));
    const std::size_t serversBefore = plan.servers.size();
    if (!protection.fullFile) {
        NodeWalker(file, protection, plan).walk(reader, {});
    } else {
        // The whole list of nodes is one enciphered text.
        const QString enciphered = reader.readElementText();
        if (readerFailed(reader, file, plan))
            return;
        const auto inner = protection.defaultPassword
                               ? Decipher(enciphered, kDefaultPassword, protection.iterations)
                               : std::nullopt;
        if (!inner) {
            plan.AddProblem(file, 0, QStringLiteral("the file is enciphered as a whole under a password of its own; "
                                                    "nothing could be read"));
            return;
        }
        QXmlStreamReader innerReader(QStringLiteral("<Connections>") + *inner + QStringLiteral("</Connections>"));
        innerReader.readNextStartElement();
        NodeWalker(file, protection, plan).walk(innerReader, {});
        if (readerFailed(innerReader, file, plan))
            plan.servers.resize(serversBefore);
        return;
    }
    // A file that breaks off gives nothing: its half would look complete.
    if (readerFailed(reader, file, plan))
        plan.servers.resize(serversBefore);
}

void ReadPath(const QString &path, ImportPlan &plan)
{
    if (const auto bytes = importfiles::ReadBytes(path, plan))
        ReadXml(path, *bytes, plan);
}

} // namespace mremoteng
