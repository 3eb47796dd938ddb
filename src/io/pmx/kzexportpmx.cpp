/*
 * Writes the open project as a PMX 2.0 model file. An export runs in two halves: prepare() gathers
 * the meshes into entries, turns each into triangles and split vertices, joins them into combined
 * lists and numbers materials, textures, morphs, bones and rigid bodies; fileBytes() then puts
 * those lists out section by section. The order matters, because the index widths in the header
 * come from the final counts and the sections refer to each other by these numbers. Each exported
 * vertex remembers its mesh and its slot there, which is how skin weights and morph offsets find
 * it after splitting. The file and the images beside it are committed at the very end, so a
 * failure before that leaves the target as it was.
 */
#include "io/pmx/kzexportpmx.h"

#include "app/kzapplication.h"
#include "app/kzmemory.h"
#include "app/kzutility.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzexportimages.h"
#include "io/kzioreport.h"
#include "io/pmx/kzpmxformat.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "modifiers/kzmergemap.h"
#include "modifiers/kzmodbonedeformnode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagmorph.h"
#include "rig/kztagnormal.h"
#include "rig/kztagrigidbody.h"
#include "rig/kztagtext.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzimageload.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "scene/kztilepanel.h"
#include "undo/kzmodifierbake.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTextStream>
#include <QtEndian>

#include <algorithm>
#include <cstring>

// Entries are moved and not copied: an entry may own a mesh copy and a side weight tag through
// unique pointers, and makeWorkingCopies hands both on when it moves the kept entries to a new
// list.
KZPmxExportEntry::KZPmxExportEntry() = default;
KZPmxExportEntry::~KZPmxExportEntry() = default;
KZPmxExportEntry::KZPmxExportEntry(KZPmxExportEntry &&) noexcept = default;
KZPmxExportEntry &KZPmxExportEntry::operator=(KZPmxExportEntry &&) noexcept = default;

namespace {

using kzpmx::IndexKind;

// Null for a missing mesh, a mesh without the tag and a deleted tag alike, so callers test one
// pointer. The tag comes back writable although the mesh is const, since makeWorkingCopies has to
// refresh the records of a copy's tag.
KZTagBoneWeight *pmxExportWeightTag(const KZMeshNode *mesh)
{
    auto *tag = mesh ? qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT)) : nullptr;
    return tag && !tag->isDeleted() ? tag : nullptr;
}

// A scene mesh whose last update left nothing pending already holds what a fresh copy would
// compute (its normals and edges are current), so the export reads it as it is: copying a large
// mesh costs seconds. A pending skin change reaches only the mesh's skin records, which are rebuilt
// aside anyway, and its modifiers, which are not read here. A modifier's result, a mesh with frozen normals, and a mesh feeding modifiers
// without a normal tag (it leaves its own normals uncomputed) hold other normals than a copy
// computes: those are copied. A skin's records (the scene keeps them only for meshes that take
// part in skinning) are rebuilt aside on the mesh as it is, which gives a copy's records only while
// the copy would renumber nothing: a skinned mesh with empty slots, faceless vertices or broken
// faces is copied.
// The records a working copy's skin gets, when it has no SDEF: each (vertex, bone) pair's first
// entry of a live bone on an existing vertex, in list order, normalised as the settings ask. False
// (nothing built) for a skin with SDEF marks or a vertex of very many entries.
bool pmxExportFlatSkin(const KZMeshNode &mesh, const KZTagBoneWeight &tag, KZPmxExportEntry &entry)
{
    // The flat arrays hold bones and weights and have no place for the SDEF vectors. The entry is
    // filled at the very end of this function, so a refusal here or below leaves it untouched and
    // the caller can fall back to a side tag.
    if (!tag.sdefVertices().isEmpty())
        return false;
    const int slotCount = mesh.vertices().size();
    const int count = tag.entryCount();
    auto kept = [&mesh](const KZBoneWeightEntry &e) {
        return e.bone && !e.bone->isDeleted() && kzmeshslots::vertexExists(mesh, e.index);
    };
    // A counting sort by vertex slot. Counts are stored one place to the right so that the running
    // sum turns them into start positions: three slots with 2, 0 and 1 kept entries give {0, 2, 0,
    // 1} and then {0, 2, 2, 3}, the last value being the total.
    std::vector<qint32> start(size_t(slotCount) + 1, 0);
    for (int i = 0; i < count; ++i) {
        const KZBoneWeightEntry &e = tag.entryAt(i);
        if (kept(e))
            ++start[size_t(e.index) + 1];
    }
    // The search for repeated bones below is linear within a vertex, so its cost is bounded here:
    // 64 entries pass, 65 refuse the whole skin. The test reads start[v + 1] before the sum is
    // added to it, while it is still the plain count.
    constexpr qint32 kMostPerVertex = 64;
    for (int v = 0; v < slotCount; ++v) {
        if (start[size_t(v) + 1] > kMostPerVertex)
            return false;
        start[size_t(v) + 1] += start[size_t(v)];
    }
    // end[v] begins at the vertex's start and moves on with each entry kept. Repeated bones leave
    // their reserved room unused: entries A, A, B on slot 0 reserve three places but end at 2, so
    // the length of a list is end minus start and not the next start minus this one.
    std::vector<qint32> end(start.begin(), start.end() - 1);
    std::vector<KZBone *> bones(size_t(start.back()));
    std::vector<float> weights(size_t(start.back()));
    for (int i = 0; i < count; ++i) {
        const KZBoneWeightEntry &e = tag.entryAt(i);
        if (!kept(e))
            continue;
        const size_t v = size_t(e.index);
        bool repeated = false;
        // The first entry of a bone wins; the weight of a later one is dropped, not added. The
        // comparison covers just the part of this vertex filled so far.
        for (qint32 j = start[v]; j < end[v] && !repeated; ++j)
            repeated = bones[size_t(j)] == e.bone;
        if (repeated)
            continue;
        bones[size_t(end[v])] = e.bone;
        weights[size_t(end[v]++)] = e.weight;
    }
    if (tag.settings().normalize) {
        // As the tag normalises its records: the last weight takes what the others leave.
        for (int v = 0; v < slotCount; ++v)
            KZTagBoneWeight::normalizeList(weights.data() + start[size_t(v)], end[size_t(v)] - start[size_t(v)]);
    }
    // The closing total goes, which leaves one start per vertex slot. pmxExportSkin checks a slot
    // against this size, and flatSkinOf takes a non-empty skinStart as the sign that the entry has
    // a flat skin, even when no weight was kept.
    start.pop_back();
    entry.skinStart.swap(start);
    entry.skinEnd.swap(end);
    entry.skinBones.swap(bones);
    entry.skinWeights.swap(weights);
    return true;
}

// Decides in makeWorkingCopies between reading the scene's mesh and cloning it. A needless false
// costs time and memory; a wrong true would put outdated normals or a stale numbering into the
// file, so a new kind of pending change has to count against reading the source, as unknown bits
// do here.
bool pmxExportReadsSource(const KZMeshNode *mesh)
{
    return mesh && mesh->dirty() == 0 && (mesh->pendingChange() & ~KZMeshNode::PendingBoneWeights) == 0
           && (!mesh->hasModifiers() || KZTagNormal::of(mesh))
           && !mesh->normalsFrozen() && !(mesh->owner() && isModifier(mesh->owner()->nodeType()))
           && (!pmxExportWeightTag(mesh) || !mesh->hasElementsToRenumber());
}

// Stops at the first usable face. With skipHidden a mesh whose faces are all hidden counts as
// having none, and makeWorkingCopies then drops it before any costly copy is made.
bool pmxExportHasFace(const KZMeshNode *mesh, bool skipHidden)
{
    for (const KZFace *face : mesh->faces()) {
        if (face && face->cornerCount >= 3 && !(skipHidden && (face->flags & KZFace::Hidden)))
            return true;
    }
    return false;
}

// The compared value of a splitting pass: UV (0), normal (1) or material (2).
bool pmxExportSameValue(const KZPmxExportVertex &v, const zvm::Vector2 &uv, const zvm::Vector3 &normal, int material,
                        int pass)
{
    // Floats are compared exactly, without a tolerance: corners that differ in the last bit get
    // separate vertices, and corners that share a vertex lose nothing by it.
    switch (pass) {
    case 0:
        return v.uv.x == uv.x && v.uv.y == uv.y;
    case 1:
        return v.normal.x == normal.x && v.normal.y == normal.y && v.normal.z == normal.z;
    default:
        return v.material == material;
    }
}

// The path as the project loads it: as given, else relative to the document folder.
QString pmxExportAbsolutePath(const QString &path)
{
    // An empty path stays empty, which texturePath relies on to write an empty name instead of the
    // document folder.
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    // A relative path that exists from the process's current directory wins over the document
    // folder. The file need not exist for the second form, so a missing texture still gets a full
    // path.
    if (QFileInfo::exists(path))
        return QFileInfo(path).absoluteFilePath();
    const KZSolution *solution = KZSolution::instance();
    const QDir folder = solution ? solution->currentDir() : QDir::current();
    return QDir::cleanPath(folder.absoluteFilePath(path));
}

// The path with its final suffix replaced by "png"; empty when the suffix is not converted.
QString pmxExportPngPath(const QString &path)
{
    // The suffix is matched in these four spellings. An empty result means "write the path as it
    // is" to texturePath.
    static const QStringList suffixes{QStringLiteral("psd"), QStringLiteral("PSD"), QStringLiteral("clip"),
                                      QStringLiteral("CLIP")};
    // Both kinds of separator count, and the last dot must come after them: "maps.psd/wood" has
    // its dot in the folder name and gives an empty result. Without a dot or a separator both
    // positions are -1, which the same test turns away. "skin.v2.psd" becomes "skin.v2.png".
    const int slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash)
        return QString();
    if (!suffixes.contains(path.mid(dot + 1)))
        return QString();
    return path.left(dot + 1) + QStringLiteral("png");
}

} // namespace

KZExportPMX::KZExportPMX() = default;
KZExportPMX::~KZExportPMX() = default;

// The limits are those of signed integers, so that -1 stays free for "none": 127 items take 1
// byte, 128 take 2, 32767 still take 2 and 32768 take 4. Vertex indices use the same limits
// although writeFaces stores the narrow ones as unsigned.
int KZExportPMX::indexWidthFor(int count)
{
    if (count < 0x80)
        return 1;
    if (count < 0x8000)
        return 2;
    return 4;
}

// A null string becomes an empty one that is not null; other text passes through unchanged. The
// text fields taken from the project go through here before they are written.
QString KZExportPMX::nonEmptyText(const QString &text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

QString KZExportPMX::commentText(const QString &text)
{
    QString out = nonEmptyText(text);
    out.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return out;
}

// Plain splitting at commas, with no quoting and no trimming: "head,Head,note" maps "head" to
// "Head" and ignores the rest. A line without a comma is skipped, and of two lines with the same
// name the later one counts.
QHash<QString, QString> KZExportPMX::parseNameTable(QTextStream &in)
{
    QHash<QString, QString> table;
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList parts = line.split(QLatin1Char(','));
        if (parts.size() < 2)
            continue;
        table.insert(parts.at(0), parts.at(1));
    }
    return table;
}

void KZExportPMX::readNameTable()
{
    // The first file that opens is used alone; the tables of the two folders are not merged, so
    // one in the settings folder hides the installed one completely. When neither opens the table
    // stays empty and englishName works from the name itself.
    m_names.clear();
    const KZSettings *settings = KZSettings::instance();
    const QStringList folders{settings ? settings->folder() : applicationFolder(), installFolder()};
    for (const QString &folder : folders) {
        QFile file(QDir(folder).filePath(QStringLiteral("translations/pmx.csv")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        in.setCodec("UTF-8");
        // UTF-8 is the default, but a byte order mark of UTF-16 or UTF-32 at the start of the file
        // overrides it.
        in.setAutoDetectUnicode(true);
        m_names = parseNameTable(in);
        return;
    }
}

// The table comes first, even for a name that is alphanumeric already or whose entry is empty. A
// name with other characters and no entry gets an empty English name rather than a copy of the
// original.
QString KZExportPMX::englishName(const QString &name) const
{
    const auto found = m_names.constFind(name);
    if (found != m_names.constEnd())
        return nonEmptyText(found.value());
    return isAlphanumeric(name) ? name : QString(QLatin1String(""));
}

// --- Collection ----------------------------------------------------------------------------------

void KZExportPMX::prepare()
{
    // Entries and tallies are reset first, since the same object may export more than once and
    // exportFile reports these tallies at the end.
    m_entries.clear();
    m_leftOutMorphs = 0;
    m_leftOutTargets = 0;
    m_lostSkins.clear();
    collectEntries();
    makeWorkingCopies();
    for (KZPmxExportEntry &entry : m_entries)
        buildMeshData(entry);
    // Loose vertices go before the splitting. After it, each vertex that is left has been taken by
    // at least one triangle corner and so has a UV, a normal and a material.
    for (KZPmxExportEntry &entry : m_entries)
        dropLooseVertices(entry);
    // One pass each for UV, normal and material. A pass only divides vertices further, so what an
    // earlier pass separated stays apart, and after the third the corners sharing a vertex agree
    // in all three values.
    for (KZPmxExportEntry &entry : m_entries) {
        for (int pass = 0; pass < 3; ++pass)
            splitVertices(entry, pass);
    }
    // These steps build on each other: materials are read off the finished triangles, textures off
    // the materials, and the combined triangles are grouped by material number.
    collectMaterials();
    collectTextures();
    combineMeshes();

    // Morphs need the combined vertex list, and numberPhysics walks the bone list that numberBones
    // makes. The widths come last because every count has to be final: the header announces them
    // and each index in the file is written with them.
    buildMorphs();
    numberBones();
    numberPhysics();
    m_widths[kzpmx::VertexIndex] = indexWidthFor(int(m_vertices.size()));
    m_widths[kzpmx::TextureIndex] = indexWidthFor(m_textures.size());
    m_widths[kzpmx::MaterialIndex] = indexWidthFor(m_materials.size());
    m_widths[kzpmx::BoneIndex] = indexWidthFor(m_boneCount);
    m_widths[kzpmx::MorphIndex] = indexWidthFor(m_morphRecords.size());
    m_widths[kzpmx::RigidIndex] = indexWidthFor(m_rigidCount);
}

void KZExportPMX::collectEntries()
{
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    auto addEntry = [this](KZMeshNode *source) {
        KZPmxExportEntry entry;
        entry.source = source;
        m_entries.push_back(std::move(entry));
    };
    // A mesh takes one of three ways: itself, when it has no modifiers or they are not to be
    // frozen; a baked result from bakeThroughModifiers; or the output mesh of its last modifier.
    // The order of entries made here fixes the order of vertices, of triangles within a material
    // and of morph records.
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh || mesh->isDeleted())
            continue;
        if (!mesh->hasModifiers() || !m_freezeMods) {
            if (!m_viewNodesOnly || mesh->isVisible())
                addEntry(mesh);
            continue;
        }
        if (bakeThroughModifiers(mesh))
            continue;
        KZModifierNode *last = mesh->modifierStack().last().modifier;
        if (!last || last->isDeleted())
            continue;
        if (auto *deform = qobject_cast<KZModBoneDeformNode *>(last))
            copyBoneDeformWeights(nullptr, deform);
        KZMeshNode *output = last->outputMesh();
        const KZMeshNode *source = last->sourceMesh();
        // The source mesh has to be visible whether or not the export is limited to visible nodes;
        // the visibility of the output mesh counts only when it is.
        if (output && source && source->isVisible() && (!m_viewNodesOnly || output->isVisible()))
            addEntry(output);
    }
    for (KZPrimitiveNode *primitive : project->treePrimitives()) {
        if (!primitive || primitive->isDeleted() || (m_viewNodesOnly && !primitive->isVisible()))
            continue;
        if (KZMeshNode *result = primitive->outputMesh()) {
            result->setName(primitive->name());
            addEntry(result);
        }
    }
}

// A mesh with morphs, or a skinned one whose chain is more than a bone deform, exported through its
// chain: the chain runs on copies (once per morph), the skin carried down it, and the baked result
// becomes an entry of its own. False when the ordinary freeze is to be used.
bool KZExportPMX::bakeThroughModifiers(KZMeshNode *mesh)
{
    // False sends the caller on to the ordinary result of the last modifier, so it means "not
    // handled here" and not a failure.
    if (m_viewNodesOnly && !mesh->isVisible())
        return false;
    const bool morphs = mesh->findTag(N_TAGMORPH) && !mesh->findTag(N_TAGMORPH)->isDeleted();
    const KZTagBoneWeight *skin = pmxExportWeightTag(mesh);
    const QList<KZModifierStackEntry> stack = mesh->modifierStack();
    // A lone bone deform needs no baking for its skin, because collectEntries has a path of its
    // own for a chain that ends in one. With morphs the chain is baked all the same, since the
    // morphs have to go through it.
    const bool deformAlone = stack.size() == 1 && qobject_cast<KZModBoneDeformNode *>(stack.first().modifier);
    if (!morphs && (!skin || skin->entryCount() == 0 || deformAlone))
        return false;
    KZMergeMap map;
    QVector<KZDroppedMorph> dropped;
    // The baked mesh belongs to this function from here on and passes to the entry below. Its
    // entry has a copy and no source, and this tells makeWorkingCopies later that the mesh was not
    // freshly cloned.
    std::unique_ptr<KZMeshNode> baked(bakeModifierChain(map, mesh, &dropped));
    if (!baked)
        return false;
    for (const KZDroppedMorph &morph : qAsConst(dropped)) {
        if (morph.restSlots != morph.morphSlots)
            qDebug() << "Export Failed." << morph.name << "mod_mesh->getVertexCount() != pre_vert_list.size()"
                     << morph.morphSlots << morph.restSlots;
        else
            qDebug() << "Export Failed." << morph.name;
    }
    // Left-out morphs and lost skins do not stop the export. They are gathered here and reported
    // by exportFile once the file has been written.
    m_leftOutMorphs += dropped.size();
    if (bakeLostSkin(mesh, baked.get()))
        m_lostSkins << mesh->name();
    KZPmxExportEntry entry;
    entry.copy = std::move(baked);
    m_entries.push_back(std::move(entry));
    return true;
}

void KZExportPMX::makeWorkingCopies()
{
    std::vector<KZPmxExportEntry> kept;
    kept.reserve(m_entries.size());
    for (KZPmxExportEntry &entry : m_entries) {
        // Meshes without an exportable face go first, so that no time is spent copying them. Kept
        // entries are moved in order, together with the baked meshes they own.
        const KZMeshNode *mesh = entry.mesh();
        if (mesh && pmxExportHasFace(mesh, m_skipHiddenFaces))
            kept.push_back(std::move(entry));
    }
    m_entries.swap(kept);
    for (KZPmxExportEntry &entry : m_entries) {
        // An entry ends in one of three states: the scene's mesh with a flat skin or none, the
        // scene's mesh with a side tag, or a mesh of its own. flatSkinOf and weightTag tell these
        // apart again when the deforms are written.
        if (!entry.copy && pmxExportReadsSource(entry.source)) {
            // The copy's skin, flat when it has no SDEF, else as a side tag rebuilt on the source,
            // which it reads but never joins.
            const KZTagBoneWeight *weights = pmxExportWeightTag(entry.source);
            if (weights && pmxExportFlatSkin(*entry.source, *weights, entry))
                continue;
            if (weights) {
                // The side tag has the scene's mesh as its owner just for the time of the rebuild.
                // Clearing the owner afterwards keeps it from staying tied to a mesh that it must
                // not join; from then on it belongs to the entry alone.
                entry.weights = weights->detachedCopy(entry.source);
                entry.weights->setOwner(entry.source);
                entry.weights->onMeshChanged(0xffff);
                entry.weights->setOwner(nullptr);
            }
            continue;
        }
        // A fresh copy's own full update has just computed its normals and edges.
        const bool fresh = !entry.copy;
        // A missing copy means that the source was refused above and is cloned now. An entry that
        // came with a copy is a baked mesh, whose normals and edges have not been brought up to
        // date yet.
        if (fresh)
            entry.copy = entry.source->clone();
        KZMeshNode *copy = entry.copy.get();
        if (!fresh)
            copy->updateNormals(KZMeshNode::DirtyAll);
        // A copy with no empty slot, faceless vertex or broken face is already compact: renumbering
        // it would change nothing and costs seconds on a large mesh.
        const bool compacted = copy->needsCompaction();
        if (compacted)
            copy->compact();
        // Compacting renumbers vertices, which makes the edges computed before it out of date.
        // They are rebuilt for that reason, or for a baked mesh; a fresh clone that needed no
        // compacting keeps what it has.
        if (!fresh || compacted)
            copy->rebuildEdges();
        // The pending change is flushed before the weight records are rebuilt, so that these are
        // made last, on the final vertex numbers.
        copy->flushPendingChange();
        if (KZTagBoneWeight *weights = pmxExportWeightTag(copy))
            weights->onMeshChanged(0xffff);
    }
}

const KZPmxExportEntry *KZExportPMX::flatSkinOf(const KZMeshNode *mesh) const
{
    // A walk over all entries, cheap for a few lookups but not for one per vertex; writeVertices
    // therefore asks once per run of vertices from the same mesh.
    for (const KZPmxExportEntry &entry : m_entries) {
        if (!entry.skinStart.empty() && entry.mesh() == mesh)
            return &entry;
    }
    return nullptr;
}

KZTagBoneWeight *KZExportPMX::weightTag(const KZMeshNode *mesh) const
{
    // A side tag has precedence over the mesh's own. Such an entry reads the scene's mesh
    // directly, and the tag there may still have a skin change pending, which is why its records
    // were rebuilt aside.
    for (const KZPmxExportEntry &entry : m_entries) {
        if (entry.weights && entry.mesh() == mesh)
            return entry.weights.get();
    }
    return pmxExportWeightTag(mesh);
}

// --- Mesh data -----------------------------------------------------------------------------------

// The corners of each half of a face, reversing the mesh's winding: (a, c, b), and for a quad also
// (c, a, d).
static const int kPmxExportCorners[2][3] = {{0, 2, 1}, {2, 0, 3}};

void KZExportPMX::buildMeshData(KZPmxExportEntry &entry) const
{
    // The vector local maps a vertex slot to its place in entry.vertices, with -1 for an empty
    // slot. Vertex slots 0, 1 and 3 filled and 2 empty give {0, 1, -1, 2}.
    KZMeshNode *mesh = entry.mesh();
    const KZProject *project = KZProject::instance();
    const QVector<KZVertex *> &vertexSlots = mesh->vertices();
    const QVector<KZFace *> &faceSlots = mesh->faces();
    std::vector<qint32> local(size_t(vertexSlots.size()), -1);
    // The large lists are faulted in at once rather than page by page as they fill; the vertices
    // with room for the copies that seams and hard edges add.
    entry.vertices.clear();
    // Room for one eighth more than the slots, plus 16: a mesh of 8000 slots reserves 9016. This
    // is a reservation and no limit; a mesh with more splits than that still grows the list in
    // splitVertices.
    kzmemory::reservePopulated(entry.vertices, size_t(vertexSlots.size()) + size_t(vertexSlots.size()) / 8 + 16);
    for (int i = 0; i < vertexSlots.size(); ++i) {
        const KZVertex *slot = vertexSlots.at(i);
        if (!slot)
            continue;
        local[size_t(i)] = qint32(entry.vertices.size());
        KZPmxExportVertex vertex;
        vertex.position = slot->position;
        // The slot number stays with the vertex through dropping, splitting and combining. Weight
        // records and morph offsets are keyed by it, so it must name a slot of this same mesh and
        // not a place in the export list.
        vertex.source = i;
        vertex.mesh = mesh;
        entry.vertices.push_back(vertex);
    }
    entry.faces.clear();
    // A triangle counts as one and a quad as two, so 10 triangles and 5 quads reserve 20. Faces
    // skipped below are counted too, which makes this an upper bound.
    size_t triangles = 0;
    for (const KZFace *face : faceSlots) {
        if (face && face->cornerCount >= 3 && face->cornerCount <= 4)
            triangles += size_t(face->cornerCount - 2);
    }
    kzmemory::reservePopulated(entry.faces, triangles);
    // Whether a shader index names a material, looked up once per index.
    std::vector<qint8> shaderKnown;
    for (int f = 0; f < faceSlots.size(); ++f) {
        const KZFace *face = faceSlots.at(f);
        if (!face || face->cornerCount < 3 || face->cornerCount > 4)
            continue;
        if (m_skipHiddenFaces && (face->flags & KZFace::Hidden))
            continue;
        // A face is left out as a whole when one corner lies outside the slot list or names an
        // empty slot, since such a corner has no exported vertex to refer to.
        bool live = true;
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            live = live && v >= 0 && v < vertexSlots.size() && local[size_t(v)] >= 0;
        }
        if (!live)
            continue;
        // An index naming no material counts as none.
        int shader = -1;
        // The cache holds -1 for not looked up, 0 for no material and 1 for a material, and grows
        // to the highest index met. Without a project every face falls under -1, "no shader".
        if (face->shaderIndex >= 0 && project) {
            const size_t at = size_t(face->shaderIndex);
            if (at >= shaderKnown.size())
                shaderKnown.resize(at + 1, -1);
            if (shaderKnown[at] < 0)
                shaderKnown[at] = project->shader(face->shaderIndex) ? 1 : 0;
            if (shaderKnown[at])
                shader = face->shaderIndex;
        }
        // A face of n corners gives n - 2 triangles: vertices 10, 11, 12, 13 become (10, 12, 11)
        // and (12, 10, 13). The face and the half are kept so that splitVertices can find the same
        // corners again and read their UVs and normals.
        for (int t = 0; t < face->cornerCount - 2; ++t) {
            KZPmxExportTriangle triangle;
            triangle.material = shader;
            triangle.face = f;
            triangle.half = t;
            for (int k = 0; k < 3; ++k)
                triangle.vertices[k] = local[size_t(face->vertexIndices[kPmxExportCorners[t][k]])];
            entry.faces.push_back(triangle);
        }
    }
}

void KZExportPMX::dropLooseVertices(KZPmxExportEntry &entry) const
{
    // The array serves twice: first -1 marks an unused vertex and 0 a used one, then the zeros are
    // replaced by new numbers. Of five vertices with 0, 2 and 4 in use, these become 0, 1 and 2
    // and the list is cut to three.
    std::vector<qint32> renumber(entry.vertices.size(), -1);
    for (const KZPmxExportTriangle &face : entry.faces) {
        for (int k = 0; k < 3; ++k)
            renumber[size_t(face.vertices[k])] = 0;
    }
    // Kept vertices move down in place, keeping their order.
    qint32 next = 0;
    for (size_t v = 0; v < entry.vertices.size(); ++v) {
        if (renumber[v] < 0)
            continue;
        renumber[v] = next;
        // The target place is never beyond v, so the move overwrites no vertex that has still to
        // be read.
        entry.vertices[size_t(next++)] = entry.vertices[v];
    }
    entry.vertices.resize(size_t(next));
    for (KZPmxExportTriangle &face : entry.faces) {
        for (int k = 0; k < 3; ++k)
            face.vertices[k] = renumber[size_t(face.vertices[k])];
    }
}

void KZExportPMX::splitVertices(KZPmxExportEntry &entry, int pass) const
{
    // Both arrays cover the vertices present when the pass begins. That is enough: a corner is
    // visited once per pass and still holds its old number then, so vertices added during the pass
    // are not looked up in them.
    const size_t count = entry.vertices.size();
    std::vector<char> used(count, 0);
    // Just the latest copy of a vertex is remembered. Corners with the values A, B, C, B on one
    // vertex keep A in place, add a copy for B and one for C, and then a third for the second B,
    // because the copy at hand holds C.
    std::vector<qint32> duplicate(count, -1);
    const KZFace *const *faceSlots = entry.mesh()->faces().constData();
    for (KZPmxExportTriangle &face : entry.faces) {
        const KZFace *source = faceSlots[face.face];
        const int *corners = kPmxExportCorners[face.half];
        for (int k = 0; k < 3; ++k) {
            const qint32 v = face.vertices[k];
            const zvm::Vector2 &uv = source->uvs[corners[k]];
            const zvm::Vector3 &normal = source->normals[corners[k]];
            qint32 chosen = v;
            // The first corner to reach a vertex in a pass takes it without a comparison, as its
            // stored values may come from an earlier pass. From the second corner on, the value of
            // this pass has to match.
            if (used[size_t(v)] && !pmxExportSameValue(entry.vertices[size_t(v)], uv, normal, face.material, pass)) {
                const qint32 copy = duplicate[size_t(v)];
                if (copy >= 0 && pmxExportSameValue(entry.vertices[size_t(copy)], uv, normal, face.material, pass)) {
                    chosen = copy;
                } else {
                    // A copy takes over position, mesh and source slot, so it gets the same bone
                    // weights and morph offsets as the vertex it was split from. Its UV, normal
                    // and material are filled in below.
                    KZPmxExportVertex added;
                    added.position = entry.vertices[size_t(v)].position;
                    added.mesh = entry.vertices[size_t(v)].mesh;
                    added.source = entry.vertices[size_t(v)].source;
                    chosen = qint32(entry.vertices.size());
                    entry.vertices.push_back(added);
                }
                duplicate[size_t(v)] = chosen;
                face.vertices[k] = chosen;
            } else {
                used[size_t(v)] = 1;
            }
            // The reference is taken after the push_back, which may move the whole vector. All
            // three values are stored, also those this pass does not compare: a later pass clears
            // used, and the first corner there writes them anew.
            KZPmxExportVertex &taken = entry.vertices[size_t(chosen)];
            taken.uv = uv;
            taken.normal = normal;
            taken.material = face.material;
        }
    }
}

// --- Materials and textures ----------------------------------------------------------------------

void KZExportPMX::collectMaterials()
{
    m_materials.clear();
    m_materialOf.clear();
    const KZProject *project = KZProject::instance();
    // Used shader indices, flagged at index + 1 (-1 for faces without a shader).
    std::vector<char> usedFlags;
    for (const KZPmxExportEntry &entry : m_entries) {
        for (const KZPmxExportTriangle &face : entry.faces) {
            const size_t at = size_t(face.material + 1);
            if (at >= usedFlags.size())
                usedFlags.resize(at + 1, 0);
            usedFlags[at] = 1;
        }
    }
    auto used = [&usedFlags](int shader) { return size_t(shader + 1) < usedFlags.size() && usedFlags[size_t(shader + 1)]; };
    QList<int> candidates;
    // Faces without a shader get a material of their own, placed before the others as material 0,
    // and only when there are such faces.
    if (used(-1))
        candidates.append(-1);
    if (project) {
        // In material panel order; without the panel, in the project's material order.
        QList<KZNode *> order;
        if (const KZTilePanel *panel = KZTilePanel::shaderPanel())
            order = panel->tileOrder();
        else
            for (int s = 0; s < project->shaderCount(); ++s)
                order.append(project->shader(s));
        for (KZNode *node : qAsConst(order)) {
            // Nodes of another type get no material number. combineMeshes leaves out triangles
            // whose shader has none.
            if (!node || node->nodeType() != N_BASICSHADER)
                continue;
            const int index = project->shaderIndex(node);
            if (index < project->shaderCount() && !candidates.contains(index))
                candidates.append(index);
        }
    }
    // A material's place in this list is its number in the file. With the panel order 2, 0, 1 and
    // faces on shaders 0 and 2, the list is {2, 0} and m_materialOf maps 2 to 0 and 0 to 1.
    for (int shader : qAsConst(candidates)) {
        if (!used(shader))
            continue;
        m_materialOf.insert(shader, m_materials.size());
        m_materials.append(shader);
    }
}

void KZExportPMX::collectTextures()
{
    m_textures.clear();
    m_textureOf.clear();
    const KZProject *project = KZProject::instance();
    if (!project)
        return;
    for (int shader : qAsConst(m_materials)) {
        const auto *basic = qobject_cast<const KZBasicShaderNode *>(project->shader(shader));
        if (!basic)
            continue;
        // A texture gets its number at its first use, in the order toon, sphere, diffuse within a
        // material, and a texture shared by several materials is listed once. An index naming no
        // texture is not listed, and writeMaterials then writes -1 for it.
        for (int texture : {basic->toonTexture, basic->sphereTexture, basic->diffuseTexture}) {
            if (texture >= 0 && project->texture(texture) && !m_textureOf.contains(texture)) {
                m_textureOf.insert(texture, m_textures.size());
                m_textures.append(texture);
            }
        }
    }
}

void KZExportPMX::combineMeshes()
{
    m_vertices.clear();
    m_triangles.clear();
    m_materialTriangles.clear();
    size_t vertexTotal = 0;
    size_t faceTotal = 0;
    for (const KZPmxExportEntry &entry : m_entries) {
        vertexTotal += entry.vertices.size();
        faceTotal += entry.faces.size();
    }
    // Each entry's vertices follow the previous entries', so a local index maps by its offset.
    kzmemory::reservePopulated(m_vertices, vertexTotal);
    for (const KZPmxExportEntry &entry : m_entries)
        m_vertices.insert(m_vertices.end(), entry.vertices.begin(), entry.vertices.end());
    // The material of each shader index (at index + 1), -1 for none.
    int highest = -1;
    for (auto it = m_materialOf.constBegin(); it != m_materialOf.constEnd(); ++it)
        highest = std::max(highest, it.key());
    // Two more than the highest shader index: one place for index 0 and one for the shift that
    // puts "no shader" at 0. The keys -1 and 3 give five places; with no materials there is one,
    // holding -1.
    std::vector<qint32> materialOfShader(size_t(highest + 2), -1);
    for (auto it = m_materialOf.constBegin(); it != m_materialOf.constEnd(); ++it) {
        if (it.key() >= -1)
            materialOfShader[size_t(it.key() + 1)] = it.value();
    }
    auto materialOf = [&materialOfShader](qint32 shader) {
        const size_t at = size_t(shader + 1);
        return at < materialOfShader.size() ? materialOfShader[at] : -1;
    };
    // The triangles are grouped by material in one counting pass, in face order within a material.
    std::vector<int> counts(size_t(m_materials.size()), 0);
    for (const KZPmxExportEntry &entry : m_entries) {
        for (const KZPmxExportTriangle &face : entry.faces) {
            const qint32 material = materialOf(face.material);
            if (material >= 0)
                ++counts[size_t(material)];
        }
    }
    // start holds the first triangle place of each material: counts of 2, 1 and 3 give 0, 2 and 3
    // with a total of 6. The same counts are kept in m_materialTriangles, because the file stores
    // how much of the face list each material takes and no start.
    std::vector<int> start(counts.size(), 0);
    int total = 0;
    for (size_t m = 0; m < counts.size(); ++m) {
        start[m] = total;
        total += counts[m];
        m_materialTriangles.append(counts[m]);
    }
    m_triangles.reserve(total * 3);
    kzmemory::populate(m_triangles.data(), size_t(total) * 3 * sizeof(qint32));
    m_triangles.resize(total * 3);
    qint32 *triangles = m_triangles.data();
    qint32 offset = 0;
    for (const KZPmxExportEntry &entry : m_entries) {
        for (const KZPmxExportTriangle &face : entry.faces) {
            const qint32 material = materialOf(face.material);
            if (material < 0)
                continue;
            // Taking a place moves the material's start on by one, so after this loop start no
            // longer marks the beginnings. The triangles of a material keep the order of entries
            // and faces.
            qint32 *corners = triangles + 3 * start[size_t(material)]++;
            for (int k = 0; k < 3; ++k)
                corners[k] = offset + face.vertices[k];
        }
        // The offset grows by all vertices of the entry, also when some of its triangles were left
        // out, because m_vertices received all of them.
        offset += qint32(entry.vertices.size());
    }
    qDebug() << "vert count:" << m_vertices.size();
    qDebug() << "face count:" << m_triangles.size() / 3;
}

QString KZExportPMX::texturePath(int texture, const QString &pmxFolder)
{
    const KZProject *project = KZProject::instance();
    const KZTextureNode *node = project ? project->texture(texture) : nullptr;
    if (!node)
        return nonEmptyText(QString());
    // The image set is made at the first texture that needs it, so exportFile finds null when
    // there is nothing to write beside the model. Its base name is the file name without the last
    // suffix: "a.b.pmx" gives "a.b".
    if (node->nodeType() != N_FILETEXTURE) {
        // An image held in the document (embedded, procedural) goes beside the PMX.
        if (!m_images)
            m_images = std::make_unique<KZExportImages>(pmxFolder, QFileInfo(m_path).completeBaseName());
        const QString name = m_images->add(node);
        // The name returned by the set is relative to the PMX folder already, so it needs a folder
        // in front only when full paths are asked for. An empty name stays empty.
        if (name.isEmpty() || m_relativePaths)
            return nonEmptyText(name);
        return QDir(pmxFolder).absoluteFilePath(name);
    }
    // The texture item's file name counts when there is an item, even an empty one; the node's own
    // name is read only without one.
    const KZTextureItem *tile = node->textureItem();
    QString stored = tile ? tile->fileName() : QString();
    if (!tile)
        if (const auto *file = qobject_cast<const KZFileTextureNode *>(node))
            stored = file->fileName();
    const QString absolute = pmxExportAbsolutePath(stored);
    QString written = absolute;
    if (m_relativePaths && !absolute.isEmpty())
        written = QDir(pmxFolder).relativeFilePath(absolute);
    if (!m_psdToPng)
        return nonEmptyText(written);
    // Two paths are tracked: target says where the PNG is saved, pngWritten what the model names.
    // For /docs/maps/skin.psd and a model in /docs/out with relative paths these are
    // /docs/maps/skin.png and ../maps/skin.png.
    const QString target = pmxExportPngPath(absolute);
    if (target.isEmpty())
        return nonEmptyText(written);
    const QString pngWritten = pmxExportPngPath(written);
    // An existing PNG is replaced only with consent, given in advance or through the question.
    // Without a question function to call, the answer counts as no.
    if (QFileInfo::exists(target) && !m_dontConfirmOverwrite) {
        if (!m_overwriteQuestion || !m_overwriteQuestion(target))
            return pngWritten;  // the file there stays and is the one named
    }
    // The image already loaded by the texture item is preferred, which saves decoding the file
    // again.
    QImage image = tile ? tile->image() : QImage();
    if (image.isNull())
        image = kzimage::readFile(absolute).image;
    // A failed conversion does not fail the export: the user gets a message and the model names
    // the original image instead of a PNG that is not there.
    if (image.isNull() || !image.save(target, "PNG")) {
        if (KZSolution *solution = KZSolution::instance())
            solution->message(tr("%1 could not be saved as PNG.").arg(QFileInfo(target).fileName()), 1);
        return nonEmptyText(written);
    }
    return pngWritten;
}

// --- Sections -------------------------------------------------------------------------------------

void KZExportPMX::writeHeader(KZPmxWriter &out) const
{
    const KZProject *project = KZProject::instance();
    static const KZPmxHeader header;
    for (char c : header.signature.left(4))
        out.u8(quint8(c));
    out.f32(2.0f);
    // The number of setting bytes that follow: text encoding, additional UVs and the six index
    // widths, 1 + 1 + 6 = 8.
    out.u8(8);
    out.u8(0);  // UTF-16LE
    out.u8(0);  // no additional UVs
    // The widths go out in the order of IndexKind, so that order has to be the one the format
    // lists them in: vertex, texture, material, bone, morph, rigid body.
    for (int width : m_widths)
        out.u8(quint8(width));
    out.writeText(nonEmptyText(project ? project->modelName() : QString()));
    out.writeText(nonEmptyText(project ? project->modelNameEnglish() : QString()));
    out.writeText(commentText(project ? project->comment() : QString()));
    out.writeText(commentText(project ? project->commentEnglish() : QString()));
}

namespace {

// Little-endian values written at a cursor into room made beforehand: the bulk sections are
// written this way rather than appended value by value.
class PmxExportCursor
{
public:
    // No bounds are checked here. The caller has to resize the byte array for the largest possible
    // output first, and must make a new cursor after each later resize, because that may move the
    // memory.
    explicit PmxExportCursor(char *at) : m_at(at) {}
    char *at() const { return m_at; }
    void u8(quint8 value) { *m_at++ = char(value); }
    void u16(quint16 value)
    {
        qToLittleEndian(value, m_at);
        m_at += 2;
    }
    void i32(qint32 value)
    {
        qToLittleEndian(value, m_at);
        m_at += 4;
    }
    void f32(float value)
    {
        quint32 bits;
        // The bits are copied as they are and then ordered as an integer, so each float, NaN
        // included, reaches the file unchanged in value.
        std::memcpy(&bits, &value, sizeof bits);
        qToLittleEndian(bits, m_at);
        m_at += 4;
    }
    void vec2(const zvm::Vector2 &v)
    {
        f32(v.x);
        f32(v.y);
    }
    void vec3(const zvm::Vector3 &v)
    {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    void writeIndex(int width, qint32 value) { kzPmxWriteIndex(*this, width, value); }

private:
    char *m_at;
};

// The most bytes one vertex record takes: position, normal, UV, the deform type, the larger of
// BDEF4 and SDEF, and the edge scale.
int pmxExportMostVertexBytes(int boneWidth)
{
    // The 32 bytes are 12 for the position, 12 for the normal and 8 for the UV. With 2-byte bone
    // indices the deform takes the larger of 24 and 44, so a record is at most 32 + 1 + 44 + 4 =
    // 81 bytes. A new deform type or field must be added here, or the cursor would write past the
    // block.
    return 32 + 1 + std::max(4 * boneWidth + 16, 2 * boneWidth + 4 + 36) + 4;
}

// The bone-weight record of a vertex slot, or null.
const KZVertexWeight *pmxExportWeightRecord(KZTagBoneWeight *tag, qint32 source)
{
    if (!tag)
        return nullptr;
    const KZVertexWeight *candidate = tag->vertexWeights(source);
    // A record counts only when it carries the slot it was asked for; otherwise the vertex is
    // treated as having no weights.
    return candidate && candidate->index == source ? candidate : nullptr;
}

// A vertex's skin as the deform writer reads it: from a tag's record or from a flat skin.
struct PmxExportSkinView
{
    // The pointers are borrowed from the tag's record or from the entry's arrays, so a view is
    // good only while these stay unchanged. No bones means no skin.
    int bones = 0;
    KZBone *const *boneList = nullptr;
    const float *weightList = nullptr;
    const KZVertexWeight *record = nullptr;  // with the SDEF values; null for a flat skin
};

PmxExportSkinView pmxExportSkin(const KZVertexWeight *record)
{
    PmxExportSkinView skin;
    if (record) {
        // The shorter of the two lists sets the count, so that a bone without a weight, or a
        // weight without a bone, is not read.
        skin.bones = std::min(record->bones.size(), record->weights.size());
        skin.boneList = record->bones.constData();
        skin.weightList = record->weights.constData();
        skin.record = record;
    }
    return skin;
}

PmxExportSkinView pmxExportSkin(const KZPmxExportEntry &entry, qint32 source)
{
    PmxExportSkinView skin;
    if (source < 0 || size_t(source) >= entry.skinStart.size())
        return skin;
    const qint32 first = entry.skinStart[size_t(source)];
    // The length comes from skinEnd, because the room up to the next start may contain unused
    // places left by repeated bones.
    skin.bones = entry.skinEnd[size_t(source)] - first;
    skin.boneList = entry.skinBones.data() + first;
    skin.weightList = entry.skinWeights.data() + first;
    return skin;
}

// The deform type and data of a vertex with this record (null: none); number gives a bone's
// export number, firstBone is what "bone 0" is written as.
template <class Out, class Number>
void pmxExportWriteDeform(Out &out, int width, const PmxExportSkinView &skin, qint32 firstBone, float scale,
                          Number &&number)
{
    const int bones = skin.bones;
    KZBone *const *boneList = skin.boneList;
    const float *weightList = skin.weightList;
    const KZVertexWeight *record = skin.record;
    // SDEF is defined for two bones, so a marked vertex with fewer falls through to the plain
    // types below. A flat skin has no record and so does not come this way.
    if (record && record->sdef && bones >= 2) {
        out.u8(3);
        out.writeIndex(width, number(boneList[0]));
        out.writeIndex(width, number(boneList[1]));
        out.f32(weightList[0]);
        out.vec3(record->c * scale);
        out.vec3(record->r1 * scale);
        out.vec3(record->r0 * scale);
        return;
    }
    // The number of bones picks the type. One bone needs no weight in the file, since it counts in
    // full, and for two only the first is stored, the second being 1 minus it. A vertex without
    // bones hangs on bone 0, or on -1 when no bones are exported.
    switch (bones) {
    case 0:
        out.u8(0);
        out.writeIndex(width, firstBone);
        break;
    case 1:
        out.u8(0);
        out.writeIndex(width, number(boneList[0]));
        break;
    case 2:
        out.u8(1);
        out.writeIndex(width, number(boneList[0]));
        out.writeIndex(width, number(boneList[1]));
        out.f32(weightList[0]);
        break;
    default: {
        out.u8(2);
        for (int i = 0; i < 3; ++i)
            out.writeIndex(width, number(boneList[i]));
        // Three bones fill the fourth place with bone 0 at weight 0. From four on, the fourth
        // takes what the first three leave and further bones are dropped: 0.4, 0.3, 0.2, 0.05,
        // 0.05 is written with 0.1 as its last weight.
        out.writeIndex(width, bones == 3 ? firstBone : number(boneList[3]));
        const float w0 = weightList[0];
        const float w1 = weightList[1];
        const float w2 = weightList[2];
        out.f32(w0);
        out.f32(w1);
        out.f32(w2);
        out.f32(bones == 3 ? 0.0f : 1.0f - (w0 + w1 + w2));
        break;
    }
    }
}

// A bone's export number through a small cache in front of the numbering: neighbouring vertices
// mostly name the same few bones.
class PmxExportBoneNumbers
{
public:
    // Keeps a reference to the numbering, which therefore has to outlive this object and must not
    // change while it is in use: a cached number is not checked again.
    explicit PmxExportBoneNumbers(const QHash<const KZBone *, qint32> &numbering) : m_numbering(numbering) {}
    qint32 operator()(const KZBone *bone)
    {
        // One possible place per bone, taken from its address. The low four bits are dropped
        // because allocated objects are aligned and those bits hardly differ. Two bones on the
        // same place push each other out, which costs a lookup but gives the same number.
        const size_t slot = (quintptr(bone) >> 4) % kSlots;
        // The filled flag is needed because an untouched place holds a null bone and the number 0:
        // without it a null bone would be given bone 0 instead of -1.
        if (m_filled[slot] && m_bones[slot] == bone)
            return m_numbers[slot];
        const qint32 number = m_numbering.value(bone, -1);
        m_filled[slot] = true;
        m_bones[slot] = bone;
        m_numbers[slot] = number;
        return number;
    }

private:
    static constexpr size_t kSlots = 64;
    const QHash<const KZBone *, qint32> &m_numbering;
    bool m_filled[kSlots] = {};
    const KZBone *m_bones[kSlots] = {};
    qint32 m_numbers[kSlots] = {};
};

} // namespace

void KZExportPMX::writeDeform(KZPmxWriter &out, int vertex, const QHash<const KZBone *, qint32> &numbering) const
{
    // Writes one vertex's deform through the ordinary writer and a numbering given by the caller.
    // It shares the choice of type with writeVertices, so both give the same bytes, but it looks
    // up the skin anew on each call.
    const KZPmxExportVertex &v = m_vertices.at(size_t(vertex));
    const KZPmxExportEntry *flat = flatSkinOf(v.mesh);
    pmxExportWriteDeform(out, m_widths[kzpmx::BoneIndex],
                         flat ? pmxExportSkin(*flat, v.source)
                              : pmxExportSkin(pmxExportWeightRecord(weightTag(v.mesh), v.source)),
                         numbering.isEmpty() ? -1 : 0, m_scale,
                         [&numbering](const KZBone *bone) { return numbering.value(bone, -1); });
}

void KZExportPMX::writeVertices(QByteArray &bytes) const
{
    const int boneWidth = m_widths[kzpmx::BoneIndex];
    const qint32 firstBone = m_boneNumbers.isEmpty() ? -1 : 0;
    PmxExportBoneNumbers number(m_boneNumbers);
    // The vertices of one mesh are neighbours: its weight tag is looked up once per run of them.
    const KZMeshNode *tagMesh = nullptr;
    KZTagBoneWeight *tag = nullptr;
    const KZPmxExportEntry *flat = nullptr;
    // Tells "nothing looked up yet" from a first vertex whose mesh pointer equals the initial
    // null.
    bool tagKnown = false;
    // Written in blocks, each given room for its largest records and cut to what it took.
    constexpr size_t kBlock = 4096;
    const int most = pmxExportMostVertexBytes(boneWidth);
    int at = bytes.size();
    bytes.resize(at + 4);
    PmxExportCursor(bytes.data() + at).i32(qint32(m_vertices.size()));
    at += 4;
    for (size_t first = 0; first < m_vertices.size(); first += kBlock) {
        const size_t last = std::min(m_vertices.size(), first + kBlock);
        // 5000 vertices are written as blocks of 4096 and 904. With 2-byte bone indices the first
        // block gets 4096 * 81 = 331776 bytes and is then cut back to what its records took, so
        // the spare room does not add up over a large model.
        bytes.resize(at + int(last - first) * most);
        PmxExportCursor out(bytes.data() + at);
        for (size_t i = first; i < last; ++i) {
            const KZPmxExportVertex &v = m_vertices[i];
            out.vec3(v.position * m_scale);
            out.vec3(v.normal);
            out.vec2(v.uv);
            if (!tagKnown || v.mesh != tagMesh) {
                tagMesh = v.mesh;
                flat = flatSkinOf(v.mesh);
                tag = flat ? nullptr : weightTag(v.mesh);
                tagKnown = true;
            }
            pmxExportWriteDeform(out, boneWidth,
                                 flat ? pmxExportSkin(*flat, v.source) : pmxExportSkin(pmxExportWeightRecord(tag, v.source)),
                                 firstBone, m_scale, number);
            out.f32(1.0f);  // edge scale
        }
        // The cursor's position minus the start of the array is the new length. It has to be read
        // before the resize, which may move the data.
        at = int(out.at() - bytes.constData());
        bytes.resize(at);
    }
}

void KZExportPMX::writeFaces(QByteArray &bytes) const
{
    const int width = m_widths[kzpmx::VertexIndex];
    const int count = m_triangles.size();
    const int at = bytes.size();
    // Four bytes for the count and one index per corner. The count is in indices and not in
    // triangles: two triangles are written as 6.
    bytes.resize(at + 4 + count * width);
    PmxExportCursor out(bytes.data() + at);
    out.i32(count);
    const qint32 *corners = m_triangles.constData();
    switch (width) {
    case 1:
        for (int i = 0; i < count; ++i)
            out.u8(quint8(corners[i]));
        break;
    case 2:
        for (int i = 0; i < count; ++i)
            out.u16(quint16(corners[i]));
        break;
    default:
        // The widest case is converted in one call, directly behind the count, where the cursor
        // stands. The cursor itself does not move on, and nothing is written through it
        // afterwards.
        qToLittleEndian<qint32>(corners, count, out.at());
        break;
    }
}

void KZExportPMX::writeTextures(KZPmxWriter &out)
{
    // This step can do more than write text: texturePath may collect embedded images, ask about
    // overwriting and save PNG files. The order of m_textures has to be kept, because the
    // materials refer to these places.
    const QString folder = QFileInfo(m_path).absolutePath();
    out.i32(m_textures.size());
    m_texturePaths.clear();
    for (int texture : qAsConst(m_textures)) {
        const QString path = texturePath(texture, folder);
        m_texturePaths.append(path);
        out.writeText(path);
    }
}

void KZExportPMX::writeMaterials(KZPmxWriter &out) const
{
    const int width = m_widths[kzpmx::TextureIndex];
    const KZProject *project = KZProject::instance();
    // Stands in for a material that has no basic shader behind it, such as the one for faces
    // without a shader, so that it gets ordinary default colours.
    const KZBasicShaderNode defaults;
    out.i32(m_materials.size());
    for (int m = 0; m < m_materials.size(); ++m) {
        const KZShaderNode *shader = project ? project->shader(m_materials.at(m)) : nullptr;
        const auto *basic = qobject_cast<const KZBasicShaderNode *>(shader);
        const KZBasicShaderNode &s = basic ? *basic : defaults;
        const QString name = nonEmptyText(shader ? shader->name() : QString());
        out.writeText(name);
        out.writeText(name);
        const float diffuse[4] = {float(s.diffuse.redF()), float(s.diffuse.greenF()), float(s.diffuse.blueF()),
                                  float(s.diffuse.alphaF())};
        out.floats(diffuse, 4);
        const float specular[3] = {float(s.specular.redF()), float(s.specular.greenF()), float(s.specular.blueF())};
        out.floats(specular, 3);
        out.f32(float(s.shininess));
        const float ambient[3] = {float(s.ambient.redF()), float(s.ambient.greenF()), float(s.ambient.blueF())};
        out.floats(ambient, 3);
        // The low byte of the shader's options with the edge flag 0x10 added when it has an
        // outline: 0x05 becomes 0x15. The bit is only ever added, so one already set in the
        // options stays without an outline too.
        out.u8(quint8((s.option & 0xff) | (s.outline ? 0x10 : 0)));
        const float edge[4] = {float(s.outlineColor.redF()), float(s.outlineColor.greenF()),
                               float(s.outlineColor.blueF()), float(s.outlineColor.alphaF())};
        out.floats(edge, 4);
        out.f32(s.outlineWidth * m_outlineFactor);
        out.writeIndex(width, m_textureOf.value(s.diffuseTexture, -1));
        out.writeIndex(width, m_textureOf.value(s.sphereTexture, -1));
        // The sphere mode is 1 for multiply and 2 for add. It is written without a sphere texture
        // as well, where the index before it is -1.
        out.u8(s.sphereMul ? 1 : 2);
        // A 0 says that the toon is an index into the texture list; one of the built-in toons
        // would need a 1 here and a single byte after it.
        out.u8(0);
        out.writeIndex(width, m_textureOf.value(s.toonTexture, -1));
        out.writeText(nonEmptyText(QString()));
        // In indices, three per triangle. The materials take consecutive stretches of the face
        // list, so these numbers have to follow the grouping made in combineMeshes.
        out.i32(3 * m_materialTriangles.at(m));
    }
}

QByteArray KZExportPMX::fileBytes()
{
    QByteArray bytes;
    const size_t vertexBytes = m_vertices.size() * size_t(pmxExportMostVertexBytes(m_widths[kzpmx::BoneIndex]));
    // An estimate with 4 bytes per index and 64 KiB for the remaining sections, capped below the
    // largest int because the array's size is one. A low estimate only means that the array grows
    // later.
    bytes.reserve(int(std::min<size_t>(vertexBytes + size_t(m_triangles.size()) * 4 + 65536, 0x7fff0000)));
    kzmemory::populate(bytes.data(), size_t(bytes.capacity()));
    // The writer and the two bulk functions share this array, and each bulk function begins at the
    // array's current end. The calls follow the section order of the format, which has no table of
    // contents, so they cannot change places.
    KZPmxWriter out(bytes);
    writeHeader(out);
    writeVertices(bytes);
    writeFaces(bytes);
    writeTextures(out);
    writeMaterials(out);
    writeBones(out);
    writeMorphs(out);
    writeDisplayFrames(out);
    writeRigidBodies(out);
    writeJoints(out);
    return bytes;
}

bool KZExportPMX::exportFile(const QString &path)
{
    m_path = path;
    m_errorString.clear();
    // Checked before the target is opened, so a project without a skeleton does not touch the
    // disk.
    if (!m_root)
        return kzio::reportFailure(m_errorString, tr("RootBone not found."));
    const QString name = QFileInfo(path).fileName();
    KZCheckedSaveFile file(path);
    // Opened before the work starts, so that a path that cannot be written is reported at once and
    // not after a long preparation.
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug("file open error.");
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(name, file.errorString()));
    }
    qDebug() << "";
    qDebug() << "Export PMX";
    qDebug() << "";
    readNameTable();
    prepare();
    // Clears what an earlier, unfinished export may have left, because texturePath goes on using a
    // set that exists.
    m_images.reset();
    const QByteArray bytes = fileBytes();
    // The images beside the file replace their targets just before the file does.
    const std::unique_ptr<KZExportImages> images = std::move(m_images);
    // The images are committed before the model, which names them. If they fail, the model's write
    // is cancelled and m_errorString already holds the reason; if the model's bytes were not all
    // written, the images are not touched.
    const bool written = file.write(bytes) == bytes.size();
    if (written && images && (!images->write(m_errorString) || !images->commit(m_errorString))) {
        file.cancelWriting();
        return false;
    }
    if (!written || !file.commit())
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(name, file.errorString()));
    QApplication::beep();
    // The notes about left-out parts come after the commit, so they describe a file that exists.
    if (m_leftOutMorphs > 0) {
        if (KZSolution *solution = KZSolution::instance())
            solution->message(tr("%n morph(s) could not be baked through the modifiers and were left out.", nullptr,
                                 m_leftOutMorphs),
                              1);
    }
    if (m_leftOutTargets > 0) {
        if (KZSolution *solution = KZSolution::instance())
            solution->message(tr("%n constraint(s) naming a bone outside the exported skeleton were written "
                                 "without their target.", nullptr, m_leftOutTargets),
                              1);
    }
    if (!m_lostSkins.isEmpty())
        kzio::reportLeftOut({tr("%1: the skin of %2 was left out: a modifier of its chain does not carry bone weights.",
                                nullptr, m_lostSkins.size())
                                 .arg(name, QLatin1Char('"') + m_lostSkins.join(QStringLiteral("\", \"")) + QLatin1Char('"'))},
                            1);
    return true;
}

// --- Morphs ---------------------------------------------------------------------------------------

namespace {

// Sorts (source slot, combined index) pairs listed in ascending combined order: a stable counting
// sort by slot leaves them sorted by slot, then by combined index.
void pmxExportSortBySource(std::vector<std::pair<qint32, qint32>> &list)
{
    qint32 highest = -1;
    // A negative slot cannot index the counting array. The ordinary sort then gives the same
    // order, by slot and then by combined index.
    for (const auto &pair : list) {
        if (pair.first < 0) {
            std::sort(list.begin(), list.end());
            return;
        }
        highest = std::max(highest, pair.first);
    }
    // Counts are kept one place to the right, so the running sum gives each slot's start. The
    // pairs (2,0), (0,1), (2,2) give {0, 1, 0, 2}, then {0, 1, 1, 3}, and come out as (0,1),
    // (2,0), (2,2). An empty list passes through unchanged.
    std::vector<qint32> starts(size_t(highest) + 2, 0);
    for (const auto &pair : list)
        ++starts[size_t(pair.first) + 1];
    for (size_t k = 1; k < starts.size(); ++k)
        starts[k] += starts[k - 1];
    std::vector<std::pair<qint32, qint32>> sorted(list.size());
    for (const auto &pair : list)
        sorted[size_t(starts[size_t(pair.first)]++)] = pair;
    list.swap(sorted);
}

// The live morph tags of a mesh in tag order.
QList<KZTagMorph *> pmxExportMorphTags(const KZMeshNode *mesh)
{
    QList<KZTagMorph *> found;
    if (!mesh)
        return found;
    for (KZTagBase *tag : mesh->tags()) {
        if (tag && !tag->isDeleted() && tag->nodeType() == N_TAGMORPH)
            if (auto *morphs = qobject_cast<KZTagMorph *>(tag))
                found.append(morphs);
    }
    return found;
}

} // namespace

int KZExportPMX::morphIndex(const QString &name) const
{
    // buildMorphs makes one record per name, so the first match is the only one. The result is the
    // morph's number in the file, or -1 for a name that is not exported.
    for (int r = 0; r < m_morphRecords.size(); ++r) {
        if (m_morphRecords.at(r).name == name)
            return r;
    }
    return -1;
}

void KZExportPMX::buildMorphs()
{
    m_morphRecords.clear();
    QHash<QString, int> recordOf;
    for (const KZPmxExportEntry &entry : m_entries) {
        // The mesh the entry's vertices were read from, whose slots the offsets name.
        const KZMeshNode *mesh = entry.mesh();
        for (KZTagMorph *tag : pmxExportMorphTags(mesh)) {
            for (KZMorph *morph : tag->morphs()) {
                if (!morph || morph->isDeleted())
                    continue;
                // Morphs of the same name are joined across tags and meshes: "smile" on a face
                // mesh and on a brow mesh makes one record that moves both. The table keeps
                // positions and not references, since appending a record may move the others.
                auto found = recordOf.constFind(morph->name());
                if (found == recordOf.constEnd()) {
                    found = recordOf.insert(morph->name(), m_morphRecords.size());
                    KZPmxMorphRecord record;
                    record.name = morph->name();
                    m_morphRecords.append(record);
                }
                m_morphRecords[found.value()].morphs.append(morph);
            }
        }
    }
    if (m_morphRecords.isEmpty())
        return;
    qDebug() << "morph count: " << m_morphRecords.size();

    // Where each source vertex of each mesh went: (source slot, combined index) sorted by slot, so
    // a vertex split into several exported vertices gives each of them the offset.
    // The vertices of one mesh are neighbours: its list is looked up once per run of them.
    QHash<const KZMeshNode *, std::vector<std::pair<qint32, qint32>>> placed;
    std::vector<std::pair<qint32, qint32>> *list = nullptr;
    const KZMeshNode *listMesh = nullptr;
    for (size_t i = 0; i < m_vertices.size(); ++i) {
        // The list is fetched anew when the mesh changes, which is also the only time the table
        // can grow, so the pointer stays good in between.
        if (!list || m_vertices[i].mesh != listMesh) {
            listMesh = m_vertices[i].mesh;
            list = &placed[listMesh];
        }
        list->emplace_back(m_vertices[i].source, qint32(i));
    }
    for (auto &sorted : placed)
        pmxExportSortBySource(sorted);

    struct Reached
    {
        qint32 vertex;
        const KZMorph *morph;
        zvm::Vector3 offset;
    };
    for (KZPmxMorphRecord &record : m_morphRecords) {
        // Gathered per morph and entry, then stably ordered by exported vertex: for one vertex the
        // record's morphs and their entries keep their order.
        std::vector<Reached> reached;
        for (const KZMorph *morph : qAsConst(record.morphs)) {
            // A morph is looked up by its own mesh, and that is the mesh the vertices came from, a
            // working copy included. One whose mesh gave no exported vertex adds no offsets but
            // still keeps its record.
            const auto list = placed.constFind(morph->ownerMesh());
            if (list == placed.constEnd())
                continue;
            for (const KZMorphOffset &entry : morph->offsets()) {
                // The comparison looks at the slot alone, so the -1 in the searched pair has no
                // effect. If slot 7 was split into the combined vertices 7 and 52, both receive
                // the same offset; a slot that was dropped gives an empty range.
                const auto range = std::equal_range(list->begin(), list->end(), std::make_pair(entry.index, qint32(-1)),
                                                    [](const std::pair<qint32, qint32> &a,
                                                       const std::pair<qint32, qint32> &b) { return a.first < b.first; });
                for (auto it = range.first; it != range.second; ++it)
                    reached.push_back({it->second, morph, entry.direction * (entry.length * m_scale)});
            }
        }
        std::stable_sort(reached.begin(), reached.end(),
                         [](const Reached &a, const Reached &b) { return a.vertex < b.vertex; });
        record.offsets.reserve(int(reached.size()));
        for (const Reached &r : reached) {
            // The first morph with a positive panel, in the order of the offsets, sets the panel
            // of the record. A value of 0 or less is replaced as long as offsets remain.
            if (record.panel <= 0)
                record.panel = r.morph->panelNumber();
            // Several offsets for one vertex stay separate and next to each other; they are not
            // summed here.
            record.offsets.append(qMakePair(r.vertex, r.offset));
        }
        // A morph reaching no exported vertex keeps a panel the file can hold: its first morph's
        // with one, else "other".
        if (record.panel < 0) {
            for (const KZMorph *morph : qAsConst(record.morphs)) {
                if (morph->panelNumber() >= 0) {
                    record.panel = morph->panelNumber();
                    break;
                }
            }
        }
        // writeMorphs stores the low byte alone, so a panel such as 511, whose low byte is 255, is
        // replaced as a negative one is. 4 is the panel "other".
        if (record.panel < 0 || (record.panel & 0xff) == 0xff)
            record.panel = 4;
    }
}

void KZExportPMX::writeMorphs(KZPmxWriter &out) const
{
    // The morph writer takes the widths as bytes, in the same order as m_widths.
    quint8 widths[6];
    for (int k = 0; k < 6; ++k)
        widths[k] = quint8(m_widths[k]);
    out.i32(m_morphRecords.size());
    for (const KZPmxMorphRecord &record : m_morphRecords) {
        KZPmxMorph morph;
        morph.name = nonEmptyText(record.name);
        morph.nameEnglish = englishName(record.name);
        morph.panel = quint8(record.panel & 0xff);
        morph.kind = KZPmxMorph::Vertex;
        morph.indices.reserve(record.offsets.size());
        morph.values.reserve(record.offsets.size() * 3);
        // Each index goes with three values, so the two lists have to be filled together.
        for (const auto &offset : record.offsets) {
            morph.indices.append(offset.first);
            morph.values << offset.second.x << offset.second.y << offset.second.z;
        }
        kzpmx::writeMorph(out, morph, widths);
    }
}

// --- Bones and display frames ---------------------------------------------------------------------

namespace {

constexpr float kPmxExportOneOver180 = 1.0f / 180.0f;

// Degrees to radians as the file stores them: times 1/180 in single precision, then pi in double.
float pmxExportRadians(float degrees)
{
    // 90 degrees become 0.5 and then 1.5707963. The order of the steps and their precision decide
    // the last bits of the result, so a shorter formula could change the bytes of the file.
    return float(double(degrees * kPmxExportOneOver180) * 3.14159265358979323846);
}

template <class Tag>
QList<Tag *> pmxExportLiveTags(const KZContainerNode *node, quint32 type)
{
    QList<Tag *> found;
    for (KZTagBase *tag : node->tags()) {
        if (tag && !tag->isDeleted() && tag->nodeType() == type)
            if (auto *typed = qobject_cast<Tag *>(tag))
                found.append(typed);
    }
    return found;
}

} // namespace

void KZExportPMX::numberBones()
{
    m_boneList.clear();
    m_boneNumbers.clear();
    m_boneRecords.clear();
    if (!m_root)
        return;
    // The skeleton's tree order when it has one, else its bone list; every live bone comes after
    // its parent, a bone whose parent is not exported counts as a root.
    const QList<KZBone *> &source = m_root->hierarchy().isEmpty() ? m_root->bones() : m_root->hierarchy();
    QList<KZBone *> live;
    QSet<const KZBone *> liveSet;
    // The order is set in two rounds: the bones of the chosen list, then live bones of the
    // skeleton's list that it did not contain. The set keeps a bone that occurs twice from being
    // numbered twice.
    for (KZBone *bone : source) {
        if (bone && !bone->isDeleted() && m_root->containsBone(bone) && !liveSet.contains(bone)) {
            live.append(bone);
            liveSet.insert(bone);
        }
    }
    for (KZBone *bone : m_root->bones()) {
        if (bone && !bone->isDeleted() && !liveSet.contains(bone)) {
            live.append(bone);
            liveSet.insert(bone);
        }
    }
    QHash<const KZBone *, QList<KZBone *>> children;
    QList<KZBone *> roots;
    for (KZBone *bone : qAsConst(live)) {
        auto *parent = static_cast<KZBone *>(bone->ctrlParent());
        if (parent && liveSet.contains(parent))
            children[parent].append(bone);
        else
            roots.append(bone);
    }
    // A depth-first walk with its own stack. Roots and children are pushed in reverse, so that the
    // first comes off first: A with the children B and C, then D, are numbered 0, 1, 2, 3.
    QList<KZBone *> stack;
    for (int r = roots.size() - 1; r >= 0; --r)
        stack.append(roots.at(r));
    while (!stack.isEmpty()) {
        KZBone *bone = stack.takeLast();
        if (m_boneNumbers.contains(bone))
            continue;
        m_boneNumbers.insert(bone, m_boneList.size());
        m_boneList.append(bone);
        const QList<KZBone *> kids = children.value(bone);
        for (int k = kids.size() - 1; k >= 0; --k)
            stack.append(kids.at(k));
    }
    // The records are made after all bones have their numbers, because a constraint may name a
    // bone that comes later in the list.
    m_boneCount = m_boneList.size();
    m_boneRecords.reserve(m_boneCount);
    for (const KZBone *bone : qAsConst(m_boneList))
        m_boneRecords.append(boneRecord(bone));
}

KZPmxBone KZExportPMX::boneRecord(const KZBone *bone)
{
    // Looks at the direct parent only: if that is not exported the bone counts as a root, and no
    // further ancestor is tried.
    const auto exportedParent = [this](const KZBone *b) -> const KZBone * {
        auto *parent = static_cast<const KZBone *>(b->ctrlParent());
        return parent && m_boneNumbers.contains(parent) ? parent : nullptr;
    };
    KZPmxBone record;
    record.name = nonEmptyText(bone->name());
    record.nameEnglish = englishName(bone->name());
    record.position = bone->restHead() * m_scale;
    const KZBone *parent = exportedParent(bone);
    record.parent = parent ? m_boneNumbers.value(parent) : -1;

    // The constraints: the grant of the first constraint with a grant bit (joined by later ones of
    // the same target and rate, as the import makes one per bit), the IK of the first with the IK
    // bit, twist from any. A target outside the exported skeleton leaves that part out.
    const auto targetNumber = [this](const KZTagConstraint *c) {
        return c->targetBone() ? m_boneNumbers.value(c->targetBone(), -1) : -1;
    };
    const KZTagConstraint *grant = nullptr;
    const KZTagConstraint *ik = nullptr;
    bool grantSeen = false;
    bool ikSeen = false;
    bool rotateGrant = false;
    bool translateGrant = false;
    bool twist = false;
    for (const KZTagConstraint *c : pmxExportLiveTags<KZTagConstraint>(bone, N_TAGCONST)) {
        const qint32 type = c->constraintType();
        const qint32 target = targetNumber(c);
        if (type & KZConstraintData::Twist)
            twist = true;
        if (type & (KZConstraintData::Rotate | KZConstraintData::Translate)) {
            // The first constraint with a grant bit decides alone. If its target is not exported
            // there is no grant, even when a later constraint has a usable one. A constraint with
            // no target at all is not counted among the left-out ones.
            if (!grantSeen) {
                grantSeen = true;
                if (c->targetBone() && target < 0)
                    ++m_leftOutTargets;
                grant = target >= 0 ? c : nullptr;
            }
            // Rotation to bone 5 at 0.5 followed by translation from bone 5 at 0.5 gives one grant
            // with both flags; translation at 1.0 would be ignored, because the file has one
            // parent and one rate per bone. The first constraint passes this test against itself
            // and so sets its own bits.
            if (grant && target == targetNumber(grant) && c->value() == grant->value()) {
                rotateGrant = rotateGrant || (type & KZConstraintData::Rotate);
                translateGrant = translateGrant || (type & KZConstraintData::Translate);
            }
        }
        // The same rule as for the grant: the first one counts, whether or not its target is
        // exported. One constraint can serve as grant and IK together, since its bits are tested
        // separately.
        if ((type & KZConstraintData::IK) && !ikSeen) {
            ikSeen = true;
            if (c->targetBone() && target < 0)
                ++m_leftOutTargets;
            ik = target >= 0 ? c : nullptr;
        }
    }

    // Deform layer: the last "CALC_DEPTH" text tag's number; else from the constraints.
    bool haveLayer = false;
    qint32 layer = 0;
    for (const KZTagText *text : pmxExportLiveTags<KZTagText>(bone, N_TAGTEXT)) {
        if (!text->text().contains(QLatin1String("CALC_DEPTH")))
            continue;
        QString number = text->text();
        number.remove(QStringLiteral("CALC_DEPTH"));
        bool ok = false;
        // "CALC_DEPTH3" gives layer 3. Text that leaves no number gives layer 0, which still
        // counts as a layer that was set.
        layer = number.toInt(&ok, 10);
        if (!ok)
            layer = 0;
        haveLayer = true;
    }
    // Lower layers are computed first. Without a tag, or with a negative number, plain bones get
    // 0, IK bones 1 and bones with a grant 2, so a grant reads its parent after the IK has moved
    // it. A bone with both gets 2.
    if (!haveLayer || layer < 0)
        layer = grant ? 2 : ik ? 1 : 0;
    record.layer = layer;

    quint16 flags = KZPmxBone::Rotatable | KZPmxBone::Operable | KZPmxBone::LocalAxes;
    if (bone->movable)
        flags |= KZPmxBone::Movable;
    if (bone->isVisible())
        flags |= KZPmxBone::Visible;
    if (ik)
        flags |= KZPmxBone::IK;
    if (grant && rotateGrant)
        flags |= KZPmxBone::GrantRotation;
    if (grant && translateGrant)
        flags |= KZPmxBone::GrantTranslation;
    if (twist)
        flags |= KZPmxBone::FixedAxis;
    record.flags = flags;
    // No flag for a tail bone is set above, so the tail goes out as an offset from the head and
    // not as an index.
    record.tailOffset = (bone->restTail() - bone->restHead()) * m_scale;
    if (grant) {
        record.grantParent = targetNumber(grant);
        record.grantRate = grant->value();
    }
    const zvm::Quaternion &rest = bone->rotation;
    if (twist)
        record.fixedAxis = zvm::Vector3(0.0f, 0.0f, 1.0f) * rest;
    if (!m_convertOperationAxis) {
        record.localX = zvm::Vector3(1.0f, 0.0f, 0.0f) * rest;
        record.localZ = zvm::Vector3(0.0f, 0.0f, -1.0f) * rest;
    } else {
        // The searched word is the translated one, so it matches bone names in the language of the
        // program. The walk takes in the bone itself and all its ancestors, exported or not, which
        // makes hands and fingers below an arm count as well.
        const QString arm = tr("arm");
        bool onArm = false;
        for (const KZBone *b = bone; b && !onArm; b = static_cast<const KZBone *>(b->ctrlParent()))
            onArm = b->name().contains(arm);
        record.localX = onArm ? zvm::Vector3(0.0f, 0.0f, -1.0f) * rest : zvm::Vector3(1.0f, 0.0f, 0.0f);
        record.localZ = zvm::Vector3(0.0f, 0.0f, -1.0f);
    }
    if (ik) {
        const KZBone *target = ik->targetBone();
        // The target has a number here, since ik is kept only when its target is exported. The
        // constraint's value, which serves as the rate for a grant, is read as an angle in degrees
        // for IK.
        record.ikTarget = targetNumber(ik);
        record.ikLoopCount = ik->loopCount();
        record.ikAngle = pmxExportRadians(ik->value());
        // The links climb from the parent of the target. For a foot under knee, thigh, hip and a
        // parentless root, a hierarchy of 2 gives knee and thigh, and one of 10 gives knee, thigh
        // and hip, because the top bone does not join the chain.
        for (const KZBone *link = exportedParent(target); link && record.ikLinks.size() < ik->ikHierarchy();
             link = exportedParent(link)) {
            // The chain stops before a bone without parent.
            if (!exportedParent(link))
                break;
            KZPmxIkLink entry;
            entry.bone = m_boneNumbers.value(link);
            const KZBoneLimitHPB limit = link->limitHPB();
            entry.limited = limit.enabled;
            if (limit.enabled) {
                // The six limits lie in pairs per axis, the upper one first.
                entry.limit.upperX = limit.limits[0];
                entry.limit.lowerX = limit.limits[1];
                entry.limit.upperY = limit.limits[2];
                entry.limit.lowerY = limit.limits[3];
                entry.limit.upperZ = limit.limits[4];
                entry.limit.lowerZ = limit.limits[5];
            }
            record.ikLinks.append(entry);
        }
    }
    return record;
}

void KZExportPMX::writeBones(KZPmxWriter &out) const
{
    out.i32(m_boneRecords.size());
    for (const KZPmxBone &record : m_boneRecords)
        kzpmx::writeBone(out, record, m_widths[kzpmx::BoneIndex]);
}

void KZExportPMX::writeDisplayFrames(KZPmxWriter &out) const
{
    const KZProject *project = KZProject::instance();
    QList<KZPmxFrame> frames;
    int special = 0;
    for (const KZDisplayNode *node : project ? project->displayNodes() : QList<KZDisplayNode *>()) {
        if (!node || node->isDeleted())
            continue;
        KZPmxFrame frame;
        frame.name = nonEmptyText(node->name());
        frame.nameEnglish = englishName(node->name());
        const QString &name = node->name();
        // These names mark the format's special frames, and the match is exact, including letter
        // case.
        frame.special = name == QLatin1String("Root") || name == QStringLiteral("表情") || name == QLatin1String("Exp")
                            ? 1
                            : 0;
        special += frame.special;
        for (const KZDisplayItem *item : node->items()) {
            if (!item || !item->node || item->deleted || item->removed)
                continue;
            KZNode *target = item->node.data();
            // Kind 0 is a bone and kind 1 a morph. Items whose bone or morph is not exported are
            // skipped, and a frame left without items is still written.
            if (auto *bone = qobject_cast<KZBone *>(target)) {
                if (!bone->isDeleted() && m_boneNumbers.contains(bone))
                    frame.items.append(KZPmxFrameItem{0, m_boneNumbers.value(bone)});
            } else if (auto *morph = qobject_cast<KZMorph *>(target)) {
                // Found by name and not by object, so items for morphs of the same name on
                // different meshes lead to the one joined record.
                const int record = morphIndex(morph->name());
                if (record >= 0)
                    frame.items.append(KZPmxFrameItem{1, record});
            }
        }
        frames.append(frame);
    }
    // Goes to the log only; the frames are written as they are.
    if (special < 2)
        qDebug("Warning: DisplayNode is insufficient to export.");
    out.i32(frames.size());
    for (const KZPmxFrame &frame : qAsConst(frames))
        kzpmx::writeFrame(out, frame, m_widths[kzpmx::BoneIndex], m_widths[kzpmx::MorphIndex]);
}

// --- Rigid bodies and joints ----------------------------------------------------------------------

void KZExportPMX::numberPhysics()
{
    m_rigidNumbers.clear();
    m_rigidCount = 0;
    m_jointCount = 0;
    // The bodies are numbered in the order in which writeRigidBodies writes them, bone by bone and
    // tag by tag with the same conditions. The two loops have to change together, or the joints
    // would name the wrong bodies and the counts would not match the records.
    for (const KZBone *bone : qAsConst(m_boneList)) {
        for (KZTagBase *tag : bone->tags()) {
            if (!tag || tag->isDeleted())
                continue;
            if (tag->nodeType() == N_TAGRIGID) {
                if (auto *body = qobject_cast<KZTagRigidBody *>(tag))
                    m_rigidNumbers.insert(body, m_rigidCount++);
            } else if (tag->nodeType() == N_TAGJOINT && qobject_cast<KZTagJoint *>(tag)) {
                ++m_jointCount;
            }
        }
    }
}

void KZExportPMX::placement(const KZBone *bone, const zvm::Quaternion &rotation, const zvm::Vector3 &position,
                            zvm::Vector3 &outPosition, zvm::Vector3 &outRotation) const
{
    const zvm::Quaternion &q = bone->rotation;
    // Position and rotation are given relative to the bone. The position is turned by the bone's
    // rotation and added to its place before the scale is applied.
    outPosition = (bone->translation + position * q) * m_scale;
    // 0.70710677 is the cosine and sine of 45 degrees, the half angle of a quarter turn. It is
    // multiplied in before the conversion to Euler angles, because the angles could not be
    // corrected by a simple sum afterwards.
    static const zvm::Quaternion quarter(0.70710677f, 0.70710677f, 0.0f, 0.0f);
    outRotation = (q * rotation * quarter).toEuler();
}

void KZExportPMX::writeRigidBodies(KZPmxWriter &out) const
{
    if (m_skipPhysics) {
        // The section itself has to be there, so an export without physics writes a count of 0 and
        // nothing more.
        out.i32(0);
        return;
    }
    out.i32(m_rigidCount);
    for (const KZBone *bone : qAsConst(m_boneList)) {
        for (const KZTagRigidBody *tag : pmxExportLiveTags<KZTagRigidBody>(bone, N_TAGRIGID)) {
            const KZRigidBodyData data = tag->rigidBodyData();
            KZPmxRigidBody body;
            body.name = nonEmptyText(tag->name());
            body.nameEnglish = englishName(tag->name());
            body.bone = m_boneNumbers.value(bone);
            body.group = quint8(data.group);
            // The tag's mask is inverted within 16 bits: a collisionMask of 0xfffe is written as
            // 0x0001.
            body.noCollisionMask = quint16(~data.collisionMask & 0xffffu);
            body.shape = quint8(data.shapeType);
            // Half of the tag's size, in file units: at a scale of 1, a size of 10 is written as
            // 5.
            body.size = data.size * (m_scale * 0.5f);
            placement(bone, data.rotation, data.position, body.position, body.rotation);
            body.mass = data.mass;
            body.linearDamping = data.linearDamping;
            body.angularDamping = data.angularDamping;
            body.restitution = data.restitution;
            body.friction = data.friction;
            body.mode = quint8(data.rigidType);
            kzpmx::writeRigidBody(out, body, m_widths[kzpmx::BoneIndex]);
        }
    }
}

void KZExportPMX::writeJoints(KZPmxWriter &out) const
{
    if (m_skipPhysics) {
        out.i32(0);
        return;
    }
    const auto number = [this](const KZTagRigidBody *body) {
        // A missing, deleted or unnumbered body is written as -1, and the joint itself stays in
        // the file so that the count above holds.
        return body && !body->isDeleted() ? m_rigidNumbers.value(body, -1) : -1;
    };
    out.i32(m_jointCount);
    for (const KZBone *bone : qAsConst(m_boneList)) {
        for (const KZTagJoint *tag : pmxExportLiveTags<KZTagJoint>(bone, N_TAGJOINT)) {
            const KZJointData data = tag->jointData();
            KZPmxJoint joint;
            joint.name = nonEmptyText(tag->name());
            joint.nameEnglish = englishName(tag->name());
            joint.type = 0;
            joint.bodyA = number(data.connectionA);
            joint.bodyB = number(data.connectionB);
            placement(bone, data.rotation, data.position, joint.position, joint.rotation);
            // The tag keeps (minimum, maximum) per axis, translations in scene units and angles in
            // degrees; the file keeps lower and upper vectors in its units and radians.
            const float *t = data.linearLimit;
            const float *r = data.angularLimit;
            // Limits of {-1, 1, -2, 2, 0, 0} become the lower vector (-1, -2, 0) and the upper
            // vector (1, 2, 0) before the scale.
            joint.translationLower = zvm::Vector3(t[0], t[2], t[4]) * m_scale;
            joint.translationUpper = zvm::Vector3(t[1], t[3], t[5]) * m_scale;
            joint.rotationLower = zvm::Vector3(pmxExportRadians(r[0]), pmxExportRadians(r[2]), pmxExportRadians(r[4]));
            joint.rotationUpper = zvm::Vector3(pmxExportRadians(r[1]), pmxExportRadians(r[3]), pmxExportRadians(r[5]));
            // The linear spring goes through the same scale as the lengths; the angular one is
            // written unchanged.
            joint.springTranslation = data.linearSpring * m_scale;
            joint.springRotation = data.angularSpring;
            kzpmx::writeJoint(out, joint, m_widths[kzpmx::RigidIndex]);
        }
    }
}
