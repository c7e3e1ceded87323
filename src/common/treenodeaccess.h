#pragma once

#include <QString>

class JsonValue;

// What other subsystems may ask of the connection tree. Implemented by the
// tree binding; every call runs on the user-interface thread. Nodes are
// found by their item's "key".
class TreeNodeAccess {
public:
    virtual ~TreeNodeAccess() = default;

    // The document item of the node with this key, or nullptr.
    virtual JsonValue *ItemByKey(const QString &key) const = 0;
    // The node's image index, or -1 when there is no such node.
    virtual int NodeImage(const QString &key) const = 0;
    // Sets the node's image and selected image.
    virtual void SetNodeImage(const QString &key, int imageIndex) = 0;
    // Adds a node for item under the node of parentItem (with its ping
    // thread, for a server) and refreshes the captions with counts.
    virtual void AddTreeNode(JsonValue *parentItem, JsonValue *item) = 0;
    // Refreshes the caption of the node with this key (and its parents' counts).
    virtual void UpdateNodeText(const QString &key) = 0;
};
