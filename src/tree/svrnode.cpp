#include "tree/svrnode.h"

#include "ui/imagelist.h"
#include "database/jsonvalue.h"

TSvrNode::TSvrNode(JsonValue *item)
    : m_item(item)
{
}

void TSvrNode::SetImageIndex(int imageIndex)
{
    if (imageIndex == m_imageIndex)
        return;
    m_imageIndex = imageIndex;
    setIcon(0, TImageList::Icon(imageIndex));
}

int TSvrNode::ItemType() const
{
    return m_item ? int(m_item->IntByName(u"type", 0)) : 0;
}

QString TSvrNode::Key() const
{
    return m_item ? m_item->ValueByName(u"key", QString()) : QString();
}
