#pragma once

#include <QList>
#include <QMimeData>
#include <QPointer>

class TSvrNode;

// The tree's drag object: the nodes being dragged, in the order in which
// they were collected. The nodes are not owned.
class TDragItem {
public:
    QList<TSvrNode *> FNodeList;
};

// What travels with a drag: which TDragItem it carries, so that a drop can
// tell the tree's own drags from anything else dropped on it.
class TDragMime : public QMimeData {
    Q_OBJECT
public:
    static constexpr const char *Format = "application/x-tarvix-tree-nodes";
    explicit TDragMime(const TDragItem *item)
        : m_item(item)
    {
        setData(QString::fromLatin1(Format), QByteArray());
    }
    const TDragItem *DragItem() const { return m_item; }

private:
    const TDragItem *m_item;
};
