#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

// How hard a master password is stretched (Argon2id). Every sealed file
// carries its own parameters, so they can be raised later without breaking
// older files.
struct KdfParameters {
    static constexpr std::uint64_t DefaultPasses = 3;
    static constexpr std::uint64_t DefaultMemoryBytes = 64ull << 20;
    // What a file may ask for: beyond this a damaged or hostile header could
    // make opening it exhaust the machine's memory or run for hours.
    static constexpr std::uint64_t MaxPasses = 64;
    static constexpr std::uint64_t MaxMemoryBytes = 4ull << 30;

    std::uint64_t passes = DefaultPasses;
    std::uint64_t memoryBytes = DefaultMemoryBytes;

    // Empty when acceptable, else why not (for the user).
    QString problem() const;
    bool operator==(const KdfParameters &) const = default;
};

// A key derived from a master password, kept in locked memory (never
// swapped, guarded against overruns) and wiped when the key is dropped.
// Moving transfers the memory; copies do not exist.
class MasterKey {
public:
    static constexpr int KeyBytes = 32;
    static constexpr int SaltBytes = 16;
    using Salt = std::array<unsigned char, SaltBytes>;

    MasterKey() = default;
    ~MasterKey();
    MasterKey(MasterKey &&other) noexcept;
    MasterKey &operator=(MasterKey &&other) noexcept;
    MasterKey(const MasterKey &) = delete;
    MasterKey &operator=(const MasterKey &) = delete;

    // Stretches the password (its bytes as given, normally UTF-8) with a new
    // random salt. Throws TarvixError when memory for the derivation is
    // lacking.
    static MasterKey Derive(const QByteArray &password, const KdfParameters &parameters = {});
    // The same with a stored salt, to open what was sealed before.
    static MasterKey Derive(const QByteArray &password, const KdfParameters &parameters, const Salt &salt);

    bool isNull() const { return m_key == nullptr; }
    const unsigned char *bytes() const { return m_key; }
    const KdfParameters &parameters() const { return m_parameters; }
    const Salt &salt() const { return m_salt; }

    // Wipes and frees the key; the object is null afterwards.
    void wipe();

private:
    unsigned char *m_key = nullptr;
    KdfParameters m_parameters;
    Salt m_salt{};
};

// Overwrites the bytes of a password that is no longer needed.
void WipeBytes(QByteArray &bytes);
