#pragma once

#include "io/kzdocumentrecords.h"
#include "io/kznoderecords.h"
#include "scene/kznodetype.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>

// A native file of levels null nodes named "Deep<i>", each the only child of the one before and
// stored expanded: the deepest tree a user can have, as the writer stores it.
inline QByteArray chainDocument(int levels)
{
    KZDocumentRecord document;
    document.nodes.reserve(levels);
    for (int i = 0; i < levels; ++i) {
        KZNodeRecord node;
        node.type = N_NULL;
        node.id = quint64(i) + 1;
        node.itemId = quint64(i) + 1;
        node.parentItemId = quint64(i);
        node.expanded = true;
        node.prefix.name = QStringLiteral("Deep%1").arg(i);
        document.nodes.append(node);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeDocument(out, document);
    return bytes;
}
