#include "ui/certificatequestionqueue.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

CertificateQuestionQueue &CertificateQuestionQueue::Instance()
{
    static CertificateQuestionQueue *queue = new CertificateQuestionQueue;
    return *queue;
}

// One certificate of one host and port; a changed certificate has its own
// fingerprint and so its own question.
QString CertificateQuestionQueue::keyOf(const CertificateInfo &info)
{
    return info.host.toLower() + QLatin1Char(':') + QString::number(info.port) + QLatin1Char('/') +
           info.fingerprint.toLower() + (info.changed ? QStringLiteral("/changed") : QString());
}

CertificateQuestionQueue::Question *CertificateQuestionQueue::find(const QString &key)
{
    for (Question &question : m_questions)
        if (question.key == key)
            return &question;
    return nullptr;
}

quint64 CertificateQuestionQueue::Enqueue(const CertificateInfo &info, Deliver deliver)
{
    const quint64 ticket = ++m_lastTicket;
    const QString key = keyOf(info);
    const QString name = info.serverNames.value(0);
    if (m_acceptedThisRun.contains(key)) {
        const CertificateAnswer answer = m_acceptedThisRun.value(key);
        QTimer::singleShot(0, this, [deliver = std::move(deliver), answer] { deliver(answer); });
        return ticket;
    }
    if (Question *question = find(key)) {
        question->waiters.push_back({ticket, name, std::move(deliver)});
        if (m_dialog && &m_questions.front() == question)
            m_dialog->setText(CertificateQuestion::DescribeCertificate(describe(*question)));
        return ticket;
    }
    m_questions.push_back({key, info, {}});
    m_questions.back().waiters.push_back({ticket, name, std::move(deliver)});
    scheduleNext();
    return ticket;
}

void CertificateQuestionQueue::Cancel(quint64 ticket)
{
    for (auto question = m_questions.begin(); question != m_questions.end(); ++question) {
        auto &waiters = question->waiters;
        const auto waiter = std::find_if(waiters.begin(), waiters.end(), [ticket](const Waiter &w) { return w.ticket == ticket; });
        if (waiter == waiters.end())
            continue;
        waiters.erase(waiter);
        const bool onScreen = question == m_questions.begin() && m_asking;
        if (!waiters.empty()) {
            if (onScreen && m_dialog)
                m_dialog->setText(CertificateQuestion::DescribeCertificate(describe(*question)));
            return;
        }
        m_questions.erase(question);
        if (onScreen) {
            m_asking = false;
            closeDialog();
            scheduleNext();
        }
        return;
    }
}

CertificateInfo CertificateQuestionQueue::describe(const Question &question) const
{
    CertificateInfo info = question.info;
    info.serverNames.clear();
    for (const Waiter &waiter : question.waiters)
        if (!waiter.serverName.isEmpty() && !info.serverNames.contains(waiter.serverName))
            info.serverNames << waiter.serverName;
    return info;
}

// The next question comes up from the event loop, never from inside the
// call that queued or answered one.
void CertificateQuestionQueue::scheduleNext()
{
    if (m_scheduled || m_asking)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        askNext();
    });
}

void CertificateQuestionQueue::askNext()
{
    if (m_asking || m_questions.empty())
        return;
    m_asking = true;
    const CertificateInfo info = describe(m_questions.front());
    if (CertificateQuestion::Scripted()) {
        answerFront(CertificateQuestion::Ask(info));
        return;
    }
    // Not modal through a loop of its own: the sessions, their time-outs
    // and the rest of the program go on while the question waits.
    QMessageBox *box = CertificateQuestion::CreateDialog(info, QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = box;
    connect(box, &QMessageBox::finished, this, [this, box] {
        if (m_dialog == box) {
            m_dialog = nullptr;
            answerFront(CertificateQuestion::AnswerOf(*box));
        }
    });
    box->open();
}

void CertificateQuestionQueue::answerFront(CertificateAnswer answer)
{
    m_asking = false;
    if (m_questions.empty())
        return;
    Question question = std::move(m_questions.front());
    m_questions.pop_front();
    if (answer != CertificateAnswer::Refuse)
        m_acceptedThisRun.insert(question.key, answer == CertificateAnswer::AcceptAlways ? CertificateAnswer::AcceptOnce : answer);
    for (Waiter &waiter : question.waiters)
        waiter.deliver(answer);
    scheduleNext();
}

void CertificateQuestionQueue::closeDialog()
{
    QMessageBox *box = m_dialog;
    m_dialog = nullptr;
    if (box)
        box->close();
}
