#pragma once

#include <QByteArray>

#include <functional>

// What the settings dialog knows of the master password when it opens.
struct MasterPasswordOffer {
    // The store seals its saves under a master password now.
    bool isProtected = false;
    // The master password is kept in the desktop's secret store.
    bool remembered = false;
    // Whether a password is the master password in use (asked before it is
    // changed, removed or remembered).
    std::function<bool(const QByteArray &password)> matches;
};

// What the user chose in the settings dialog; the caller carries it out
// after the other settings are stored. Wipes its password when destroyed.
struct MasterPasswordChoice {
    enum class Action { Keep, Set, Remove };
    Action action = Action::Keep;
    // Set: the new master password. Keep with remember: the confirmed current one.
    QByteArray password;
    // The master password stays, or is put, in the desktop's secret store.
    bool remember = false;

    MasterPasswordChoice() = default;
    MasterPasswordChoice(const MasterPasswordChoice &) = delete;
    MasterPasswordChoice &operator=(const MasterPasswordChoice &) = delete;
    ~MasterPasswordChoice();
    void wipe();
};
