#pragma once

#include <QPointer>
#include <QWidget>

class DownloadBar;
class QLineEdit;
class QToolButton;
class QWebEngineDownloadRequest;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class TcxCustomTabSheet;
class WebCertificates;

// The browser window of a web page: an address box, the navigation buttons
// and the browser itself. It lives in a TcxCustomTabSheet and renames that
// sheet's tab after the page's title; a page that asks for a new window gets
// a new tab of the same page control, and so does a pop-up.
//
// Certificates the browser cannot verify go to the certificate question,
// sites that ask for a log-in get the log-in dialog, and downloads of the
// page show their progress at the bottom of the window.
//
// Closing the window (QWidget::close) closes its page: the sheet and the
// window are destroyed once control is back in the event loop, and the tab
// leaves the page control with them.
class TfrmWeb : public QWidget {
    Q_OBJECT
public:
    // The notifications of the browser's command state.
    enum Command { NavigateForward = 1, NavigateBack = 2 };

    // profile: where the page lives; a page opened for a new-window request
    // must share its opener's profile.
    explicit TfrmWeb(QWebEngineProfile *profile, QWidget *parent = nullptr);

    // While set, the page navigates to its address when first shown and
    // title changes leave the tab alone. Cleared when the user switches to
    // the page.
    bool AutoOpen() const { return FAutoOpen; }
    void SetAutoOpen(bool autoOpen) { FAutoOpen = autoOpen; }

    // The page's title, or its address when it has none.
    QString LocationName() const;
    // The sheet the window fills, if it is in one.
    TcxCustomTabSheet *Sheet() const;

    // Where certificate errors of this window's pages go; a window opened
    // for a new-window request takes its opener's. Without one the browser
    // refuses every certificate it cannot verify.
    void SetCertificates(WebCertificates *certificates);
    WebCertificates *Certificates() const;

    // Shows a download the page asked for (already accepted) at the bottom.
    DownloadBar *AddDownload(QWebEngineDownloadRequest *download);
    // The downloads shown, running or ended, oldest first.
    QList<DownloadBar *> Downloads() const;
    // Whether one of them still runs.
    bool DownloadsRunning() const;
    // The window that shows page, if it is one of ours.
    static TfrmWeb *OfPage(QWebEnginePage *page);

    // Runs once, when the window is first shown (or asked to by its maker).
    void FormShow();

    void btnBrowseClick();
    void btnBackClick();
    void btnForwardClick();
    void btnRefreshClick();
    void btnStopClick();
    void wbMainCommandStateChange(int Command, bool Enable);
    void wbMainTitleChange(const QString &Text);
    // Opens a new tab for a page that asks for a new window and returns the
    // page the requested content is to load in; null when there is nowhere
    // to put it (the request is then dropped).
    QWebEnginePage *wbMainNewWindow2();

    // Controls, as designed.
    QWidget *pnl3 = nullptr;
    QToolButton *btnBack = nullptr;
    QToolButton *btnForward = nullptr;
    QToolButton *btnRefresh = nullptr;
    QToolButton *btnStop = nullptr;
    QLineEdit *edtWeb = nullptr;
    QToolButton *btnBrowse = nullptr;
    QWebEngineView *wbMain = nullptr;
    QWidget *pnlDownloads = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void buildControls();
    QToolButton *addButton(const char *name, int style, const QString &hint, int width);
    void connectCommandState(int command, int pageAction);

    QWebEngineProfile *m_profile;
    QPointer<WebCertificates> m_certificates;
    bool FAutoOpen = false;
    bool m_shown = false;
};
