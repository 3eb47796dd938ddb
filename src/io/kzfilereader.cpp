#include "io/kzfilereader.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "app/kzparallel.h"
#include "app/kzregularfile.h"

#include "io/kzdocumentrecords.h"
#include "io/kzfilewriter.h"
#include "io/kzloadcontext.h"
#include "io/kzrecordbuild.h"
#include "io/kzrecordreader.h"
#include "io/kzrecordwriter.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzresultlimit.h"
#include "rig/kzbone.h"
#include "scene/kzcameranode.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzenvironment.h"
#include "scene/kznodetree.h"
#include "scene/kzmemoryguard.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kztilepanel.h"
#include "undo/kznodecommands.h"
#include "undo/kznodebatch.h"
#include "undo/kzundomacro.h"
#include "schematic/kzgraphicsscene.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QHash>
#include <QLocale>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QtDebug>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>

#include <unistd.h>

namespace {

enum SectionBit : quint32 {
    EnvironmentBit = 0x2,
    CameraBit = 0x4,
    TextureBit = 0x10,
    ShaderBit = 0x20,
    DisplayBit = 0x400,
};

KZNode *liveNode(const KZLoadContext &context, quint64 id)
{
    return id ? context.find(id) : nullptr;
}

// Hides every modifier of the file: a hidden modifier joins no chain, so none builds a result.
void hideFileModifiers(KZDocumentRecord &document)
{
    for (KZNodeRecord &node : document.nodes)
        if (isModifier(node.type))
            node.prefix.visible = false;
}

// Collapses every row the file stored expanded, of the node tree and of the bone trees, and drops
// the current node and bone, whose rows the trees would reveal by expanding every row above them.
void collapseFileTree(KZDocumentRecord &document)
{
    document.currentNode = 0;
    document.currentBone = 0;
    for (KZNodeRecord &node : document.nodes) {
        node.expanded = false;
        for (KZBoneRecord &bone : node.bones)
            bone.expanded = false;
    }
}

// The bytes the document's meshes take once built (their records and edges; the buffers drawn count
// when they are filled).
qint64 documentBytes(const KZDocumentRecord &document)
{
    qint64 bytes = 0;
    for (const KZNodeRecord &node : document.nodes)
        bytes += kzresultlimit::bytesFor(node.mesh.vertexCount(), node.mesh.faceCount());
    return bytes;
}

} // namespace

KZFileReader::KZFileReader() = default;

bool KZFileReader::isAvailable()
{
    return true;
}

// The whole file. A large one is read in slices side by side: copying it out of the system's
// cache and faulting in the fresh buffer is most of an open's reading time. Anything unexpected
// (a failed or short read, a file that grew) reads it again the plain way, which reports errors.
QByteArray KZFileReader::readFileBytes(QFile &file)
{
    const qint64 size = file.size();
    const int handle = file.handle();
    constexpr qint64 sliceBytes = qint64(16) << 20;
    const int slices = int(qMin<qint64>(64, size / sliceBytes));
    if (handle < 0 || slices < 2 || size >= qint64(std::numeric_limits<int>::max()) || file.pos() != 0)
        return file.readAll();
    QByteArray bytes(int(size), Qt::Uninitialized);
    kzmemory::adviseHugePages(bytes.data(), size_t(size));
    std::atomic<bool> failed{false};
    KZParallel::forEachSlice(int(size / 4096), slices, [&](int begin, int end, int job) {
        qint64 at = qint64(begin) * 4096;
        const qint64 stop = job == slices - 1 ? size : qint64(end) * 4096;
        while (at < stop && !failed) {
            const ssize_t read = ::pread(handle, bytes.data() + at, size_t(stop - at), off_t(at));
            if (read <= 0)
                failed = true;
            else
                at += read;
        }
    });
    char more = 0;
    if (failed || ::pread(handle, &more, 1, off_t(size)) != 0) {
        bytes = QByteArray();
        return file.seek(0) ? file.readAll() : QByteArray();
    }
    return bytes;
}

bool KZFileReader::parse(const QByteArray &bytes, KZDocumentRecord &document, QString *error, qint64 *ignoredBytes,
                         bool keepThumbnail, bool leaveBlocks)
{
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (ignoredBytes)
        *ignoredBytes = 0;
    if (bytes.isEmpty())
        return refuse(tr("the file is empty"));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    kzrecord::prepareStream(in);
    {
        // The header first: a file that does not start with the magic is not a native model file,
        // and one without a usable version is not read any further.
        KZRecordReader header(in);
        QString magic;
        double version = 0.0;
        const bool read = kzrecord::parseHeader(header, magic, version);
        if (magic != QLatin1String("kzm"))
            return refuse(tr("it is not a KAZUV model file"));
        if (!read)
            return refuse(header.errorString());
        if (!(version > 0.0))
            return refuse(tr("its version %1 is not valid").arg(version));
    }
    buffer.seek(0);
    in.resetStatus();
    KZRecordReader reader(in);
    reader.setSkipThumbnail(!keepThumbnail);
    reader.setLeaveBlocks(leaveBlocks);
    if (!kzrecord::parseDocument(reader, document))
        return refuse(reader.errorString());
    document.imageNotes = reader.notes();
    // The schematic stream is the rest of a file from 1.2 on: bytes after its whole records are
    // reported; in older files nothing follows the current items.
    if (ignoredBytes)
        *ignoredBytes = reader.from(1.2f) ? qint64(document.schematic.size()) - document.schematicWholeBytes
                                          : reader.bytesLeft();
    return true;
}

bool KZFileReader::fail(const QString &path, const QString &reason)
{
    m_errorString = tr("Could not read %1: %2").arg(QDir::toNativeSeparators(path), reason);
    if (KZSolution *solution = KZSolution::instance())
        solution->message(m_errorString, 1);
    return false;
}

bool KZFileReader::read(const QString &path)
{
    m_errorString.clear();
    m_warnings.clear();
    KZSolution *solution = KZSolution::instance();
    if (!solution || !KZProject::instance())
        return fail(path, tr("there is no document"));
    QFile file(path);
    QString openError;
    if (!kzOpenRegularFile(file, &openError)) {
        qDebug("file open error.");
        return fail(path, openError);
    }
    // The file's bytes and the records read from them are held together for a moment.
    if (refuseForBudget(path, 2 * file.size()))
        return false;
    QByteArray bytes = readFileBytes(file);
    if (file.error() != QFileDevice::NoError)
        return fail(path, file.errorString());
    file.close();

    KZDocumentRecord document;
    QString reason;
    qint64 ignored = 0;
    try {
        if (!parse(bytes, document, &reason, &ignored, false, true))
            return fail(path, reason);
    } catch (const std::bad_alloc &) {
        // Nothing of the document has changed yet.
        return failForMemory(path, false);
    }
    bytes = QByteArray();  // the record holds everything now (a large mesh's blocks share the bytes)
    if (m_modifiersOff)
        hideFileModifiers(document);
    if (m_treeCollapsed)
        collapseFileTree(document);
    if (refuseForBudget(path, documentBytes(document)))
        return false;
    // An open builds the file's document beside the one open now, which stays aside untouched
    // until the build is complete: a build that runs out of memory puts it back as it was.
    KZSolution::DocumentAside previous;
    KZDocumentRecord settings;
    try {
        if (m_sectionMask == OpenMask) {
            settings = captureSettings();
            previous = solution->setAside();
        }
        bool built = false;
        if (previous) {
            built = apply(document, path);
        } else {
            // An import adds to the document: the steps a failed one took are taken back.
            const QString failure = tr("Not enough memory to import %1.").arg(QDir::toNativeSeparators(path));
            if (!kzRunGuardingMemory(solution, failure, [&] { built = apply(document, path); })) {
                m_errorString = failure;
                return false;
            }
        }
        // The file's document stands: the one set aside goes.
        previous.reset();
        if (!built)
            return fail(path, tr("the document could not be built"));
    } catch (const std::bad_alloc &) {
        document = KZDocumentRecord();
        // An Open that failed before its document was set aside changed nothing (setAside puts
        // back whatever it had taken); one that failed later takes its document back.
        const bool restored = m_sectionMask == OpenMask;
        bool schematicBack = true;
        if (previous) {
            // The document is back whole, with its texts, light and animation range; its schematic
            // and views follow as far as memory allows.
            solution->takeBack(std::move(previous));
            schematicBack = restoreSettings(settings);
        }
        return failForMemory(path, restored, schematicBack);
    }
    // Embedded images scaled down or left out: the output dock and the status line say which.
    for (const QString &note : qAsConst(document.imageNotes)) {
        qWarning().noquote() << note;
        solution->message(note, 2);
    }
    // The output dock shows it.
    if (ignored > 0)
        qWarning().noquote() << tr("%1: %2 bytes after the last section were ignored.")
                                    .arg(QDir::toNativeSeparators(path))
                                    .arg(ignored);
    return true;
}

bool KZFileReader::failForMemory(const QString &path, bool restored, bool schematicBack)
{
    m_errorString = (m_sectionMask == OpenMask ? tr("Not enough memory to open %1.")
                                               : tr("Not enough memory to import %1."))
                        .arg(QDir::toNativeSeparators(path));
    KZSolution *solution = KZSolution::instance();
    kzmemory::returnFreeMemory();
    if (!solution)
        return false;
    if (!restored)
        solution->reportError(m_errorString);
    else if (!schematicBack)
        solution->reportError(m_errorString + QLatin1Char(' ')
                              + tr("The document stays as it was, but its schematic could not be put back whole."));
    else
        solution->reportError(m_errorString + QLatin1Char(' ') + tr("The document stays as it was."));
    return false;
}

bool KZFileReader::refuseForBudget(const QString &path, qint64 needed)
{
    if (kzmemory::hasRoomFor(needed))
        return false;
    const qint64 MB = qint64(1) << 20;
    const QLocale locale;
    const QString native = QDir::toNativeSeparators(path);
    m_errorString = (m_sectionMask == OpenMask ? tr("Not enough memory to open %1.").arg(native)
                                               : tr("Not enough memory to import %1.").arg(native))
                    + QLatin1Char(' ')
                    + tr("It needs about %1 MB, and %2 MB are left.")
                          .arg(locale.toString(needed / MB), locale.toString(qMax<qint64>(0, kzmemory::roomLeft()) / MB));
    kzmemory::returnFreeMemory();
    if (KZSolution *solution = KZSolution::instance())
        solution->reportError(m_errorString);
    return true;
}

KZDocumentRecord KZFileReader::captureSettings()
{
    KZDocumentRecord d;
    KZFileWriter::captureSettings(d, true);
    KZFileWriter::captureSchematic(d, false);
    return d;
}

bool KZFileReader::restoreSettings(const KZDocumentRecord &settings)
{
    bool schematicBack = true;
    KZGraphicsScene *scene = projectSchematicScene();
    try {
        kzmemory::allocationCheck(kzmemory::CheckSite::Aside);
        if (scene) {
            scene->reset();
            if (settings.sceneRect.isValid())
                scene->setSceneRect(settings.sceneRect);
            QByteArray bytes = settings.schematic;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QDataStream in(&buffer);
            kzrecord::prepareStream(in);
            scene->load(in);
        }
    } catch (const std::bad_alloc &) {
        qWarning("KZFileReader: memory ran short while putting back the document's schematic");
        schematicBack = false;
    }
    try {
        kzmemory::allocationCheck(kzmemory::CheckSite::Aside);
        restoreViews(settings);
    } catch (const std::bad_alloc &) {
        qWarning("KZFileReader: memory ran short while putting back the document's views");
    }
    return schematicBack;
}

void KZFileReader::restoreViews(const KZDocumentRecord &settings)
{
    KZLoadContext context;
    context.version = float(settings.version);
    readEnvironment(settings, context);
    KZDocumentRecord cameras;
    cameras.cameras = settings.cameras;
    readCameras(cameras, context);
    KZSolution *solution = KZSolution::instance();
    if (KZSolutionHost *host = solution->host())
        for (int i = 0; i < settings.grids.size(); ++i)
            host->applyViewGrid(i, settings.grids.at(i).cells, settings.grids.at(i).cellSize);
    KZGraphicsScene *scene = projectSchematicScene();
    if (QGraphicsView *view = scene ? scene->view() : nullptr) {
        if (settings.viewSceneRect.isValid())
            view->setSceneRect(settings.viewSceneRect);
        view->setTransform(settings.schematicTransform);
    }
    solution->updateTagColumnWidth();
    solution->updateViews(31);
}

bool KZFileReader::apply(KZDocumentRecord &d, const QString &path)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (m_sectionMask == OpenMask) {
        solution->newDocument();
        // The file is the document now: relative texture names resolve against its folder.
        solution->setFileName(path);
    }

    KZLoadContext context;
    context.version = float(d.version);
    context.scale = m_scale;
    context.shaderBase = project->shaderCount();
    context.textureBase = project->textureCount();
    context.shaderCount = context.shaderBase;
    context.textureCount = context.textureBase;

    KZUndoMacro macro(solution, tr("Load kzm"));
    solution->setLoading(true);
    QTreeWidget *tree = documentNodeTree();
    const bool treeWasHidden = tree && tree->isHidden();
    if (tree)
        tree->hide();
    // A build that runs out of memory leaves the tree shown and the document no longer loading.
    auto unwind = qScopeGuard([solution, tree, treeWasHidden] {
        if (tree && !treeWasHidden)
            tree->show();
        solution->setLoading(false);
    });

    // The nodes come in one batch: the tree and its lists are brought up to date once.
    auto batch = std::make_unique<KZNodeBatch>();
    const bool built = readDocumentTexts(d, context) && readEnvironment(d, context) && readCameras(d, context)
                       && readTextures(d, context) && readShaders(d, context) && readNodes(d, context)
                       && readDisplayFrames(d, context);
    batch->end();
    // With the tree collapsed no row stays current: the tree reveals the current row when it shows.
    if (m_treeCollapsed && tree)
        tree->setCurrentItem(nullptr);
    // The modifier stacks of the new meshes are built inside the load, so that their steps go
    // with the cleared history.
    project->updateSelection();
    macro.end();
    solution->clearBuffer();
    const bool current = built && readCurrentItems(d, context);
    if (built)
        readSchematic(d, context);

    solution->updateTagColumnWidth();
    unwind.dismiss();
    if (tree && !treeWasHidden)
        tree->show();
    solution->setLoading(false);
    project->setAnimationFrame(0);
    solution->updateViews(31);
    // The log has them already; the status line shows one message, so they go together.
    m_warnings = context.warnings();
    if (!m_warnings.isEmpty())
        solution->message(m_warnings.join(QLatin1Char(' ')), 2);
    return current;
}

bool KZFileReader::readDocumentTexts(const KZDocumentRecord &d, const KZLoadContext &context)
{
    if (m_sectionMask != OpenMask)
        return true;
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    project->setName(d.projectName);
    project->setInformation(d.information);
    solution->setLightColor(d.lightColor);
    solution->setLightDirection(d.lightVector);
    if (context.version >= 2.3f) {
        project->setModelName(d.modelName);
        project->setModelNameEnglish(d.modelNameEnglish);
        project->setComment(d.comment);
        project->setCommentEnglish(d.commentEnglish);
    }
    return true;
}

// The outline size under every mask, the rest with its bit; a file of exactly 1.0 has none.
bool KZFileReader::readEnvironment(const KZDocumentRecord &d, const KZLoadContext &context)
{
    if (context.version < 1.2f)
        return true;
    KZSolution *solution = KZSolution::instance();
    solution->setOutlineSize(d.environment.outlineSize);
    if (m_sectionMask & EnvironmentBit) {
        d.environment.applyTo(*solution->environment());
        solution->setModifierFilter(d.environment.modifierFilter);
        if (context.version >= 2.8f)
            solution->setSnapOptions(quint32(d.environment.snapOptions));
    }
    return true;
}

// The view cameras, each to the project's camera of its view kind, and the views' grids.
bool KZFileReader::readCameras(const KZDocumentRecord &d, const KZLoadContext &context)
{
    KZProject *project = KZProject::instance();
    if ((m_sectionMask & CameraBit) && context.version >= 1.2f)
        for (const KZCameraRecord &record : d.cameras)
            if (KZCameraNode *camera = project->findCamera(record.viewKind))
                record.applyTo(*camera);

    if ((m_sectionMask & EnvironmentBit) && context.version >= 1.1f)
        if (KZSolutionHost *host = KZSolution::instance()->host())
            for (int i = 0; i < d.grids.size(); ++i) {
                const float size = d.grids.at(i).cellSize;
                host->applyViewGrid(i, d.grids.at(i).cells, std::isfinite(size) ? std::trunc(size) : 0.0f);
            }
    return true;
}

namespace {

// A whole document brings back a panel's tile order and size (files before 1.4 have none).
void restoreReadTileOrder(KZTilePanel *panel, const KZTileOrderRecord &record, const KZLoadContext &context)
{
    if (!panel)
        return;
    QList<KZNode *> nodes;
    for (quint64 id : record.tiles)
        if (KZNode *node = liveNode(context, id))
            nodes.append(node);
    panel->restoreOrder(nodes, context.version >= 1.4f ? record.sizeMode : 1);
}

} // namespace

// Textures before shaders: the shaders' slots are checked against the textures there are.
bool KZFileReader::readTextures(const KZDocumentRecord &d, KZLoadContext &context)
{
    KZProject *project = KZProject::instance();
    if (m_sectionMask & TextureBit) {
        for (const KZTextureEntryRecord &record : d.textures) {
            KZTextureNode *added = kzrecord::buildTexture(record, context).release();
            project->addNode(added);
            if (KZTextureItem *tile = added->textureItem())
                tile->setName(record.name);
            else
                added->setName(record.name);
        }
    }
    context.textureCount = project->textureCount();
    if (m_sectionMask == OpenMask)
        restoreReadTileOrder(KZTilePanel::texturePanel(), d.textureTiles, context);
    return true;
}

bool KZFileReader::readShaders(const KZDocumentRecord &d, KZLoadContext &context)
{
    KZProject *project = KZProject::instance();
    if (m_sectionMask & ShaderBit) {
        for (const KZShaderEntryRecord &record : d.shaders) {
            KZShaderNode *added = kzrecord::buildShader(record, context).release();
            project->addNode(added);
            if (KZShaderItem *tile = added->shaderItem())
                tile->setName(record.name);
            else
                added->setName(record.name);
        }
    }
    context.shaderCount = project->shaderCount();
    if (m_sectionMask == OpenMask)
        restoreReadTileOrder(KZTilePanel::shaderPanel(), d.shaderTiles, context);
    return true;
}

// The node list: each node enters the tree at the top level, then moves under its parent; the
// fix-ups follow, then the items' expanded states.
bool KZFileReader::readNodes(KZDocumentRecord &d, KZLoadContext &context)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    QHash<quint64, KZNode *> items;
    QVector<QPair<KZContainerNode *, bool>> expanded;
    int orphans = 0;
    for (KZNodeRecord &record : d.nodes) {
        std::unique_ptr<KZNode> built = kzrecord::buildNode(record, context);
        // A built mesh holds its own records: the parsed ones go at once, so the open's peak
        // holds one mesh twice at most.
        record.mesh.vertices = QVector<KZMeshVertexRecord>();
        record.mesh.faces = QVector<KZMeshFaceRecord>();
        record.mesh.edges = QVector<KZMeshEdgeRecord>();
        record.mesh.blocks.reset();
        auto *node = qobject_cast<KZContainerNode *>(built.get());
        if (!node)
            continue;
        built.release();
        const QString name = node->name();
        project->addNode(node);
        // A parent is written before its children: one not read yet is missing or would close a
        // loop, and the node stays at the top level.
        if (record.parentItemId != 0) {
            if (KZNode *parent = items.value(record.parentItemId, nullptr))
                project->moveNode(1, parent, node, false);
            else
                ++orphans;
        }
        if (record.itemId != 0)
            items.insert(record.itemId, node);
        if (node->name() != name)
            solution->pushCommand(new renameNodeCommand(node, name));
        expanded.append({node, context.version >= 1.7f && record.expanded});
    }
    if (orphans > 0)
        context.warn(tr("%n node(s) whose parent is missing from the file or lies below them were placed at the top "
                        "level.", nullptr, orphans));
    if (!resolveBoneWeights(context) || !resolveAnchors(context))
        return false;
    for (const auto &entry : expanded)
        if (QTreeWidgetItem *item = entry.first->item())
            item->setExpanded(entry.second);
    return true;
}

// Every frame comes back as a plain display frame; an item whose target is not in the file is
// skipped.
bool KZFileReader::readDisplayFrames(const KZDocumentRecord &d, KZLoadContext &context)
{
    if (!(m_sectionMask & DisplayBit) || context.version <= 2.2f)
        return true;
    KZProject *project = KZProject::instance();
    for (const KZDisplayFrameRecord &record : d.displayFrames) {
        auto *frame = new KZDisplayNode;
        frame->setName(record.name);
        for (const KZDisplayItemRecord &entry : record.items) {
            KZNode *target = liveNode(context, entry.id);
            if (!target)
                continue;
            auto *item = new KZDisplayItem;
            item->node = target;
            frame->addItem(item);
        }
        project->addNode(frame);
        frame->setName(record.name);
        context.enter(record.id, frame);
    }
    return true;
}

// A whole document brings back its current node, shader, texture and bone.
bool KZFileReader::readCurrentItems(const KZDocumentRecord &d, const KZLoadContext &context)
{
    if (m_sectionMask != OpenMask)
        return true;
    KZSolution *solution = KZSolution::instance();
    const auto from = [&context](float threshold) { return context.version >= threshold; };
    KZNode *currentNode = from(1.1f) ? liveNode(context, d.currentNode) : nullptr;
    if (auto *mesh = qobject_cast<KZMeshNode *>(currentNode))
        mesh->setDirty(KZMeshNode::DirtyAll);
    KZNode *shader = from(1.5f) ? liveNode(context, d.currentShader) : nullptr;
    KZNode *texture = from(1.5f) ? liveNode(context, d.currentTexture) : nullptr;
    if (KZTilePanel *panel = KZTilePanel::shaderPanel())
        panel->setCurrentNode(shader);
    if (KZTilePanel *panel = KZTilePanel::texturePanel())
        panel->setCurrentNode(texture);
    solution->setCurrentShader(shader);
    solution->setCurrentTexture(texture);
    if (currentNode) {
        solution->setCurrentNode(currentNode);
        solution->selectNode(currentNode);
    }
    // The current bone comes back current and wholly selected.
    if (auto *bone = qobject_cast<KZBone *>(from(2.1f) ? liveNode(context, d.currentBone) : nullptr)) {
        solution->setCurrentBone(bone);
        bone->partFlags = 0x07;
        bone->setSelected(true);
    }
    // The bone panel's page comes back.
    KZNode *container = from(2.1f) ? liveNode(context, d.currentBoneContainer) : nullptr;
    if (container && container->nodeType() == N_BONECONTAINER)
        solution->showBoneContainer(container);
    return true;
}

// A whole document brings back the schematic: its rectangles, its blocks and connections (node
// ids through the file's map; a damaged stream keeps what was read before the damage) and last
// the view's transform.
void KZFileReader::readSchematic(const KZDocumentRecord &d, const KZLoadContext &context)
{
    KZGraphicsScene *scene = projectSchematicScene();
    if (m_sectionMask != OpenMask || context.version < 1.2f || !scene)
        return;
    QGraphicsView *view = scene->view();
    if (context.version >= 1.3f) {
        if (d.sceneRect.isValid())
            scene->setSceneRect(d.sceneRect);
        if (view && d.viewSceneRect.isValid())
            view->setSceneRect(d.viewSceneRect);
    }
    // Only the records the parse checked: what follows them is not part of the document.
    QByteArray bytes = d.schematic.left(int(qBound<qint64>(0, d.schematicWholeBytes, d.schematic.size())));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    kzrecord::prepareStream(in);
    if (context.version >= 2.0f)
        in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    scene->loadRemapped(in, context.nodeMap());
    if (view && d.schematicTransform.isInvertible())
        view->setTransform(d.schematicTransform);
}
