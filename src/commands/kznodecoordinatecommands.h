#pragma once

#include "commands/kznodecommand.h"

#include <QByteArray>

struct KZTransformSRT;

// The transform coordinate commands of the Nodes menu, on the current node's local transform.
// The clipboard format "application/kzcoodinate" holds the ten values (scale x y z, rotation
// w x y z, translation x y z) as big-endian doubles: 80 bytes.
namespace kzcoordinate {

QByteArray encode(const KZTransformSRT &transform);
// Reads a payload; false (and nothing written) unless it is exactly 80 bytes of ten finite values
// whose rotation has a non-zero length. The rotation comes back normalised.
bool decode(const QByteArray &payload, KZTransformSRT *transform);

} // namespace kzcoordinate

// "Copy Coodinates": puts the current node's transform on the clipboard.
class NodeComCopyCoodinate : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComCopyCoodinate(QObject *parent);

public slots:
    void doCommand();
};

// "Paste Coodinates": gives the current node the copied transform as one "Edit SRT"; the
// transform tool's Geometry and Children options decide whether its vertices and children follow.
class NodeComPasteCoodinate : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComPasteCoodinate(QObject *parent);

public slots:
    void doCommand();
};

// "Normalize LocalRotate": rewrites the current node's rotation as the unit quaternion of the
// same rotation, as one "Edit SRT".
class NodeComNormalizeCoodinate : public KZNodeCommand
{
    Q_OBJECT
public:
    explicit NodeComNormalizeCoodinate(QObject *parent);

public slots:
    void doCommand();
};
