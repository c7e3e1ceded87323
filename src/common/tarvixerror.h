#pragma once

#include <QString>
#include <QByteArray>
#include <stdexcept>

// The one exception type of the program: failures travel as exceptions and
// carry a message meant for the user.
class TarvixError : public std::runtime_error {
public:
    explicit TarvixError(const QString &message)
        : std::runtime_error(message.toUtf8().toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Raised by the JSON value class: syntax errors, impossible moves, failed reads.
class JsonError : public TarvixError {
public:
    using TarvixError::TarvixError;
};

// Raised when a text that should hold a number does not ("12G" as a hex pair).
class ConvertError : public TarvixError {
public:
    using TarvixError::TarvixError;
};
