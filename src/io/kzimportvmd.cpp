#include "io/kzimportvmd.h"

#include "app/kzregularfile.h"
#include "io/kzioreport.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTextCodec>
#include <QtDebug>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace kzvmd {

QTextCodec *shiftJis()
{
    static QTextCodec *const codec = QTextCodec::codecForName("Shift-JIS");
    return codec;
}

// A zero-padded Shift-JIS field, up to its first zero byte.
QString decodeName(const char *field, int size)
{
    const int length = int(qstrnlen(field, uint(size)));
    const QByteArray bytes(field, length);
    QTextCodec *codec = shiftJis();
    return codec ? codec->toUnicode(bytes) : QString::fromLatin1(bytes);
}

quint32 readU32(const char *at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(at));
}

float readF32(const char *at)
{
    const quint32 bits = readU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Where each of the key's sixteen curve values comes from in the 64 interpolation bytes: X, Y, Z
// translation and rotation, each as first x, second x, first y, second y. The block repeats its
// first row shifted by one byte per row, so the Z curve's first x is byte 2 and the rotation's
// first x (byte 3) is read from its copy at byte 48.
constexpr int curveBytes[16] = {0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 48, 11, 7, 15};

// One 111-byte record; false when a number is not finite.
bool readKey(const char *record, KZBoneKey &key)
{
    key.name = decodeName(record, 15);
    key.frameno = readU32(record + 15);
    float numbers[7];
    for (int i = 0; i < 7; ++i) {
        numbers[i] = readF32(record + 19 + 4 * i);
        if (!std::isfinite(numbers[i]))
            return false;
    }
    // The motion's unit is a tenth of the document's, whatever scale a model was imported at.
    key.position = zvm::Vector3(numbers[0] * 10.0f, numbers[1] * 10.0f, numbers[2] * 10.0f);
    key.rotation = zvm::Quaternion(numbers[6], numbers[3], numbers[4], numbers[5]);
    if (!std::isfinite(key.position.x) || !std::isfinite(key.position.y) || !std::isfinite(key.position.z))
        return false;
    const char *curves = record + 47;
    for (int i = 0; i < 16; ++i)
        key.interpolation[i] = KZImportVMD::curveValue(curves[curveBytes[i]]);
    return true;
}

} // namespace kzvmd

float KZImportVMD::curveValue(char byte)
{
    const float value = float(qint8(byte)) * 0.007874016f;
    return qBound(0.0f, value, 1.0f);
}

bool KZImportVMD::parse(const QByteArray &bytes, KZVmdMotion &motion, QString *error)
{
    motion = KZVmdMotion();
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (bytes.size() < HeaderSize)
        return fail(tr("the file is shorter than its %1-byte header").arg(HeaderSize));
    const char *data = bytes.constData();
    motion.modelName = kzvmd::decodeName(data + 30, 20);
    motion.keyCount = kzvmd::readU32(data + 50);
    const quint32 room = quint32((bytes.size() - HeaderSize) / KeySize);
    if (motion.keyCount > room)
        return fail(tr("it announces %1 bone keys, but the file has room for %2").arg(motion.keyCount).arg(room));
    motion.keys.reserve(int(motion.keyCount));
    for (quint32 i = 0; i < motion.keyCount; ++i) {
        KZBoneKey key;
        const bool finite = kzvmd::readKey(data + HeaderSize + qint64(i) * KeySize, key);
        motion.lastFrame = qMax(motion.lastFrame, key.frameno);
        if (finite)
            motion.keys.append(key);
        else
            ++motion.nonFiniteKeys;
    }
    return true;
}

KZBoneContainer *KZImportVMD::targetContainer()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *current = solution ? solution->currentNode() : nullptr;
    if (current && current->nodeType() == N_BONECONTAINER) {
        auto *container = qobject_cast<KZBoneContainer *>(current);
        if (container && !container->isDeleted())
            return container;
    }
    const KZProject *project = KZProject::instance();
    if (!project)
        return nullptr;
    for (KZCtrlNode *ctrl : project->treeCtrlNodes()) {
        auto *container = qobject_cast<KZBoneContainer *>(ctrl);
        if (container && !container->isDeleted())
            return container;
    }
    return nullptr;
}

bool KZImportVMD::refuse(const QString &message)
{
    m_errorString = message;
    KZSolution *solution = KZSolution::instance();
    if (KZSolutionHost *host = solution ? solution->host() : nullptr)
        host->showErrorMessage(message);
    return false;
}

bool KZImportVMD::importFile(const QString &path)
{
    m_errorString.clear();
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return kzio::reportFailure(m_errorString, tr("There is no document to import into."));
    KZBoneContainer *container = targetContainer();
    if (!container)
        return refuse(QStringLiteral(" RootBone not found."));
    // A later bone of a name replaces an earlier one.
    QHash<QString, KZBone *> bones;
    for (KZBone *bone : container->bones()) {
        if (bone && !bone->isDeleted())
            bones.insert(bone->name(), bone);
    }
    if (bones.isEmpty())
        return refuse(QStringLiteral("BoneNode doesn't exist."));

    const QFileInfo info(path);
    QFile file(path);
    QString openError;
    if (!kzOpenRegularFile(file, &openError)) {
        qDebug("file open error.");
        return kzio::reportFailure(m_errorString, tr("%1 cannot be opened: %2").arg(info.fileName(), openError));
    }
    // Only the header and the key section it announces are read; parse checks them against the
    // file's size.
    QByteArray bytes = file.read(HeaderSize);
    if (bytes.size() == HeaderSize) {
        const qint64 wanted = qint64(kzvmd::readU32(bytes.constData() + 50)) * KeySize;
        bytes += file.read(qMin(wanted, file.size() - HeaderSize));
    }
    file.close();
    KZVmdMotion motion;
    QString reason;
    if (!parse(bytes, motion, &reason)) {
        if (bytes.size() < HeaderSize)
            qDebug("filed load header.");
        return kzio::reportFailure(m_errorString,
                                   tr("%1 was not imported: %2. The skeleton keeps its keys.").arg(info.fileName(), reason));
    }
    qDebug("%s", qUtf8Printable(motion.modelName));
    qDebug("bone key count:%u", motion.keyCount);

    // Keys of bones the skeleton lacks are left out and counted; when no key is left the skeleton
    // keeps its keys and the document is not changed.
    int applied = 0;
    QSet<QString> lacking;
    for (const KZBoneKey &key : qAsConst(motion.keys)) {
        if (bones.contains(key.name))
            ++applied;
        else
            lacking.insert(key.name);
    }
    QStringList notes;
    if (applied < motion.keys.size())
        notes << tr("%1: %n bone key(s) for %2 bone(s) the skeleton lacks were left out.", nullptr,
                    motion.keys.size() - applied)
                     .arg(info.fileName())
                     .arg(lacking.size());
    if (motion.nonFiniteKeys > 0)
        notes << tr("%1: %n bone key(s) with non-finite numbers were left out.", nullptr, motion.nonFiniteKeys)
                     .arg(info.fileName());
    if (applied == 0) {
        notes << tr("%1 was not imported: none of its bone keys applies to a bone of the skeleton. The skeleton keeps its keys.")
                     .arg(info.fileName());
        kzio::reportLeftOut(notes, 1);
        m_errorString = notes.last();
        return false;
    }
    KZBoneAnimation *store = container->animation();
    store->clear();
    for (const KZBoneKey &key : qAsConst(motion.keys)) {
        if (bones.contains(key.name))
            store->addKey(key);
    }
    qDebug("end");
    store->bindBones();
    // Of two bones of one name the later in the bone list takes the motion.
    for (KZBoneKeyTrack *track : store->tracks()) {
        if (KZBone *bone = bones.value(track->boneName))
            track->bone = bone;
    }
    store->setFrame(0);
    solution->setMaxFrame(motion.lastFrame);
    solution->updateViews(31);
    solution->clearBuffer();
    solution->markModified();
    kzio::reportLeftOut(notes, 2);
    return true;
}
