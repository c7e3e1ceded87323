#pragma once

#include <QDialog>
#include <QString>

class QAuthenticator;
class QCheckBox;
class QLabel;
class QLineEdit;
class QUrl;

// The log-in a site (or a proxy) asks for with HTTP authentication: basic,
// digest or NTLM, all of which the browser does itself once it has a user
// name and a password. The dialog names the site and the realm; what the
// user types is remembered only when "记住密码" is ticked, and then only in
// the desktop's secret store, from where it is offered the next time.
class WebLoginDialog : public QDialog {
    Q_OBJECT
public:
    // site: what asks, as the user should recognise it ("https://10.0.0.5:443").
    WebLoginDialog(const QString &site, const QString &realm, bool proxy, QWidget *parent = nullptr);

    QLabel *lblSite = nullptr;
    QLineEdit *edtUser = nullptr;
    QLineEdit *edtPassword = nullptr;
    QCheckBox *chkRemember = nullptr;
};

namespace WebLogin {

// The secret store's key for a site's log-in: "web:" + scheme://host:port
// + "/" + realm. A proxy's: "web:proxy://" + host + "/" + realm.
QString SecretKey(const QUrl &url, const QString &realm);
QString ProxySecretKey(const QString &proxyHost, const QString &realm);

// Asks for the log-in with the dialog, offering what is stored under the
// key, and fills authenticator; a cancelled dialog empties it, which makes
// the browser give up. Blocks in the dialog: the browser needs the answer
// before the signal handler returns. Returns whether the user logged in.
bool Ask(QWidget *parent, const QString &key, const QString &site, const QString &realm, bool proxy,
         QAuthenticator *authenticator);

// The stored form of a log-in, and back. A text that is not one gives false.
QString Pack(const QString &user, const QString &password);
bool Unpack(const QString &secret, QString *user, QString *password);

} // namespace WebLogin
