#pragma once

#include "ui/certificatequestion.h"

#include <QHash>
#include <QObject>
#include <QMessageBox>
#include <QPointer>

#include <deque>
#include <functional>

class QMessageBox;

// Puts certificate questions to the user one at a time, for every session
// of the program. Sessions that wait on the same certificate of the same
// host and port share one question and all take its answer; a certificate
// accepted once is not asked about again in this run. A session that goes
// away withdraws its interest; a question nobody waits for any more is
// dropped, also while it is on screen.
//
// User-interface thread only. The answer is handed to each waiter's
// callback, never from inside Enqueue or Cancel.
class CertificateQuestionQueue : public QObject {
    Q_OBJECT
public:
    using Deliver = std::function<void(CertificateAnswer)>;

    static CertificateQuestionQueue &Instance();

    // Adds a waiter for info (named by info.serverNames); returns its ticket.
    quint64 Enqueue(const CertificateInfo &info, Deliver deliver);
    // Withdraws a waiter; its callback is never called.
    void Cancel(quint64 ticket);

    // The question on screen, or nullptr.
    QMessageBox *CurrentDialog() const { return m_dialog; }
    // Questions not yet answered, the one on screen included.
    int PendingQuestions() const { return int(m_questions.size()); }
    // Forgets the certificates accepted in this run (tests).
    void ForgetAccepted() { m_acceptedThisRun.clear(); }

private:
    struct Waiter {
        quint64 ticket;
        QString serverName;
        Deliver deliver;
    };
    struct Question {
        QString key;
        CertificateInfo info;
        std::vector<Waiter> waiters;
    };

    CertificateQuestionQueue() = default;
    static QString keyOf(const CertificateInfo &info);
    Question *find(const QString &key);
    CertificateInfo describe(const Question &question) const;
    void scheduleNext();
    void askNext();
    void answerFront(CertificateAnswer answer);
    void closeDialog();

    std::deque<Question> m_questions; // the front one is being asked
    QPointer<QMessageBox> m_dialog;
    bool m_asking = false;
    bool m_scheduled = false;
    quint64 m_lastTicket = 0;
    QHash<QString, CertificateAnswer> m_acceptedThisRun;
};
