#pragma once

#include <QTabWidget>

class QToolButton;

// The page control of the main window: a close button on every tab and a
// corner button that lists every tab, so that a tab scrolled out of sight
// can still be reached. Closing is decided by whoever handles
// tabCloseRequested (session hosting and web pages).
class TPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TPageControl(QWidget *parent = nullptr);
    QToolButton *TabListButton() const { return m_tabList; }

private:
    void fillTabListMenu();

    QToolButton *m_tabList = nullptr;
};
