#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;
class TcxCustomTabSheet;

// The browser window of a web page: an address box, the navigation buttons
// and the browser itself. It lives in a TcxCustomTabSheet and renames that
// sheet's tab after the page's title; a page that asks for a new window gets
// a new tab of the same page control.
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

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void FormCreate();
    void buildControls();
    QToolButton *addButton(const char *name, int style, const QString &hint, int width);
    void connectCommandState(int command, int pageAction);

    QWebEngineProfile *m_profile;
    bool FAutoOpen = false;
    bool m_shown = false;
};
