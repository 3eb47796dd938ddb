#pragma once

// What the motion and pose import tests share: VMD bytes written by the test, a skeleton of named
// bones, and the keys of a skeleton as text. Header-only.

#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzproject.h"
#include "undo/kzbonecommands.h"

#include <QTreeWidget>
#include <QByteArray>
#include <QStringList>
#include <QList>
#include <QTextCodec>
#include <QtEndian>

#include <cstring>

namespace kzmotion {

// One bone key as a VMD file stores it.
struct VmdKey
{
    QString name;
    quint32 frame = 0;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};  // x, y, z, w
    QByteArray curves = QByteArray(64, '\0');
};

inline QByteArray shiftJis(const QString &text)
{
    QTextCodec *codec = QTextCodec::codecForName("Shift-JIS");
    return codec ? codec->fromUnicode(text) : text.toLatin1();
}

inline void appendU32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

inline void appendF32(QByteArray &out, float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    appendU32(out, bits);
}

// A zero-padded field of the given size.
inline QByteArray field(const QByteArray &text, int size)
{
    QByteArray bytes = text.left(size);
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

// A VMD file of the keys; count replaces the header's key count when it is not negative.
inline QByteArray vmdBytes(const QList<VmdKey> &keys, qint64 count = -1)
{
    QByteArray out = field("Vocaloid Motion Data 0002", 30) + field(shiftJis(QStringLiteral("モデル")), 20);
    appendU32(out, count < 0 ? quint32(keys.size()) : quint32(count));
    for (const VmdKey &key : keys) {
        out += field(shiftJis(key.name), 15);
        appendU32(out, key.frame);
        for (float v : key.position)
            appendF32(out, v);
        for (float v : key.rotation)
            appendF32(out, v);
        out += key.curves;
    }
    return out;
}

inline VmdKey vmdKey(const QString &name, quint32 frame, float x = 0.0f)
{
    VmdKey key;
    key.name = name;
    key.frame = frame;
    key.position[0] = x;
    return key;
}

// A skeleton of the document with bones of the names, added the way a read file adds them (no
// undo step). Movable bones take translations when posed.
inline KZBoneContainer *addSkeleton(KZProject *project, const QStringList &names, bool movable = true)
{
    auto *container = new KZBoneContainer;
    project->addNode(container);
    for (const QString &name : names) {
        KZBone *bone = container->createBone();
        bone->setName(name);
        bone->movable = movable;
        container->addBone(bone);
        QTreeWidgetItem *item = KZBoneContainer::makeBoneItem(bone);
        bone->setItem(item);
        container->boneTree()->addTopLevelItem(item);
    }
    container->rebuildHierarchy();
    return container;
}

// Every key of the skeleton, "name@frame:x,y,z" in track order.
inline QStringList keyLines(const KZBoneContainer *container)
{
    QStringList lines;
    for (const KZBoneKeyTrack *track : container->animation()->tracks()) {
        for (const KZBoneKey &key : track->keys())
            lines << QStringLiteral("%1@%2:%3,%4,%5")
                         .arg(key.name)
                         .arg(key.frameno)
                         .arg(double(key.position.x))
                         .arg(double(key.position.y))
                         .arg(double(key.position.z));
    }
    return lines;
}

} // namespace kzmotion
