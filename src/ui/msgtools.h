#pragma once

#include <functional>

#include <QList>
#include <QString>

#include <exception>

// The program's modal message boxes. Answers use the classic values:
// OK 1, Cancel 2, Yes 6, No 7.
class TMsgTools {
public:
    enum Answer { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };
    enum Flag : unsigned {
        MbOk = 0x00,
        MbYesNoCancel = 0x03,
        MbYesNo = 0x04,
        MbIconError = 0x10,
        MbIconQuestion = 0x20,
        MbIconInformation = 0x40,
        MbDefButton1 = 0x000,
        MbDefButton2 = 0x100,
        MbDefButton3 = 0x200,
        MbDefButton4 = 0x300,
        MbTopMost = 0x40000,
    };

    static void ShowINfo(const QString &pvMsg);
    // True unless the answer is No.
    static bool QueryMsg(const QString &pvMsg);
    // Caption pvTitle, or the application's title when it is empty.
    static void ShowError(const QString &Msg, const QString &pvTitle = QString());
    // Error dialog; with pvAbort the current operation ends with a SilentAbort.
    static void showErrorMessage(const QString &msg, bool pvAbort);
    static void showException(const std::exception &E, bool pvAbort);
    static void showNumeric(double pvFloat, const QString &pvPreText);
    // Returns 6, 7 or 2. DefaultButton 0 counts as 1, above 4 as 4.
    static int ShowYesNoCancel(const QString &Msg, unsigned DefaultButton, bool TopMost);
    static unsigned DefaultButtonFlag(unsigned DefaultButton);

    // The typed message dialog: the type gives icon and caption
    // ("Warning", "Error", "Confirm").
    enum class DlgType { Warning, Error, Confirmation };
    enum DlgButtons { Yes = 0x1, No = 0x2, Ok = 0x4 };
    // Returns IdYes, IdNo or IdOk.
    static int MessageDlg(const QString &text, DlgType type, int buttons);

    // One box as it is shown; the raw form every call goes through.
    static int MessageBox(const QString &text, const QString &caption, unsigned flags);
};

// The platform's silent abort: ends the current operation without a message.
class SilentAbort : public std::exception {
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

// Test seam: while scripted, boxes are not shown; each is recorded and
// answered with the next queued answer (or its default button).
class MessageBoxScript {
public:
    struct Shown {
        QString text;
        QString caption;
        unsigned flags = 0;
        int answer = 0;
    };
    static void Start(const QList<int> &answers = {});
    static void Stop();
    static bool Active();
    static void QueueAnswers(const QList<int> &answers);
    static QList<Shown> TakeShown();
    // Runs while each box is "on screen", before it is answered: a test
    // spins an event loop here to play a user who takes time to answer.
    static void SetWhileShown(std::function<void()> whileShown);
    // Used by TMsgTools only.
    static int Answer(const QString &text, const QString &caption, unsigned flags);
};
