/*
 * Turns pose text into bone keys and sets them on one skeleton as a single undo step. The file's
 * bytes are decoded, parsed into keys that carry the project's current frame, matched by name
 * against the unlocked bones of the target, and pushed as commands inside one macro. Parsing needs
 * no document, while applying needs a solution, a project and an unlocked skeleton. No command is
 * pushed before at least one key has found its bone, so an import that matches nothing leaves the
 * undo history alone.
 */
#include "io/kzimportvpd.h"

#include "app/kzregularfile.h"
#include "io/kzioreport.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzbonekeycommands.h"
#include "undo/kzundomacro.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTextCodec>
#include <QTextStream>
#include <QtDebug>

#include <cmath>

namespace kzvpd {

// A cleaned block line: the comment cut, every blank, ";" and tab removed.
QString cleanLine(const QString &line)
{
    // Without a "/" indexOf gives -1, and left(-1) returns the whole string, so a line without a
    // comment passes uncut. For example "0.5, 1.0, 0; // note" ends as "0.5,1.0,0".
    QString text = line.left(line.indexOf(QLatin1Char('/')));
    text.remove(QLatin1Char(' '));
    text.remove(QLatin1Char(';'));
    text.remove(QLatin1Char('\t'));
    return text;
}

float number(const QString &text)
{
    // toFloat accepts "nan" and "inf" as numbers, so the parse flag alone would let them into a
    // key.
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

} // namespace kzvpd

KZImportVPD::KZImportVPD(QObject *parent)
    : QObject(parent)
{
}

KZImportVPD::~KZImportVPD() = default;

QString KZImportVPD::decode(const QByteArray &bytes)
{
    QTextCodec *codec = QTextCodec::codecForName("Shift-JIS");
    // Without the codec, Latin-1 still keeps the ASCII braces, commas and digits readable; only
    // names outside ASCII come out different.
    return codec ? codec->toUnicode(bytes) : QString::fromLatin1(bytes);
}

QVector<KZBoneKey> KZImportVPD::parse(const QString &source, quint32 frame)
{
    QVector<KZBoneKey> keys;
    QString text = source;
    QTextStream in(&text, QIODevice::ReadOnly);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char('{'));
        // Two parts mean exactly one "{"; what stands before it is dropped.
        if (parts.size() != 2)
            continue;
        KZBoneKey key;
        key.name = parts.at(1);
        key.frameno = frame;
        key.spare = zvm::Vector3(1.0f, 0.0f, 0.0f);
        bool closed = false;
        bool valued = false;
        // The block takes its lines up to the "}" here, so they never reach the outer test for a
        // new block. A repeated position or rotation line replaces the earlier one.
        while (!closed && !in.atEnd()) {
            const QString cleaned = kzvpd::cleanLine(in.readLine());
            if (cleaned == QLatin1String("}")) {
                closed = true;
                continue;
            }
            const QStringList values = cleaned.split(QLatin1Char(','));
            if (values.size() == 3) {
                // Positions are scaled by 10, so 0.25 in the text becomes 2.5 in the key.
                key.position = zvm::Vector3(kzvpd::number(values.at(0)) * 10.0f, kzvpd::number(values.at(1)) * 10.0f,
                                            kzvpd::number(values.at(2)) * 10.0f);
                valued = true;
            } else if (values.size() == 4) {
                // The quaternion takes w first, which is the fourth number of the line.
                key.rotation = zvm::Quaternion(kzvpd::number(values.at(3)), kzvpd::number(values.at(0)),
                                               kzvpd::number(values.at(1)), kzvpd::number(values.at(2)));
                valued = true;
            }
        }
        // The text ended inside this block: it counts only when it says something.
        if (closed || (!key.name.isEmpty() && valued))
            keys.append(key);
    }
    return keys;
}

KZBoneContainer *KZImportVPD::targetContainer()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return nullptr;
    // Each later source is tried only while no container has been found; a deleted one is dropped
    // here so that the search goes on.
    auto *container = qobject_cast<KZBoneContainer *>(solution->currentBoneContainer());
    if (container && container->isDeleted())
        container = nullptr;
    if (!container) {
        KZNode *bone = solution->currentBone();
        if (auto *ctrl = bone && bone->nodeType() == N_BONE ? qobject_cast<KZBone *>(bone) : nullptr)
            container = qobject_cast<KZBoneContainer *>(ctrl->ctrlContainer());
    }
    if (!container) {
        KZNode *node = solution->currentNode();
        if (node && node->nodeType() == N_BONECONTAINER)
            container = qobject_cast<KZBoneContainer *>(node);
    }
    // The containers from the second and third source have not been tested for deletion yet.
    return container && !container->isDeleted() ? container : nullptr;
}

bool KZImportVPD::importFile(const QString &path)
{
    // Cleared before any early return, so a refused call does not keep the keys of the file
    // before.
    m_keys.clear();
    KZSolution *solution = KZSolution::instance();
    const KZProject *project = KZProject::instance();
    KZBoneContainer *container = targetContainer();
    if (!solution || !project || !container || container->isLocked())
        return false;
    // The clamp comes before the cast, which would turn frame -1 into 4294967295.
    const quint32 frame = quint32(qMax(0, project->animationFrame()));

    const QFileInfo info(path);
    qDebug("%s", kzio::kDebugRule);
    qDebug("filename:%s", qPrintable(info.fileName()));
    qDebug("filesize:%lldbyte", info.size());
    qDebug("filedate:%s", qPrintable(info.lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))));
    qDebug("%s", kzio::kDebugRule);
    QFile file(path);
    QString openError;
    if (!kzOpenRegularFile(file, &openError)) {
        qDebug("file open error.");
        QString error;
        return kzio::reportFailure(error, tr("%1 cannot be opened: %2").arg(info.fileName(), openError));
    }
    m_keys = parse(decode(file.readAll()), frame);
    file.close();

    // Locked bones take no pose; a later bone of a name replaces an earlier one.
    QHash<QString, KZBone *> bones;
    for (KZBone *bone : container->bones()) {
        if (bone && !bone->isDeleted() && !bone->isLocked())
            bones.insert(bone->name(), bone);
    }
    int matched = 0;
    // Counted before the macro opens, so that a pose without a matching bone adds no empty undo
    // step.
    for (const KZBoneKey &key : qAsConst(m_keys))
        matched += bones.contains(key.name) ? 1 : 0;
    if (matched == 0)
        return false;

    KZUndoMacro macro(solution, tr("Import VPD"));
    // The commands are mirrored around the keys: frame move, build, keys, build, frame move. A
    // walk in reverse order therefore meets the same kinds of command in the same places.
    solution->pushCommand(new animationFrameMoveCommand(container, true));
    solution->pushCommand(new animationBuildBoneCommand(container));
    // Each key is copied because it may be changed below; m_keys keeps what was parsed.
    for (KZBoneKey key : qAsConst(m_keys)) {
        const KZBone *bone = bones.value(key.name);
        if (!bone)
            continue;
        key.spare = zvm::Vector3(1.0f, 0.0f, 0.0f);
        // A bone that cannot move takes the rotation alone, with its position set to zero.
        if (!bone->movable)
            key.position = zvm::Vector3();
        solution->pushCommand(new addBoneKeyCommand(container, key));
    }
    solution->pushCommand(new animationBuildBoneCommand(container));
    solution->pushCommand(new animationFrameMoveCommand(container, false));
    return true;
}
