#include "io/pmx/kzimportpmx.h"

#include "app/kzmemory.h"
#include "app/kzmemorybudget.h"
#include "app/kzregularfile.h"
#include "io/kzioreport.h"
#include "io/kztexturefile.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzresultlimit.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "scene/kztexturenode.h"
#include "scene/kztilepanel.h"
#include "undo/kznodebatch.h"
#include "undo/kzbonecommands.h"
#include "undo/kzbonetagcommands.h"
#include "undo/kzboneweightcommands.h"
#include "undo/kzdisplaycommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QWidget>
#include <QtDebug>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>

namespace kzimportpmx {

constexpr double kDegreesPerRadian = 57.29577951308232;

float finiteOr(float value, float fallback)
{
    return std::isfinite(value) ? value : fallback;
}

QColor colour(const float *rgb, float alpha)
{
    const auto unit = [](float v) { return qBound(0.0f, finiteOr(v, 0.0f), 1.0f); };
    return QColor::fromRgbF(qreal(unit(rgb[0])), qreal(unit(rgb[1])), qreal(unit(rgb[2])), qreal(unit(alpha)));
}

// The specular power as the shininess: truncated, then kept within 1 .. 1000.
qint32 shininess(float power)
{
    if (!std::isfinite(power) || power < 1.0f)
        return 1;
    if (power > 1000.0f)
        return 1000;
    return qMax(1, qint32(power));
}

QString unixLineBreaks(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// What a bone holds once built (measured with bench_pmxbones --memory and --memory-shown): its
// node, its body mesh with its records (the head and tail markers wait for bone mode), its row in
// the bone tree and its connections; in a shown window also what drawing its body takes (the
// body's edges and normals and its share of the skeleton's drawing buffers).
constexpr qint64 BytesPerBone = 8 * 1024;
constexpr qint64 DrawnBytesPerBone = 5 * 1024;
// A skin weight entry and a morph offset, each with its share of the lists that hold it.
constexpr qint64 BytesPerWeight = 32;
constexpr qint64 BytesPerMorphOffset = 24;

// About what the model takes once built: its bones, mesh, skin and vertex morphs.
qint64 modelBytes(const KZPmxModel &model, bool drawn)
{
    const qint64 bones = model.bones.size();
    qint64 bytes = bones * (BytesPerBone + (drawn ? DrawnBytesPerBone : 0));
    bytes += kzresultlimit::bytesFor(model.mesh.vertexCount(), model.triangles.size() / 3);
    bytes += qint64(model.mesh.vertexCount()) * 2 * BytesPerWeight;
    for (const KZPmxMorph &morph : model.morphs)
        bytes += qint64(morph.offsetCount()) * BytesPerMorphOffset;
    return bytes;
}

// Whether the document is drawn: a shown window's views draw what the import builds.
bool documentDrawn(const KZSolution *solution)
{
    KZSolutionHost *host = solution->host();
    QWidget *window = host ? host->hostWidget() : nullptr;
    return window && window->isVisible();
}

} // namespace kzimportpmx

KZImportPMX::KZImportPMX() = default;
KZImportPMX::~KZImportPMX() = default;

bool KZImportPMX::parse(const QByteArray &bytes, KZPmxModel &model, QString *error)
{
    return kzpmx::readModel(bytes, model, error);
}

bool KZImportPMX::importFile(const QString &path)
{
    m_errorString.clear();
    m_skipped = 0;
    m_mesh = nullptr;
    m_container = nullptr;
    m_solution = KZSolution::instance();
    m_project = KZProject::instance();
    if (!m_solution || !m_project)
        return kzio::reportFailure(m_errorString, tr("There is no document to import into."));

    const QFileInfo info(path);
    QFile file(path);
    QString openError;
    if (!kzOpenRegularFile(file, &openError)) {
        qDebug("file open error.");
        const QString why = tr("%1 cannot be opened: %2").arg(info.fileName(), openError);
        qWarning().noquote() << why;
        return kzio::reportFailure(m_errorString, QStringLiteral("file open error. ") + why);
    }
    if (file.size() >= qint64(std::numeric_limits<int>::max()))
        return kzio::reportFailure(m_errorString, tr("%1 was not imported: the file is too large.").arg(info.fileName()));
    m_model = KZPmxModel();
    QString reason;
    bool parsed = false;
    {
        // The file's bytes go as soon as they are parsed.
        const QByteArray bytes = file.readAll();
        file.close();
        parsed = parse(bytes, m_model, &reason);
    }
    if (!parsed) {
        m_model = KZPmxModel();
        return kzio::reportFailure(m_errorString, tr("%1 was not imported: %2.").arg(info.fileName(), reason));
    }
    // A model that would not fit is refused before anything is built: inside a memory cgroup the
    // build would otherwise end with the process killed at the limit.
    if (refuseForBudget(info.fileName(), kzimportpmx::modelBytes(m_model, kzimportpmx::documentDrawn(m_solution)))) {
        m_model = KZPmxModel();
        return false;
    }

    m_textureBase = m_project->textureCount();
    m_shaderBase = m_project->shaderCount();
    m_solution->setLoading(true);
    KZUndoMacro macro(m_solution, QStringLiteral("ImportPMX"));
    auto batch = std::make_unique<KZNodeBatch>();
    buildTexts();
    buildTextures(info.absolutePath());
    buildMaterials();
    buildBones();
    buildConstraints();
    buildMesh();
    buildWeights();
    // The vertex records are consumed (positions and UVs by the mesh, skins by the weights).
    m_model.mesh = KZPmxMeshData();
    buildMorphs();
    buildBodies();
    buildJoints();
    buildFrames();
    batch->end();
    m_mesh->setDirty(KZMeshNode::DirtyAll);
    m_project->insertModifier(m_mesh->item(), new KZModBoneDeformNode, true);
    macro.end();
    m_solution->clearBuffer();
    m_solution->setLoading(false);
    finish();
    QStringList notes = m_textures.misses().notes();
    if (m_model.softBodyCount > 0 && m_model.softBodiesFit)
        notes << tr("%1: %n soft body(ies) were left out: soft bodies are not imported.", nullptr,
                    int(qMin<quint32>(m_model.softBodyCount, INT_MAX)))
                     .arg(info.fileName());
    else if (m_model.softBodyCount > 0)
        notes << tr("%1: the soft-body section announces %2 soft bodies, more than the file holds; it was left out.")
                     .arg(info.fileName(), QString::number(m_model.softBodyCount));
    if (m_skipped > 0)
        notes << tr("PMX import: %n element(s) naming nothing in %1 were left out.", nullptr, m_skipped)
                     .arg(info.fileName());
    // A damaged section is shown as an error, the rest as notices.
    kzio::reportLeftOut(notes, m_model.softBodiesFit ? 2 : 1);
    m_model = KZPmxModel();
    return true;
}

bool KZImportPMX::refuseForBudget(const QString &fileName, qint64 needed)
{
    if (kzmemory::hasRoomFor(needed))
        return false;
    const qint64 MB = qint64(1) << 20;
    const QLocale locale;
    m_errorString = tr("Not enough memory to import %1. It needs about %2 MB, and %3 MB are left.")
                        .arg(fileName, locale.toString(needed / MB),
                             locale.toString(qMax<qint64>(0, kzmemory::roomLeft()) / MB));
    kzmemory::returnFreeMemory();
    m_solution->reportError(m_errorString);
    return true;
}

void KZImportPMX::buildTexts()
{
    const KZPmxHeader &h = m_model.header;
    const QString comment = kzimportpmx::unixLineBreaks(h.comment);
    m_solution->pushCommand(new renameKZPNodeCommand(m_project, h.name, 0));
    m_solution->pushCommand(new renameKZPNodeCommand(m_project, h.nameEnglish, 2));
    m_solution->pushCommand(new renameKZPNodeCommand(m_project, comment, 1));
    m_solution->pushCommand(new renameKZPNodeCommand(m_project, kzimportpmx::unixLineBreaks(h.commentEnglish), 3));
    // The model's information box shows its comment; a model without one shows none.
    KZSolutionHost *host = m_solution->host();
    if (host && !comment.trimmed().isEmpty())
        host->showInformationMessage(h.name, comment);
}

void KZImportPMX::buildTextures(const QString &folder)
{
    m_textures = kzio::TextureLookup(folder);
    qDebug() << "texture count:" << m_model.textures.size();
    m_textureSlots.fill(-1, m_model.textures.size());
    for (int i = 0; i < m_model.textures.size(); ++i) {
        const QString &stored = m_model.textures.at(i);
        if (stored.trimmed().isEmpty()) {
            ++m_skipped;
            continue;
        }
        // The path as the file gives it: relative to the model's folder, or absolute.
        const QString path = m_textures.imagePath({stored});
        if (path.isEmpty())
            continue;
        const int before = m_project->textureCount();
        m_project->addFileTexture(path);
        if (m_project->textureCount() > before)
            m_textureSlots[i] = m_project->textureCount() - 1;
    }
}

void KZImportPMX::buildMaterials()
{
    qDebug() << "shader count:" << m_model.materials.size();
    const auto slot = [this](qint32 index) {
        return index >= 0 && index < m_textureSlots.size() ? m_textureSlots.at(index) : -1;
    };
    for (const KZPmxMaterial &m : qAsConst(m_model.materials)) {
        // Adding the material puts the tile into the material panel.
        auto *tile = new KZShaderItem(N_BASICSHADER);
        tile->setName(m.name);
        auto *shader = qobject_cast<KZBasicShaderNode *>(tile->node());
        shader->setName(m.name);
        shader->shadingType = 1;
        shader->diffuse = kzimportpmx::colour(m.diffuse, m.diffuse[3]);
        shader->specular = kzimportpmx::colour(m.specular, 1.0f);
        shader->shininess = kzimportpmx::shininess(m.specularPower);
        shader->ambient = kzimportpmx::colour(m.ambient, 1.0f);
        shader->option = m.flags;
        shader->outline = (m.flags & 0x10) != 0;
        shader->outlineColor = kzimportpmx::colour(m.edgeColor, 1.0f);
        shader->outlineWidth = kzimportpmx::finiteOr(m.edgeSize, 1.0f);
        if (m.texture >= m_textureSlots.size())
            ++m_skipped;
        if (m.sphereTexture >= m_textureSlots.size())
            ++m_skipped;
        shader->diffuseTexture = slot(m.texture);
        shader->sphereTexture = slot(m.sphereTexture);
        shader->sphereMul = m.sphereMode == 1;
        if (m.toonShared == 0) {
            if (m.toon >= m_textureSlots.size())
                ++m_skipped;
            shader->toonTexture = slot(m.toon);
        }
        m_project->addNode(shader);
        tile->updatePreview();
    }
}

KZBone *KZImportPMX::boneAt(qint32 index) const
{
    return index >= 0 && index < m_bones.size() ? m_bones.at(index) : nullptr;
}

void KZImportPMX::buildBones()
{
    m_container = new KZBoneContainer;
    m_project->addNode(m_container);
    const QVector<KZPmxBone> &records = m_model.bones;
    qDebug() << "bone count:" << records.size();
    m_bones.clear();
    m_bones.reserve(records.size());
    for (const KZPmxBone &b : records) {
        auto *bone = new KZBone;
        bone->setName(b.name);
        bone->translation = b.position * m_scale;
        zvm::Quaternion rest;
        if (b.flags & KZPmxBone::LocalAxes) {
            const zvm::Vector3 &x = b.localX;
            const zvm::Vector3 &z = b.localZ;
            rest.setDirection(-z.x, -z.y, -z.z, x.y * z.z - x.z * z.y, x.z * z.x - x.x * z.z, x.x * z.y - x.y * z.x);
        }
        bone->rotation = rest;
        bone->movable = (b.flags & KZPmxBone::Movable) != 0;
        if (b.flags & KZPmxBone::Visible)
            bone->setVisible(true);
        bone->lengthScale = (b.flags & KZPmxBone::TailIsBone) ? 0.0f : (b.tailOffset * m_scale).length() * 0.01f;
        if (!std::isfinite(bone->lengthScale))
            bone->lengthScale = 0.0f;
        // The bone list keeps the file's order.
        m_container->addBone(bone);
        m_bones << bone;
    }

    // Parents: an index naming no bone, the bone itself or one of its descendants becomes none.
    const int n = records.size();
    QVector<qint32> parent(n, -1);
    for (int i = 0; i < n; ++i) {
        const qint32 p = records.at(i).parent;
        if (p >= 0 && p < n && p != i)
            parent[i] = p;
        else if (p >= n || p == i)
            ++m_skipped;
    }
    // A cycle of parents is cut at its first bone in file order. Each bone is walked once: a walk
    // stops at a root or at a bone an earlier walk has settled.
    {
        enum : char { Unseen, OnWalk, Settled };
        QVector<char> state(n, Unseen);
        QVector<int> walk;
        for (int i = 0; i < n; ++i) {
            walk.clear();
            qint32 b = i;
            while (b >= 0 && state.at(b) == Unseen) {
                state[b] = OnWalk;
                walk << b;
                b = parent.at(b);
            }
            if (b >= 0 && state.at(b) == OnWalk) {
                // The walk came round to b: b and the bones after it on the walk are the cycle.
                int first = b;
                for (int k = walk.lastIndexOf(b); k < walk.size(); ++k)
                    first = qMin(first, walk.at(k));
                parent[first] = -1;
                ++m_skipped;
            }
            for (int w : qAsConst(walk))
                state[w] = Settled;
        }
    }
    // Parents before children, siblings in file order, so that each bone's item is made under its
    // parent's existing item.
    QVector<QVector<int>> children(n);
    QVector<int> stack;
    for (int i = n - 1; i >= 0; --i) {
        if (parent.at(i) >= 0)
            children[parent.at(i)].prepend(i);
        else
            stack << i;
    }
    // The hierarchy is rebuilt once, after the last bone, also when the import is undone or redone.
    m_solution->pushCommand(new holdBoneHierarchyCommand(m_container, true));
    while (!stack.isEmpty()) {
        const int i = stack.takeLast();
        KZBone *bone = m_bones.at(i);
        m_solution->pushCommand(new addBoneCommand(m_container, bone, boneAt(parent.at(i))));
        bone->updateShape();
        const QVector<int> &kids = children.at(i);
        for (int k = kids.size() - 1; k >= 0; --k)
            stack << kids.at(k);
    }
    m_solution->pushCommand(new holdBoneHierarchyCommand(m_container, false));
}

void KZImportPMX::buildConstraints()
{
    const QVector<KZPmxBone> &records = m_model.bones;
    const auto attach = [this](KZBone *bone, KZTagConstraint *tag) {
        bone->addTag(tag);
        m_solution->pushCommand(new addTagBoneContainerCommand(m_container, bone, tag));
    };
    const auto target = [this](qint32 index) {
        if (index >= m_bones.size() || index < -1)
            ++m_skipped;
        return boneAt(index);
    };
    for (int i = 0; i < records.size(); ++i) {
        const KZPmxBone &b = records.at(i);
        KZBone *bone = m_bones.at(i);
        if (b.flags & (KZPmxBone::GrantRotation | KZPmxBone::GrantTranslation)) {
            KZBone *grant = target(b.grantParent);
            for (const quint16 flag : {quint16(KZPmxBone::GrantRotation), quint16(KZPmxBone::GrantTranslation)}) {
                if (!(b.flags & flag))
                    continue;
                auto *tag = new KZTagConstraint;
                tag->setConstraintType(flag == KZPmxBone::GrantRotation ? KZConstraintData::Rotate
                                                                        : KZConstraintData::Translate);
                tag->setValue(kzimportpmx::finiteOr(b.grantRate, 0.0f));
                tag->setTargetBone(grant);
                attach(bone, tag);
            }
        }
        if (b.flags & KZPmxBone::FixedAxis) {
            auto *tag = new KZTagConstraint;
            tag->setConstraintType(KZConstraintData::Twist);
            attach(bone, tag);
        }
        if (b.flags & KZPmxBone::IK) {
            qDebug() << "loadbone" << b.name << b.ikTarget << b.ikLoopCount << b.ikAngle;
            auto *tag = new KZTagConstraint;
            tag->setConstraintType(KZConstraintData::IK);
            tag->setLoopCount(b.ikLoopCount);
            tag->setValue(float(double(kzimportpmx::finiteOr(b.ikAngle, 0.0f)) * kzimportpmx::kDegreesPerRadian));
            tag->setTargetBone(target(b.ikTarget));
            tag->setIkHierarchy(b.ikLinks.size());
            for (const KZPmxIkLink &link : b.ikLinks) {
                KZBone *linked = target(link.bone);
                if (!linked || !link.limited)
                    continue;
                KZBoneLimitHPB limit;
                const KZPmxIkLimit &l = link.limit;
                const float values[6] = {l.upperX, l.lowerX, l.upperY, l.lowerY, l.upperZ, l.lowerZ};
                for (int k = 0; k < 6; ++k)
                    limit.limits[k] = kzimportpmx::finiteOr(values[k], 0.0f);
                limit.enabled = true;
                linked->setLimitHPB(limit);
            }
            attach(bone, tag);
        }
    }
}

void KZImportPMX::buildMesh()
{
    const KZPmxMeshData &data = m_model.mesh;
    const QVector<qint32> &triangles = m_model.triangles;
    const int vertexCount = data.vertexCount();
    const int triangleCount = triangles.size() / 3;
    qDebug() << "vert count:" << vertexCount;
    qDebug() << "face count:" << triangleCount;

    // Material of each file triangle; triangles past the face section are not listed.
    QVector<qint32> material(triangleCount, -1);
    int next = 0;
    for (int m = 0; m < m_model.materials.size() && next < material.size(); ++m) {
        const int count = m_model.materials.at(m).indexCount / 3;
        for (int t = 0; t < count && next < material.size(); ++t)
            material[next++] = m;
    }

    // The kept triangles' corners, four slots per face as the mesh takes them.
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> kept;
    kept.reserve(size_t(triangleCount));
    for (int t = 0; t < triangleCount; ++t) {
        const qint32 *corner = triangles.constData() + 3 * t;
        bool inside = true;
        for (int c = 0; c < 3; ++c)
            inside = inside && corner[c] >= 0 && corner[c] < vertexCount;
        if (inside)
            kept.push_back(t);
        else
            ++m_skipped;
    }
    const int faceCount = int(kept.size());
    // Large scratch arrays on huge pages: their first writes then fault a page per 2 MB.
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> counts(size_t(faceCount), 3);
    std::vector<qint32, kzmemory::HugePageAllocator<qint32>> corners;
    corners.reserve(size_t(faceCount) * 4);
    for (int f = 0; f < faceCount; ++f) {
        const qint32 *corner = triangles.constData() + 3 * kept[size_t(f)];
        corners.insert(corners.end(), {corner[0], corner[1], corner[2], 0});
    }
    // The file's triangle list is consumed: it goes before the mesh's records are made.
    m_model.triangles = QVector<qint32>();

    m_mesh = new KZMeshNode;
    m_mesh->buildFaces(vertexCount, faceCount, counts.data(), corners.data());
    for (int v = 0; v < vertexCount; ++v)
        m_mesh->vertexAt(v)->position = data.vertexAt(v)->position * m_scale;
    for (int f = 0; f < faceCount; ++f) {
        KZFace *face = m_mesh->faceAt(f);
        const qint32 *corner = corners.data() + size_t(f) * 4;
        for (int c = 0; c < 3; ++c)
            face->uvs[c] = data.vertexAt(corner[c])->uv;
        const qint32 m = material.at(kept[size_t(f)]);
        if (m >= 0)
            face->shaderIndex = m_shaderBase + m;
    }
    // The edge table is left to the mesh's first full update (the import marks it for one),
    // which builds it once from these faces.
    if (m_normals) {
        auto *normals = new KZTagNormal;
        m_mesh->appendTag(normals);
        normals->rebuild();
    }
    m_project->addNode(m_mesh);
}

void KZImportPMX::buildWeights()
{
    auto *tag = new KZTagBoneWeight;
    m_mesh->addTag(tag);
    m_solution->pushCommand(new addTagCommand(m_mesh, tag));
    const KZPmxMeshData &data = m_model.mesh;
    QVector<qint32> sdef;
    // Each (vertex, bone) pair is listed once, so the entries are appended without indexing them:
    // the index is built only if something looks a pair up.
    const auto slotsOf = [](const KZPmxVertex &vertex) {
        return vertex.deformType == 0 ? 1 : vertex.deformType == 2 ? 4 : 2;
    };
    int entryRoom = 0;
    for (int v = 0; v < data.vertexCount(); ++v)
        entryRoom += slotsOf(*data.vertexAt(v));
    tag->reserveEntries(entryRoom);
    for (int v = 0; v < data.vertexCount(); ++v) {
        const KZPmxVertex &vertex = *data.vertexAt(v);
        const int slotCount = slotsOf(vertex);
        KZBone *bones[4] = {nullptr, nullptr, nullptr, nullptr};
        float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int used = 0;
        for (int s = 0; s < slotCount; ++s) {
            const qint32 index = vertex.bones[s];
            KZBone *bone = boneAt(index);
            if (!bone) {
                if (index != -1)
                    ++m_skipped;
                continue;
            }
            // One entry per bone: repeated slots of a bone add up.
            const float weight = kzimportpmx::finiteOr(vertex.weights[s], 0.0f);
            int k = 0;
            while (k < used && bones[k] != bone)
                ++k;
            if (k == used) {
                bones[used] = bone;
                weights[used++] = weight;
            } else {
                weights[k] += weight;
            }
        }
        for (int k = 0; k < used; ++k) {
            KZBoneWeightEntry entry;
            entry.index = v;
            entry.weight = weights[k];
            entry.bone = bones[k];
            tag->appendWeight(entry);
        }
        if (vertex.deformType == 3)
            sdef << v;
    }
    tag->requestIndex();
    if (!sdef.isEmpty())
        m_solution->pushCommand(new setSdefFlagCommand(m_mesh, tag, sdef));
}

void KZImportPMX::buildMorphs()
{
    qDebug() << "morph count:" << m_model.morphs.size();
    m_morphs.fill(nullptr, m_model.morphs.size());
    if (m_model.morphs.isEmpty())
        return;
    auto *tag = new KZTagMorph;
    m_mesh->addTag(tag);
    m_solution->pushCommand(new addTagCommand(m_mesh, tag));
    const int vertexCount = m_mesh->vertexCount();
    for (int i = 0; i < m_model.morphs.size(); ++i) {
        const KZPmxMorph &record = m_model.morphs.at(i);
        if (record.kind != KZPmxMorph::Vertex)
            continue;
        auto *morph = new KZMorph;
        morph->setName(record.name);
        morph->setPanelNumber(record.panel);
        QVector<KZMorphOffset> &offsets = morph->offsets();
        offsets.reserve(record.offsetCount());
        for (int k = 0; k < record.offsetCount(); ++k) {
            const qint32 v = record.indices.at(k);
            if (v < 0 || v >= vertexCount) {
                ++m_skipped;
                continue;
            }
            const float *d = record.values.constData() + qint64(k) * 3;
            const zvm::Vector3 offset = zvm::Vector3(d[0], d[1], d[2]) * m_scale;
            const float length = offset.length();
            if (!(length > 0.0f) || !std::isfinite(length))
                continue;
            KZMorphOffset entry;
            entry.index = v;
            entry.length = length;
            entry.direction = offset * (1.0f / length);
            offsets.append(entry);
        }
        m_solution->pushCommand(new addMorphCommand(m_mesh, tag, morph));
        m_morphs[i] = morph;
    }
}

void KZImportPMX::boneLocal(const KZBone *bone, zvm::Vector3 &position, zvm::Quaternion &rotation) const
{
    const zvm::Quaternion toLocal = bone->rotation.conjugate();
    // A quarter turn about -X takes the file's axes to the bone's.
    const zvm::Quaternion quarter(0.70710677f, -0.70710677f, 0.0f, 0.0f);
    rotation = toLocal * rotation * quarter;
    position = (position - bone->translation).mul(toLocal);
}

void KZImportPMX::buildBodies()
{
    qDebug() << "rigid count:" << m_model.bodies.size();
    m_bodies.fill(Body(), m_model.bodies.size());
    for (int i = 0; i < m_model.bodies.size(); ++i) {
        const KZPmxRigidBody &b = m_model.bodies.at(i);
        KZBone *bone = boneAt(b.bone);
        if (!bone) {
            // A body on no bone has no place in the scene.
            if (b.bone != -1)
                ++m_skipped;
            continue;
        }
        auto *tag = new KZTagRigidBody;
        tag->setName(b.name);
        KZRigidBodyData data = tag->rigidBodyData();
        data.group = b.group;
        data.collisionMask = ~quint32(b.noCollisionMask);
        data.shapeType = qBound<qint32>(0, b.shape, 2);
        data.size = b.size * (m_scale * 2.0f);
        zvm::Vector3 position = b.position * m_scale;
        zvm::Quaternion rotation;
        rotation.setEuler(b.rotation);
        boneLocal(bone, position, rotation);
        data.position = position;
        data.rotation = rotation;
        data.mass = b.mass;
        data.linearDamping = b.linearDamping;
        data.angularDamping = b.angularDamping;
        data.restitution = b.restitution;
        data.friction = b.friction;
        data.rigidType = qBound<qint32>(0, b.mode, 2);
        bone->appendTag(tag);
        m_solution->pushCommand(new addTagBoneContainerCommand(m_container, bone, tag));
        tag->setRigidBodyData(data, true);
        tag->updateMesh();
        m_bodies[i] = Body{tag, bone};
    }
}

void KZImportPMX::buildJoints()
{
    qDebug() << "joint count:" << m_model.joints.size();
    const auto body = [this](qint32 index) {
        if (index >= m_bodies.size() || index < -1)
            ++m_skipped;
        return index >= 0 && index < m_bodies.size() ? m_bodies.at(index) : Body();
    };
    for (const KZPmxJoint &j : qAsConst(m_model.joints)) {
        const Body a = body(j.bodyA);
        const Body b = body(j.bodyB);
        // On B's bone when B is attached, else on A's; between two unattached bodies it has no place.
        KZBone *bone = b.bone ? b.bone : a.bone;
        if (!bone)
            continue;
        auto *tag = new KZTagJoint;
        tag->setName(j.name);
        KZJointData data = tag->jointData();
        data.connectionA = a.tag;
        data.connectionB = b.tag;
        zvm::Vector3 position = j.position * m_scale;
        zvm::Quaternion rotation;
        rotation.setEuler(j.rotation);
        boneLocal(bone, position, rotation);
        data.position = position;
        data.rotation = rotation;
        // (minimum, maximum) per axis: translations in scene units, angles in degrees.
        const zvm::Vector3 &tl = j.translationLower;
        const zvm::Vector3 &tu = j.translationUpper;
        const float linear[6] = {tl.x, tu.x, tl.y, tu.y, tl.z, tu.z};
        const zvm::Vector3 &rl = j.rotationLower;
        const zvm::Vector3 &ru = j.rotationUpper;
        const float angular[6] = {rl.x, ru.x, rl.y, ru.y, rl.z, ru.z};
        for (int k = 0; k < 6; ++k) {
            data.linearLimit[k] = linear[k] * m_scale;
            data.angularLimit[k] = float(double(angular[k]) * kzimportpmx::kDegreesPerRadian);
        }
        data.linearSpring = j.springTranslation * m_scale;
        data.angularSpring = j.springRotation;
        bone->appendTag(tag);
        m_solution->pushCommand(new addTagBoneContainerCommand(m_container, bone, tag));
        tag->setJointData(data, true);
    }
}

void KZImportPMX::buildFrames()
{
    qDebug() << "disp count:" << m_model.frames.size();
    for (const KZPmxFrame &f : qAsConst(m_model.frames)) {
        auto *frame = new KZDisplayNode;
        frame->setName(f.name);
        m_project->addNode(frame);
        for (const KZPmxFrameItem &element : f.items) {
            KZNode *target = nullptr;
            if (element.type == 0) {
                if (element.target >= m_bones.size() || element.target < -1)
                    ++m_skipped;
                target = boneAt(element.target);
            } else if (element.target >= 0 && element.target < m_morphs.size()) {
                qDebug() << "item.index" << element.target;
                target = m_morphs.at(element.target);
            } else {
                ++m_skipped;
            }
            if (!target)
                continue;
            auto *item = new KZDisplayItem;
            item->node = target;
            m_solution->pushCommand(new addDisplayItemCommand(frame, item));
        }
    }
}

void KZImportPMX::finish()
{
    KZSolutionHost *host = m_solution->host();
    if (host)
        host->resetTool();
    m_project->setAnimationFrame(0);
    m_solution->updateViews(-1);
    // The material panel sizes and lays out every tile, the new ones included, for its size mode.
    if (KZTilePanel *panel = KZTilePanel::shaderPanel())
        panel->restoreOrder(QList<KZNode *>(), panel->tileSizeMode());
    m_solution->setCurrentNode(nullptr);
    if (host)
        host->onNodeChanged(nullptr, 0);
    // The history is gone, but the imported model is a change the next New or Quit must ask about.
    m_solution->markModified();
}
