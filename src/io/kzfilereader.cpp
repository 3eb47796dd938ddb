#include "io/kzfilereader.h"

#include "io/kzdocumentrecords.h"
#include "io/kzloadcontext.h"
#include "io/kzrecordbuild.h"
#include "io/kzrecordreader.h"
#include "io/kzrecordwriter.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "scene/kzcameranode.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzenvironment.h"
#include "scene/kznodetree.h"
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

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTreeWidget>
#include <QtDebug>

#include <cmath>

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

} // namespace

KZFileReader::KZFileReader() = default;

bool KZFileReader::isAvailable()
{
    return true;
}

bool KZFileReader::parse(const QByteArray &bytes, KZDocumentRecord &document, QString *error)
{
    const auto refuse = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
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
    if (!kzrecord::parseDocument(reader, document))
        return refuse(reader.errorString());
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
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug("file open error.");
        return fail(path, file.errorString());
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(path, file.errorString());
    file.close();

    KZDocumentRecord document;
    QString reason;
    if (!parse(bytes, document, &reason))
        return fail(path, reason);
    bytes = QByteArray();  // the record holds everything now
    apply(document, path);
    return true;
}

void KZFileReader::apply(KZDocumentRecord &d, const QString &path)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    const bool everything = m_sectionMask == OpenMask;
    if (everything) {
        solution->resetDocument();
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
    const auto from = [&context](float threshold) { return context.version >= threshold; };

    solution->beginMacro(tr("Load kzm"));
    solution->setLoading(true);
    QTreeWidget *tree = documentNodeTree();
    const bool treeWasHidden = tree && tree->isHidden();
    if (tree)
        tree->hide();

    // Document texts.
    if (everything) {
        project->setName(d.projectName);
        project->setInformation(d.information);
        solution->setLightColor(d.lightColor);
        solution->setLightDirection(d.lightVector);
        if (from(2.3f)) {
            project->setModelName(d.modelName);
            project->setModelNameEnglish(d.modelNameEnglish);
            project->setComment(d.comment);
            project->setCommentEnglish(d.commentEnglish);
        }
    }

    // Environment: the outline size under every mask, the rest with its bit.
    if (from(1.2f) && context.version != 1.0f) {
        solution->setOutlineSize(d.environment.outlineSize);
        if (m_sectionMask & EnvironmentBit) {
            d.environment.applyTo(*solution->environment());
            solution->setModifierFilter(d.environment.modifierFilter);
            if (from(2.8f))
                solution->setSnapOptions(quint32(d.environment.snapOptions));
        }
    }

    if ((m_sectionMask & CameraBit) && from(1.2f))
        for (const KZCameraRecord &record : d.cameras)
            if (KZCameraNode *camera = project->findCamera(record.viewKind))
                record.applyTo(*camera);

    if ((m_sectionMask & EnvironmentBit) && from(1.1f))
        if (KZSolutionHost *host = solution->host())
            for (int i = 0; i < d.grids.size(); ++i) {
                const float size = d.grids.at(i).cellSize;
                host->applyViewGrid(i, d.grids.at(i).cells, std::isfinite(size) ? std::trunc(size) : 0.0f);
            }

    // Textures before shaders: the shaders' slots are checked against the textures there are.
    QVector<KZTextureNode *> textures;
    if (m_sectionMask & TextureBit) {
        for (const KZTextureEntryRecord &record : d.textures) {
            std::unique_ptr<KZTextureNode> texture = kzrecord::buildTexture(record, context);
            KZTextureNode *added = texture.release();
            project->addNode(added);
            if (KZTextureItem *tile = added->textureItem())
                tile->setName(record.name);
            else
                added->setName(record.name);
            textures.append(added);
        }
    }
    context.textureCount = project->textureCount();
    QVector<KZShaderNode *> shaders;
    if (m_sectionMask & ShaderBit) {
        for (const KZShaderEntryRecord &record : d.shaders) {
            std::unique_ptr<KZShaderNode> shader = kzrecord::buildShader(record, context);
            KZShaderNode *added = shader.release();
            project->addNode(added);
            if (KZShaderItem *tile = added->shaderItem())
                tile->setName(record.name);
            else
                added->setName(record.name);
            shaders.append(added);
        }
    }
    context.shaderCount = project->shaderCount();
    // A whole document brings back the panels' tile order and size (files before 1.4 have none).
    if (everything) {
        auto nodesOf = [&context](const KZTileOrderRecord &record) {
            QList<KZNode *> nodes;
            for (quint64 id : record.tiles)
                if (KZNode *node = liveNode(context, id))
                    nodes.append(node);
            return nodes;
        };
        if (KZTilePanel *panel = KZTilePanel::texturePanel())
            panel->restoreOrder(nodesOf(d.textureTiles), from(1.4f) ? d.textureTiles.sizeMode : 1);
        if (KZTilePanel *panel = KZTilePanel::shaderPanel())
            panel->restoreOrder(nodesOf(d.shaderTiles), from(1.4f) ? d.shaderTiles.sizeMode : 1);
    }

    // The node list: each node enters the tree at the top level, then moves under its parent.
    QHash<quint64, KZNode *> items;
    QVector<QPair<KZContainerNode *, bool>> expanded;
    for (KZNodeRecord &record : d.nodes) {
        std::unique_ptr<KZNode> built = kzrecord::buildNode(record, context);
        // A built mesh holds its own records: the parsed ones go at once, so the open's peak
        // holds one mesh twice at most.
        record.mesh.vertices = QVector<KZMeshVertexRecord>();
        record.mesh.faces = QVector<KZMeshFaceRecord>();
        record.mesh.edges = QVector<KZMeshEdgeRecord>();
        auto *node = qobject_cast<KZContainerNode *>(built.get());
        if (!node)
            continue;
        built.release();
        const QString name = node->name();
        project->addNode(node);
        if (record.parentItemId != 0)
            if (KZNode *parent = items.value(record.parentItemId, nullptr))
                project->moveNode(1, parent, node, false);
        if (record.itemId != 0)
            items.insert(record.itemId, node);
        if (node->name() != name)
            solution->pushCommand(new renameNodeCommand(node, name));
        expanded.append({node, from(1.7f) && record.expanded});
    }
    kzrecord::resolveBoneWeights(context);
    kzrecord::resolveAnchors(context);
    for (const auto &entry : expanded)
        if (QTreeWidgetItem *item = entry.first->item())
            item->setExpanded(entry.second);

    if ((m_sectionMask & DisplayBit) && context.version > 2.2f) {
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
    }

    solution->endMacro();
    solution->clearBuffer();
    project->updateSelection();

    KZNode *currentNode = from(1.1f) ? liveNode(context, d.currentNode) : nullptr;
    if (everything) {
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
    }

    solution->updateTagColumnWidth();
    if (tree && !treeWasHidden)
        tree->show();
    solution->setLoading(false);
    project->setAnimationFrame(0);
    solution->updateViews(31);
    m_warnings = context.warnings();
    for (const QString &warning : qAsConst(m_warnings))
        solution->message(warning, 2);
}
