/*
 * Copies, pastes and normalises the local transform of the current node. Copy packs the transform
 * into a fixed-size clipboard payload; paste checks such a payload in full, then hands the
 * transform tool the change from the node's present state. Normalising leaves the clipboard alone
 * and passes the states before and after to editSRT. Each command starts with the same node
 * lookup, which posts its own notice, so the callers just return on null.
 */
#include "commands/kznodecoordinatecommands.h"

#include "scene/kznodetype.h"
#include "scene/kznullnode.h"
#include "scene/kzsolution.h"
#include "scene/kztransformsrt.h"
#include "tools/kztoolsrt.h"
#include "undo/kzmeshedit.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDataStream>
#include <QGuiApplication>
#include <QIODevice>
#include <QMimeData>

#include <cmath>

namespace {

const QString kFormat = QStringLiteral("application/kzcoodinate");
// Ten values of eight bytes each: QDataStream writes a double in 64 bits by default.
constexpr int kPayloadSize = 10 * 8;

// The current node when it has a transform; otherwise null after the notice.
KZNullNode *currentFrameOrNotice()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    // Both the type test and the cast must pass; failing either gives the same notice.
    auto *frame = node && hasTransform(node->nodeType()) ? qobject_cast<KZNullNode *>(node) : nullptr;
    if (!frame && solution)
        solution->message(QCoreApplication::translate("KZNodeCommand", "Node Selection not found."), 4);
    return frame;
}

} // namespace

namespace kzcoordinate {

QByteArray encode(const KZTransformSRT &t)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // This order is the format, as decode picks values by index: 0 to 2 scale, 3 to 6 rotation
    // with w first, 7 to 9 translation. A change made only here would still pass the size check
    // and mix up components.
    const float values[10] = {t.scale.x,    t.scale.y,       t.scale.z,       t.rotation.w,    t.rotation.x,
                              t.rotation.y, t.rotation.z,    t.translation.x, t.translation.y, t.translation.z};
    for (float value : values)
        stream << double(value);
    return payload;
}

bool decode(const QByteArray &payload, KZTransformSRT *transform)
{
    if (payload.size() != kPayloadSize)
        return false;
    QDataStream stream(payload);
    float values[10];
    for (float &value : values) {
        double read = 0.0;
        stream >> read;
        value = float(read);
        // Finiteness is tested after narrowing, so a double such as 1e300, finite in itself but
        // too large for a float, is refused too.
        if (stream.status() != QDataStream::Ok || !std::isfinite(value))
            return false;
    }
    zvm::Quaternion rotation(values[3], values[4], values[5], values[6]);
    const float length = rotation.length();
    // The negated comparison also refuses a NaN length, which a plain test for zero would let
    // through.
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    rotation /= length;
    transform->scale = zvm::Vector3(values[0], values[1], values[2]);
    transform->rotation = rotation;
    transform->translation = zvm::Vector3(values[7], values[8], values[9]);
    return true;
}

} // namespace kzcoordinate

// --- Copy ---------------------------------------------------------------------------------------

NodeComCopyCoodinate::NodeComCopyCoodinate(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComCopyCoodinate", "Copy Coodinates"));
    setObjectName(QStringLiteral("NodeComCopyCoodinate"));
}

void NodeComCopyCoodinate::doCommand()
{
    const KZNullNode *node = currentFrameOrNotice();
    if (!node)
        return;
    auto *data = new QMimeData;
    data->setData(kFormat, kzcoordinate::encode(node->localSRT()));
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

// --- Paste --------------------------------------------------------------------------------------

NodeComPasteCoodinate::NodeComPasteCoodinate(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComPasteCoodinate", "Paste Coodinates"));
    setObjectName(QStringLiteral("NodeComPasteCoodinate"));
}

void NodeComPasteCoodinate::doCommand()
{
    KZNullNode *node = currentFrameOrNotice();
    if (!node)
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data || !data->hasFormat(kFormat))
        return;
    // Clipboard content comes from outside: anything but a well-formed payload changes nothing.
    KZTransformSRT wanted;
    if (!kzcoordinate::decode(data->data(kFormat), &wanted))
        return;
    // The tool takes a change, not a state, so the pasted transform is first expressed relative to
    // the current one.
    KZToolSRT::applyChange(node, KZToolSRT::changeBetween(node->localSRT(), wanted));
}

// --- Normalize ----------------------------------------------------------------------------------

NodeComNormalizeCoodinate::NodeComNormalizeCoodinate(QObject *parent)
    : KZNodeCommand(parent)
{
    setText(QCoreApplication::translate("NodeComNormalizeCoodinate", "Normalize LocalRotate"));
    setObjectName(QStringLiteral("NodeComNormalizeCoodinate"));
}

void NodeComNormalizeCoodinate::doCommand()
{
    KZNullNode *node = currentFrameOrNotice();
    if (!node)
        return;
    const KZTransformSRT before = node->localSRT();
    KZTransformSRT after = before;
    zvm::Quaternion rotation;
    // The rotation goes through Euler angles and back before the division by its length; a zero
    // length skips the division. Scale and translation stay as copied from before.
    rotation.setEuler(before.rotation.toEuler());
    const float length = rotation.length();
    if (length > 0.0f)
        rotation /= length;
    after.rotation = rotation;
    editSRT(node, before, after);
}
