#pragma once

#include <QString>

class QSslCertificate;

// The certificates the user chose to trust always, kept per user in
// FreeRDP's certificate store (known_hosts2 in folder, the folder the
// program hands its Remote Desktop sessions): a web console and a session
// of the same machine share one list, and both warn when a certificate
// differs from the stored one. An entry is host, port, subject, issuer and
// the SHA-256 fingerprint, written as FreeRDP writes its own ("ab:cd:...").
//
// Every call reads or rewrites the file; user-interface thread only. FreeRDP
// types stay in the .cpp file.
class KnownCertificates {
public:
    explicit KnownCertificates(QString folder);

    enum class Match { Unknown, Same, Changed };
    struct Lookup {
        Match match = Match::Unknown;
        // The stored entry, when it differs.
        QString oldSubject, oldIssuer, oldFingerprint;
    };

    // How fingerprint compares with what is stored for host and port.
    [[nodiscard]] Lookup Check(const QString &host, int port, const QString &fingerprint) const;
    // Stores the certificate for host and port, replacing a different one.
    // False when the store could not be written.
    [[nodiscard]] bool Remember(const QString &host, int port, const QString &subject, const QString &issuer,
                                const QString &fingerprint) const;

    // What the store and the certificate question show of a certificate,
    // in FreeRDP's own form, so that both list the same texts.
    static QString Fingerprint(const QSslCertificate &certificate);
    static QString Subject(const QSslCertificate &certificate);
    static QString Issuer(const QSslCertificate &certificate);

private:
    QString m_folder;
};
