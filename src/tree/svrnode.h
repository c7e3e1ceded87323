#pragma once

#include "monitor/pingnode.h"

#include <QTreeWidgetItem>

class JsonValue;

// One node of the connection tree. It refers to its document item without
// owning it (the document does) and keeps its image index, which for a
// server carries the server's state (idle, answering, session open).
class TSvrNode : public QTreeWidgetItem, public TPingNode {
public:
    explicit TSvrNode(JsonValue *item);

    JsonValue *Item() const override { return m_item; }
    void SetItem(JsonValue *item) { m_item = item; }
    int ImageIndex() const override { return m_imageIndex; }
    void SetImageIndex(int imageIndex) override;

    // The item's "type" read without creating it; 0 when there is no item.
    int ItemType() const;
    // The item's "key", or an empty text.
    QString Key() const;

    TSvrNode *ParentNode() const { return static_cast<TSvrNode *>(parent()); }
    TSvrNode *ChildNode(int index) const { return static_cast<TSvrNode *>(child(index)); }

    // The key under which the tree's hash holds this node, if any.
    QString IndexedKey;

private:
    JsonValue *m_item = nullptr;
    int m_imageIndex = -1;
};
