#pragma once

#include <QObject>

#include <functional>

class QLineEdit;
class TSvrNode;
class TTreeBinding;

// Search and open: the first node, in display order, whose item's "title"
// contains the typed text (exact, case-sensitive) is selected; a server is
// then opened in a tab, or its open session is brought forward.
class TTreeSearch : public QObject {
    Q_OBJECT
public:
    using OpenInTab = std::function<void(TSvrNode *node)>;
    TTreeSearch(TTreeBinding &binding, QLineEdit &edtFilter, OpenInTab openClientInTab);

    void actSearchExecute();
    // The match for text, or null; an empty or blank text matches nothing.
    TSvrNode *FindFirstTitle(const QString &text) const;

private:
    TTreeBinding &m_binding;
    QLineEdit &m_edtFilter;
    OpenInTab m_openClientInTab;
};
