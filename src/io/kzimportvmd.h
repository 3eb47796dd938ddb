#pragma once

#include "rig/kzboneanimation.h"

#include <QCoreApplication>
#include <QString>
#include <QVector>

class KZBoneContainer;
class QByteArray;

// The bone-key section of a VMD motion as read, before it touches any skeleton.
struct KZVmdMotion
{
    QString modelName;
    quint32 keyCount = 0;       // as announced by the header
    QVector<KZBoneKey> keys;    // the finite keys, in file order
    quint32 lastFrame = 0;      // the largest frame of every key read
    int nonFiniteKeys = 0;      // keys left out for a non-finite position or rotation
};

// Reads the bone keys of a VMD motion file (little-endian; Shift-JIS names) into the key store of
// a skeleton, replacing the keys it held; bones are matched by name and the rest of the file
// (morph, camera and light keys) is ignored.
//
// Layout: a 30-byte signature, a 20-byte model name, a u32 key count, then 111 bytes per key: a
// 15-byte name, a u32 frame, three f32 position, four f32 rotation (x, y, z, w) and 64 bytes of
// interpolation curves. The whole key section is parsed first; a file too short for its header or
// for the keys it announces is refused before anything changes, and so is a motion none of whose
// keys names a bone of the skeleton. A complete read replaces the keys, poses the skeleton at
// frame 0, sets the animation range to the last frame of the motion and clears the undo history:
// the import cannot be undone. Keys left out (for bones the skeleton lacks, or with non-finite
// numbers) are counted in the status line and the log.
class KZImportVMD
{
    Q_DECLARE_TR_FUNCTIONS(KZImportVMD)
public:
    static constexpr int HeaderSize = 54;
    static constexpr int KeySize = 111;

    // The skeleton is the current node when it is one, else the document's first skeleton in
    // node-tree order. True only when the keys were applied.
    bool importFile(const QString &path);
    QString errorString() const { return m_errorString; }

    // Parses the header and the whole bone-key section of the bytes; needs no document. False,
    // with the reason in error, when the bytes are too short for the header or for the keys the
    // header announces.
    static bool parse(const QByteArray &bytes, KZVmdMotion &motion, QString *error = nullptr);
    // The curve value of one interpolation byte: the byte as a signed number over 127, within 0..1.
    static float curveValue(char byte);

private:
    static KZBoneContainer *targetContainer();
    bool refuse(const QString &message);

    QString m_errorString;
};
