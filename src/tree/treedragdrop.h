#pragma once

#include "tree/dragitem.h"

#include <functional>
#include <memory>

class JsonValue;
class QMimeData;
class TSvrNode;
class TTreeBinding;

// Moving servers and folders by dragging their nodes. Every move changes
// tree and document alike, refreshes the count captions of the old and the
// new parent and saves the database once per moved node.
//
// Two drops are refused in advance because the document could not hold
// their result: onto an ungrouped server (it has no list to take the node)
// and a folder onto a server inside a folder (folders do not nest).
class TTreeDragDrop {
public:
    explicit TTreeDragDrop(TTreeBinding &binding);

    // Installs the handlers on the tree widget.
    void Attach();

    // Start of a drag: collects the selected servers and folders (and the
    // node last pressed with Ctrl). Null when there is nothing to drag.
    QMimeData *StartDrag();
    // Whether mime may be dropped on target.
    bool DragOver(const QMimeData *mime, TSvrNode *target) const;
    // Moves every dragged node onto target, last collected first.
    void Drop(const QMimeData *mime, TSvrNode *target);
    // Moves source and its item onto target (into it, or before it).
    void MoveNode(TSvrNode *target, TSvrNode *source);

    // Created at the first drag that carries a server or folder; reused.
    std::unique_ptr<TDragItem> FDrgItem;

private:
    bool refusedTarget(TSvrNode *target) const;
    // Whether source would go into target rather than before it.
    void moveInTreeAndDocument(TSvrNode *target, TSvrNode *source);
    bool intoTarget(TSvrNode *target, TSvrNode *source) const;
    static void moveItem(JsonValue *item, JsonValue *list, const std::function<int()> &position);

    TTreeBinding &m_binding;
};
