#pragma once

#include "common/tarvixerror.h"
#include "database/masterkey.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// Asks for the password of a protected file (a sealed backup, a database to
// import); error is the previous try's failure, empty on the first ask.
// nullopt: the user cancelled. A prompt may also throw TarvixError itself
// (a script's password that was wrong cannot be asked for again).
using PasswordPrompt = std::function<std::optional<QByteArray>(const QString &fileName, const QString &error)>;

// Thrown when the user cancelled a password prompt: nothing was changed and
// there is nothing to report.
class PasswordCancelled : public TarvixError {
public:
    PasswordCancelled();
};

// Opens sealed bytes (the content of fileName) with a password asked through
// prompt, giving the prompt the failure after each wrong try, at most
// MaxTries times; returns the opened text, and in key (when given) the key
// that opened it. Throws PasswordCancelled, or TarvixError: no prompt, a
// damaged file (header errors are not retried), the last wrong try.
// Every password is wiped once tried.
QByteArray OpenSealedAsking(const QByteArray &sealed, const QString &fileName, const PasswordPrompt &prompt,
                            MasterKey *key = nullptr);
constexpr int MaxPasswordTries = 3;
