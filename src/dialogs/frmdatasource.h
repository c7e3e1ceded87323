#pragma once

#include "teamdb/teamuri.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// Where the program keeps its tree: the local SvrDB.json or a team database
// on PostgreSQL. Reads and writes the setting "team-database" of tarvix.conf;
// the server's password goes only to the secret store, under the key the
// main window looks it up by. A change takes effect at the next start.
//
// Child widgets: rbLocal, rbTeam, grpTeam, edtHost, spnPort, edtDatabase,
// edtUser, cbSslMode, lblSslNote, lblSslWarning, edtPassword, chkRemember,
// btnTest, lblTestResult, lblEnvironment, btnOK, btnCancel.
//
// Lives on the user-interface thread; "test connection" blocks it for at
// most the connection's time-out.
class TfrmDataSource : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDataSource(QWidget *owner = nullptr);

    // libpq's sslmode values, weakest first.
    static QStringList SslModes();

    // Fills the fields from a setting's value: empty selects the local file;
    // a URI FromUri cannot read is shown as a message and leaves them empty.
    void FillFrom(const QString &uri);
    bool IsTeam() const;
    TeamConnectionFields Fields() const;
    // What keeps OK from saving, for the user; empty when nothing does.
    QString Problem() const;

    // The steps that reach outside the dialog; tests may replace them.
    // Connects once with uri (password included) and returns the server's
    // answer; throws TarvixError with the reason.
    std::function<QString(const QString &uri)> testConnection;
    // Stores the setting's value (empty: the local file); throws TarvixError.
    std::function<void(const QString &value)> writeSetting;
    // Remembers secret under key; returns the store's error, empty on success.
    std::function<QString(const QString &key, const QString &secret)> rememberSecret;

    // The answer of the last "test connection", as shown.
    QString TestResult() const;

    void accept() override;

private:
    void updateState();
    void runTest();

    QRadioButton *rbLocal = nullptr;
    QRadioButton *rbTeam = nullptr;
    QGroupBox *grpTeam = nullptr;
    QLineEdit *edtHost = nullptr;
    QSpinBox *spnPort = nullptr;
    QLineEdit *edtDatabase = nullptr;
    QLineEdit *edtUser = nullptr;
    QComboBox *cbSslMode = nullptr;
    QLabel *lblSslWarning = nullptr;
    QLineEdit *edtPassword = nullptr;
    QCheckBox *chkRemember = nullptr;
    QPushButton *btnTest = nullptr;
    QLabel *lblTestResult = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
};

// Opens the dialog on the current setting; true when a new one was saved.
bool ShowDataSourceDialog(QWidget *owner);
