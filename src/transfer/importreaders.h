#pragma once

#include "transfer/importplan.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Readers of other programs' connection files. None of them throws for bad
// input: what cannot be read becomes a problem of the plan (file, line,
// reason) and reading goes on with the next entry.

// The formats tarvixctl and the window import from.
enum class ImportFormat { Remmina, MRemoteNG, RDCMan, RdpFile };

// "remmina", "mremoteng", "rdcman", "rdp" (any case).
std::optional<ImportFormat> ImportFormatByName(const QString &name);
// The name shown to the user: "Remmina", "mRemoteNG", "RDCMan", ".rdp".
QString ImportFormatTitle(ImportFormat format);

// Reads every path (a file, or a folder of the format's files) into one plan.
ImportPlan ReadImport(ImportFormat format, const QStringList &paths);

// Remmina profiles: INI files "*.remmina" with a [remmina] group. A folder
// is read file by file (not its subfolders); RDP profiles only. Remmina
// keeps passwords enciphered with a secret of its own installation, so
// they are left out and counted.
namespace remmina {
void ReadPath(const QString &path, ImportPlan &plan);
void ReadProfile(const QString &file, const QByteArray &bytes, ImportPlan &plan);
} // namespace remmina

// mRemoteNG's confCons.xml: Container nodes are folders, Connection nodes
// with Protocol="RDP" are servers. Passwords are deciphered when the file
// uses the program's default protection (AES-GCM under the built-in
// password); under a password of the user's they are left out and counted.
namespace mremoteng {
void ReadPath(const QString &path, ImportPlan &plan);
void ReadXml(const QString &file, const QByteArray &bytes, ImportPlan &plan);
// One enciphered text of the file: base64 of salt (16 bytes), nonce (16),
// cipher text and tag (16); key PBKDF2-HMAC-SHA1 (salt, iterations, 32 bytes),
// the salt as associated data. nullopt when it does not open.
std::optional<QString> Decipher(const QString &base64, const QByteArray &password, int iterations);
} // namespace mremoteng

// RDCMan's .rdg: groups (nested) and servers, with logon credentials that
// servers inherit from their group. Passwords enciphered for Windows are
// left out and counted.
namespace rdcman {
void ReadPath(const QString &path, ImportPlan &plan);
void ReadXml(const QString &file, const QByteArray &bytes, ImportPlan &plan);
} // namespace rdcman

// Microsoft .rdp files, UTF-16 with byte-order mark or UTF-8: one server
// each, titled by the file name. A folder is read with its subfolders, whose
// names become the folder path.
namespace rdpfile {
void ReadPath(const QString &path, ImportPlan &plan);
void ReadFile(const QString &file, const QByteArray &bytes, const QStringList &folderPath, ImportPlan &plan);
} // namespace rdpfile
