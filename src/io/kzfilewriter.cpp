/*
 * Turns the live document into bytes on disk in two steps: the open solution and project are first
 * captured into one plain record, which is then encoded through a data stream into a checked save
 * file. Tiles, display frame items and the current selections are stored as handles instead of
 * pointers. Recovery mode has to be set before writing starts, because both the capture and the
 * error reporting look at it. Once the new file is committed, it is read back from disk and packed
 * into a time-stamped zip when backups are enabled.
 */
#include "io/kzfilewriter.h"

#include "app/kzapplication.h"
#include "app/kzparallel.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzdocumentrecords.h"
#include "io/kzrecordcapture.h"
#include "io/kzrecordwriter.h"
#include "scene/kzcameranode.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzenvironment.h"
#include "scene/kzimageload.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztagbase.h"
#include "scene/kztexturenode.h"
#include "scene/kztilepanel.h"
#include "schematic/kzgraphicsscene.h"

#include <QBuffer>
#include <QDataStream>
#include <QGraphicsView>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextCodec>
#include <QTreeWidget>
#include <QtDebug>

namespace {

// A panel's tile order and size for the file: its shown tiles' nodes, or without a panel the live
// list at medium size.
KZTileOrderRecord tileOrderRecord(const KZTilePanel *panel, const KZProject &project, bool shaders)
{
    KZTileOrderRecord record;
    record.sizeMode = panel ? panel->tileSizeMode() : 1;
    if (panel) {
        for (const KZNode *node : panel->tileOrder())
            record.tiles.append(node->handle());
        return record;
    }
    const int count = shaders ? project.shaderCount() : project.textureCount();
    for (int i = 0; i < count; ++i) {
        // The cast gives both branches of the conditional the common type const KZNode *; shader
        // and texture pointers have no common type otherwise. An empty slot in the list is
        // skipped, so the order can hold fewer handles than count.
        const KZNode *node = shaders ? static_cast<const KZNode *>(project.shader(i)) : project.texture(i);
        if (node)
            record.tiles.append(node->handle());
    }
    return record;
}

// The thumbnail: "shot.png" beside the target when it exists, else the active view, scaled to fit
// 256 x 256 keeping the aspect ratio.
QImage thumbnail(const QString &path)
{
    QImage image;
    const QString shot = QFileInfo(path).absoluteDir().filePath(QStringLiteral("shot.png"));
    if (QFileInfo::exists(shot))
        image = kzimage::readFile(shot).image;
    // The test is on the decoded image, so a shot.png that exists but can't be read also falls
    // back to the view.
    if (image.isNull())
        if (KZSolution *solution = KZSolution::instance())
            image = solution->grabView();
    if (image.isNull())
        return image;
    // A 1920 x 1080 view becomes 256 x 144. Smaller pictures are enlarged the same way: 100 x 50
    // becomes 256 x 128.
    return image.scaled(256, 256, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Appends a record for each live display frame, with those of its items that still point to a live
// container node. Item entries carry type, handle and name. Deleted frames are left out, and so
// are frames that had items but lost every one of them to removal.
void captureDisplayFrames(const KZProject &project, QVector<KZDisplayFrameRecord> &frames)
{
    for (KZDisplayNode *frame : project.displayNodes()) {
        if (!frame || frame->isDeleted())
            continue;
        KZDisplayFrameRecord record;
        record.type = qint32(frame->nodeType());
        record.id = frame->handle();
        record.name = frame->name();
        // Starts false for a frame without items, so a frame that is simply empty is still
        // written.
        bool allRemoved = frame->itemCount() > 0;
        for (const KZDisplayItem *item : frame->items()) {
            // Only the removed flag counts here. A frame with one removed and one deleted item is
            // therefore written, with an empty item list, while a frame with two removed items is
            // dropped.
            if (!item || !item->removed)
                allRemoved = false;
            auto *target = item ? qobject_cast<KZContainerNode *>(item->node.data()) : nullptr;
            if (!target || item->deleted || item->removed || target->isDeleted())
                continue;
            KZDisplayItemRecord entry;
            entry.type = qint32(target->nodeType());
            entry.id = target->handle();
            entry.name = target->name();
            record.items.append(entry);
        }
        if (!allRemoved)
            frames.append(record);
    }
}

// The node panel's tree in pre-order. A node whose kind has no record in this version is left
// out (reported once per kind); its children hang on the nearest ancestor that was written.
void captureNodes(QVector<KZNodeRecord> &nodes, QStringList &skippedKinds, bool facesInPlace)
{
    const QTreeWidget *tree = documentNodeTree();
    if (!tree)
        return;
    // Maps each tree item that got a record to its record's id. Pre-order guarantees that an
    // item's ancestors have been handled before the item itself looks them up.
    QHash<const QTreeWidgetItem *, quint64> written;
    for (QTreeWidgetItem *item : allTreeItems(tree)) {
        KZContainerNode *node = containerFromItem(item);
        if (!node || node->isDeleted())
            continue;
        KZNodeRecord record;
        if (!kzrecord::captureNode(node, record, facesInPlace)) {
            const QString kind = nodeTypeName(node->nodeType());
            if (!skippedKinds.contains(kind))
                skippedKinds.append(kind);
            continue;
        }
        // Climbs past ancestors that have no record. With A > B > C and B of an unsupported kind,
        // C finds no entry for B and takes A as its parent. When no ancestor was written,
        // parentItemId keeps its initial value.
        for (const QTreeWidgetItem *up = item->parent(); up; up = up->parent())
            if (written.contains(up)) {
                record.parentItemId = written.value(up);
                break;
            }
        record.expanded = item->isExpanded();
        // The id has to be taken before the record is moved into the list on the next line.
        written.insert(item, record.itemId);
        nodes.append(std::move(record));
    }
}

} // namespace

KZFileWriter::KZFileWriter() = default;

bool KZFileWriter::isAvailable()
{
    return true;
}

void KZFileWriter::setDeviceWrapper(DeviceWrapper wrapper)
{
    // The wrapper is set on the save file class and not on a writer, so it isn't tied to one
    // KZFileWriter object.
    KZCheckedSaveFile::setDeviceWrapper(std::move(wrapper));
}

// Leaves d untouched when there is no solution or project. Cameras and grids are appended, so a
// record that already holds some would end up with both sets.
void KZFileWriter::captureSettings(KZDocumentRecord &d, bool withGrids)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    d.projectName = project->name();
    d.information = project->information();
    d.lightColor = solution->lightColor();
    d.lightVector = solution->lightDirection();
    d.modelName = project->modelName();
    d.modelNameEnglish = project->modelNameEnglish();
    d.comment = project->comment();
    d.commentEnglish = project->commentEnglish();
    d.environment = KZEnvironmentRecord::capture(*solution->environment(), solution->outlineSize(),
                                                 solution->modifierFilter(), solution->snapOptions());
    for (int i = 0; i < project->cameraCount(); ++i)
        if (KZCameraNode *camera = project->camera(i))
            d.cameras.append(KZCameraRecord::capture(*camera));
    if (KZSolutionHost *host = withGrids ? solution->host() : nullptr) {
        for (const KZViewGridState &grid : host->viewGrids()) {
            KZGridRecord record;
            record.plane = grid.plane;
            record.cells = grid.cells;
            record.cellSize = grid.cellSize;
            d.grids.append(record);
        }
    }
}

// With filePrecision set, d.version must be filled in beforehand, because it decides the precision
// of the stream. A scene without a view still gets its rectangle and stream saved; the view's
// transform and rectangle then keep the record's initial values.
void KZFileWriter::captureSchematic(KZDocumentRecord &d, bool filePrecision)
{
    KZGraphicsScene *scene = projectSchematicScene();
    if (!scene)
        return;
    if (QGraphicsView *view = scene->view()) {
        d.schematicTransform = view->transform();
        d.viewSceneRect = view->sceneRect();
    }
    d.sceneRect = scene->sceneRect();
    // The stream of the schematic's undo steps: its nodes by registry handle.
    QBuffer buffer(&d.schematic);
    // The buffer writes straight into d.schematic, so the bytes are in the record without a copy
    // afterwards.
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::prepareStream(out);
    // Must happen before the scene is saved, as it affects only what is streamed later. Both
    // versions that capture() sets, 3.0 and 4.4, pass the test and get single precision.
    if (filePrecision && float(d.version) >= 2.0f)
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    scene->save(out);
}

KZDocumentRecord KZFileWriter::capture(const QString &path, bool version1Compatible)
{
    KZDocumentRecord d;
    // Set before anything else because captureSchematic() reads it. The float 4.4f widened to
    // double is about 4.4000001, so it does not compare equal to the double 4.4.
    d.version = version1Compatible ? 3.0 : double(4.4f);
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return d;

    if (!m_recovery)
        d.thumbnail = thumbnail(path);
    // A recovery copy goes without the views' grids as well as without the thumbnail.
    captureSettings(d, !m_recovery);

    // The records in the live lists' order (the indices faces and slots use); the tiles in the
    // panels' order and size (without panels, the list order at medium size).
    for (int i = 0; i < project->textureCount(); ++i)
        if (const KZTextureNode *texture = project->texture(i))
            d.textures.append(kzrecord::captureTexture(*texture));
    for (int i = 0; i < project->shaderCount(); ++i)
        if (const KZShaderNode *shader = project->shader(i))
            d.shaders.append(kzrecord::captureShader(*shader));
    d.textureTiles = tileOrderRecord(KZTilePanel::texturePanel(), *project, false);
    d.shaderTiles = tileOrderRecord(KZTilePanel::shaderPanel(), *project, true);

    QStringList skipped;
    captureNodes(d.nodes, skipped, m_facesInPlace);
    // Skipped kinds do not fail the save: the message names them and the capture goes on with the
    // nodes that have records.
    if (!skipped.isEmpty() && !m_recovery)
        solution->message(tr("Not saved (the file format has no record of this kind): %1").arg(skipped.join(QStringLiteral(", "))),
                          1);
    captureDisplayFrames(*project, d.displayFrames);

    // For this and the other current items, handle 0 stands for nothing selected.
    d.currentNode = solution->currentNode() ? solution->currentNode()->handle() : 0;
    d.currentShader = solution->currentShader() ? solution->currentShader()->handle() : 0;
    d.currentTexture = solution->currentTexture() ? solution->currentTexture()->handle() : 0;
    d.currentBone = solution->currentBone() ? solution->currentBone()->handle() : 0;
    captureSchematic(d, true);
    KZNode *boneContainer = solution->currentBoneContainer();
    d.currentBoneContainer = boneContainer ? boneContainer->handle() : 0;
    return d;
}

// Stores the reason in every mode but reports it only outside recovery mode, where a caller has to
// ask errorString(). Returns false so that callers can return its result directly.
bool KZFileWriter::fail(const QString &path, const QString &reason)
{
    m_errorString = tr("Could not save %1: %2").arg(QDir::toNativeSeparators(path), reason);
    if (!m_recovery)
        if (KZSolution *solution = KZSolution::instance())
            solution->reportError(m_errorString);
    return false;
}

bool KZFileWriter::write(const QString &path, float version)
{
    m_errorString.clear();
    m_version1 = version < 200.0f;
    if (m_version1)
        qDebug("Ver1_compatibility");

    KZCheckedSaveFile file(path);
    // The bytes are written while the next ones are encoded. Not where the loops are held to
    // one thread: a one-core run, or the crash handler's forked process.
    file.setWriteBehind(KZParallel::maxThreads() > 1);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug("file open error.");
        return fail(path, file.errorString());
    }
    {
        // The meshes' faces are encoded straight from the meshes, which stand still meanwhile.
        m_facesInPlace = true;
        const KZDocumentRecord document = capture(path, m_version1);
        // Lowered as soon as the capture ends, so a later direct call of capture() does not get a
        // record that relies on the live meshes for its faces.
        m_facesInPlace = false;
        QDataStream out(&file);
        kzrecord::writeDocument(out, document);
        // Both ends are checked, since a failure can show in the stream's status or in the file
        // itself. The file's own text is preferred as the reason, and it is fetched before the
        // writing is cancelled.
        if (out.status() != QDataStream::Ok || file.hasFailed()) {
            const QString reason = file.hasFailed() ? file.errorString() : tr("the data could not be written");
            file.cancelWriting();
            return fail(path, reason);
        }
    }
    // Writes the buffered tail, syncs and checks before the old file is replaced.
    if (!file.commit())
        return fail(path, file.errorString());
    // Runs after the commit because it reads the finished file from disk. Its result is ignored: a
    // failed backup does not turn a successful save into a failure.
    backup(path);
    return true;
}

QString KZFileWriter::backup(const QString &filePath)
{
    const KZSettings *settings = KZSettings::instance();
    if (!settings || !settings->enableBackup)
        return QString();
    const QString backupDir = settings->backupDir();
    // The configured folder is looked up under the application folder first, and taken as it
    // stands if that is no directory. An absolute setting comes through filePath() unchanged.
    QString folder = QDir(applicationFolder()).filePath(backupDir);
    if (!QFileInfo(folder).isDir())
        folder = backupDir;
    // The empty check is needed because an empty setting resolves to the application folder
    // itself, which exists and would otherwise collect the zips.
    if (backupDir.isEmpty() || !QFileInfo(folder).isDir())
        return QString();

    const QFileInfo source(filePath);
    // baseName() stops at the first dot, so model.v2.kzm gives a name starting with model_. The
    // stamp counts whole seconds: two saves of one file within the same second share a zip name,
    // and the later replaces the earlier.
    const QString zipPath = QDir(folder).filePath(
        source.baseName() + QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
        + QStringLiteral(".zip"));
    QTextCodec *codec = QTextCodec::codecForName("Shift-JIS");
    // The archive goes through a checked file: a failed copy leaves no partial zip (and keeps an
    // older zip of the same name as it was).
    const auto failed = [](const char *step) {
        qDebug("backup failed: %s", step);
        return QString();
    };
    KZCheckedSaveFile target(zipPath);
    if (!target.open(QIODevice::WriteOnly))
        return failed("archive not created");
    // Declared after target, so it is destroyed first, while the device it writes to still exists.
    QuaZip zip(&target);
    // codecForName() returns null when Qt has no such codec; QuaZip then keeps its own default.
    // The second call changes the default for the whole process, not just for this archive.
    if (codec) {
        zip.setFileNameCodec(codec);
        QuaZip::setDefaultFileNameCodec(codec);
    }
    if (!zip.open(QuaZip::mdCreate))
        return failed("archive not created");
    {
        QFile in(filePath);
        if (!in.open(QIODevice::ReadOnly)) {
            zip.close();
            return failed("source not readable");
        }
        QuaZipFile entry(&zip);
        // The entry is stored under the bare file name, without folders, and takes its time from
        // the file on disk.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(source.fileName(), filePath), nullptr, 0, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION)) {
            zip.close();
            return failed("entry not opened");
        }
        char block[4096];
        qint64 read = 0;
        // Copies in blocks to keep memory use small: 10000 bytes arrive as 4096, 4096 and 1808,
        // then 0 ends the loop. A block written only in part counts as a failure.
        while ((read = in.read(block, sizeof(block))) > 0) {
            if (entry.write(block, read) != read) {
                entry.close();
                zip.close();
                return failed("short write");
            }
        }
        // The loop ends on 0 at the end of the file and on -1 after a read error, so the two are
        // told apart here.
        if (read < 0 || entry.getZipError() != UNZ_OK) {
            entry.close();
            zip.close();
            return failed("read error");
        }
        entry.close();
        // Closing the entry flushes the remaining compressed data, so an error can appear at this
        // point for the first time.
        if (entry.getZipError() != UNZ_OK) {
            zip.close();
            return failed("entry not closed");
        }
    }
    // Closing writes the archive's central directory into target, so it has to come before the
    // commit.
    zip.close();
    if (zip.getZipError() != UNZ_OK)
        return failed("archive not closed");
    if (!target.commit())
        return failed("archive not written");
    return zipPath;
}
