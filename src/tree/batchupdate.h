#pragma once

#include <QWidget>

// Holds back repainting of a widget while many nodes change; the previous
// state comes back on every path out of the scope.
class BatchUpdate {
public:
    explicit BatchUpdate(QWidget &widget) : m_widget(widget), m_wasEnabled(widget.updatesEnabled())
    {
        m_widget.setUpdatesEnabled(false);
    }
    ~BatchUpdate() { m_widget.setUpdatesEnabled(m_wasEnabled); }
    BatchUpdate(const BatchUpdate &) = delete;
    BatchUpdate &operator=(const BatchUpdate &) = delete;

private:
    QWidget &m_widget;
    bool m_wasEnabled;
};
