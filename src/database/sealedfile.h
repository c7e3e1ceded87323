#pragma once

#include "database/masterkey.h"

#include <QByteArray>

// The protected form of the database and its backups: the whole text sealed
// with XChaCha20-Poly1305 under a key stretched from the master password.
//
//   offset size
//   0      8    magic "TARVIXSL"
//   8      2    format version (1), little-endian
//   10     2    key derivation (1 = Argon2id v1.3)
//   12     4    passes
//   16     8    memory in bytes
//   24     16   salt
//   40     24   nonce
//   64     ...  sealed text (the plain text and a 16-byte tag)
//
// The header is authenticated with the text: any change to either fails
// opening. Each seal takes a fresh random nonce.
namespace SealedFile {

constexpr int FormatVersion = 1;
constexpr int HeaderBytes = 64;

struct Header {
    int version = FormatVersion;
    KdfParameters kdf;
    MasterKey::Salt salt{};
};

// Whether bytes start like a sealed file (the magic only).
bool LooksSealed(const QByteArray &bytes);
// Reads and checks the header; throws TarvixError for a truncated file, an
// unknown version or key derivation, or parameters out of bounds.
Header ReadHeader(const QByteArray &bytes);
// Derives the key for a sealed file from its header; throws as ReadHeader.
MasterKey DeriveKey(const QByteArray &sealed, const QByteArray &password);
// True when key was derived with the file's salt and parameters, so it can
// open it without stretching the password again.
bool KeyFits(const QByteArray &sealed, const MasterKey &key);

QByteArray Seal(const QByteArray &plain, const MasterKey &key);
// Throws TarvixError ("wrong password, or the file was changed") when the
// text or header fails authentication, and as ReadHeader.
QByteArray Open(const QByteArray &sealed, const MasterKey &key);
// Derives and opens in one go.
QByteArray Open(const QByteArray &sealed, const QByteArray &password);

// A single secret (a stored password) sealed under key, as base64 text of
// nonce and sealed bytes; context binds it to where it is kept (an item's
// key), so a sealed value cannot be moved onto another item unnoticed.
QString SealSecret(const QString &secret, const MasterKey &key, const QByteArray &context);
// Throws TarvixError when value was not sealed under key with context.
QString OpenSecret(const QString &value, const MasterKey &key, const QByteArray &context);

} // namespace SealedFile
