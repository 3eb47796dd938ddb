#include "modifiers/kzmodsdvnode.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"
#include "app/kzparallel.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzrecordpool.h"
#include "mesh/kzuvindexmap.h"
#include "rig/kzbone.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzvariantnode.h"

#include <opensubdiv/far/error.h>
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <QCoreApplication>
#include <QDebug>
#include <QHash>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

// The heap reserve below works with glibc's allocator; an address-sanitized build has its own.
#if defined(__linux__) && defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define KZ_SDV_HEAP_RESERVE 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#undef KZ_SDV_HEAP_RESERVE
#endif
#endif
#ifdef KZ_SDV_HEAP_RESERVE
#include <malloc.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Far = OpenSubdiv::Far;
namespace Sdc = OpenSubdiv::Sdc;

// One face-varying channel: its value count and one value index per face corner, in face and
// corner order.
struct KZSdvChannel
{
    qint32 valueCount = 0;
    const qint32 *indices = nullptr;
};

// The input as OpenSubdiv's topology refiner factory reads it (the arrays belong to the node).
struct KZSdvTopology
{
    Sdc::Options options;
    int creaseCount = 0;
    const qint32 *creasePairs = nullptr;  // two vertex indices per crease
    const float *creaseWeights = nullptr;
    int vertexCount = 0;
    const float *vertexSharpness = nullptr;
    int faceCount = 0;
    const qint32 *faceCorners = nullptr;  // corner count per face
    const qint32 *faceVertexIndices = nullptr;
    int channelCount = 0;
    const KZSdvChannel *channels = nullptr;
    bool refuse = false;  // injected refusal (tests)
};

namespace {

bool s_injectedRefusal = false;
KZModSdvNode::RefusalReporter &reporter()
{
    static KZModSdvNode::RefusalReporter r;
    return r;
}

// The library's reasons for the refusal being made (collected by its error callback and by the
// factory's topology report).
QString &lastReason()
{
    static QString reason;
    return reason;
}

void onOsdError(Far::ErrorType, const char *message)
{
    if (!lastReason().isEmpty())
        lastReason() += QLatin1Char(' ');
    lastReason() += QString::fromUtf8(message);
}

void installErrorCallback()
{
    static const bool installed = [] {
        Far::SetErrorCallback(&onOsdError);
        return true;
    }();
    Q_UNUSED(installed)
}

} // namespace

namespace OpenSubdiv {
namespace OPENSUBDIV_VERSION {
namespace Far {

template <>
bool TopologyRefinerFactory<KZSdvTopology>::resizeComponentTopology(TopologyRefiner &refiner,
                                                                    const KZSdvTopology &desc)
{
    if (desc.refuse) {
        onOsdError(FAR_RUNTIME_ERROR, "refusal injected for testing");
        return false;
    }
    setNumBaseVertices(refiner, desc.vertexCount);
    setNumBaseFaces(refiner, desc.faceCount);
    for (int f = 0; f < desc.faceCount; ++f)
        setNumBaseFaceVertices(refiner, f, desc.faceCorners[f]);
    return true;
}

template <>
bool TopologyRefinerFactory<KZSdvTopology>::assignComponentTopology(TopologyRefiner &refiner,
                                                                    const KZSdvTopology &desc)
{
    int k = 0;
    for (int f = 0; f < desc.faceCount; ++f) {
        IndexArray vertices = getBaseFaceVertices(refiner, f);
        for (int i = 0; i < vertices.size(); ++i)
            vertices[i] = desc.faceVertexIndices[k++];
    }
    return true;
}

template <>
bool TopologyRefinerFactory<KZSdvTopology>::assignComponentTags(TopologyRefiner &refiner,
                                                                const KZSdvTopology &desc)
{
    // Every edge and vertex starts smooth (sharpness 0): only the others are looked up and set.
    for (int c = 0; c < desc.creaseCount; ++c) {
        if (desc.creaseWeights[c] == 0.0f)
            continue;
        const Index edge = findBaseEdge(refiner, desc.creasePairs[2 * c], desc.creasePairs[2 * c + 1]);
        if (edge != INDEX_INVALID)
            setBaseEdgeSharpness(refiner, edge, desc.creaseWeights[c]);
    }
    for (int v = 0; v < desc.vertexCount; ++v) {
        if (desc.vertexSharpness[v] != 0.0f)
            setBaseVertexSharpness(refiner, v, desc.vertexSharpness[v]);
    }
    return true;
}

template <>
bool TopologyRefinerFactory<KZSdvTopology>::assignFaceVaryingTopology(TopologyRefiner &refiner,
                                                                      const KZSdvTopology &desc)
{
    for (int ch = 0; ch < desc.channelCount; ++ch) {
        const KZSdvChannel &source = desc.channels[ch];
        const int channel = createBaseFVarChannel(refiner, source.valueCount);
        int k = 0;
        for (int f = 0; f < desc.faceCount; ++f) {
            IndexArray values = getBaseFaceFVarValues(refiner, f, channel);
            for (int i = 0; i < values.size(); ++i)
                values[i] = source.indices[k++];
        }
    }
    return true;
}

template <>
void TopologyRefinerFactory<KZSdvTopology>::reportInvalidTopology(TopologyError, const char *message,
                                                                  const KZSdvTopology &)
{
    onOsdError(FAR_RUNTIME_ERROR, message);
}

} // namespace Far
} // namespace OPENSUBDIV_VERSION
} // namespace OpenSubdiv

// A stencil table of one refinement level: for each of its vertices (or face-varying values), its
// weights over the values of the level before (the control values at level 1). Entries follow
// the order in which the refiner's calls for the value first reach each source, and repeated
// contributions add up in call order; a face point of the same level that an edge or vertex point
// reads is spread over its own entries. Blending the levels in turn gives the last level.
//
// The entries lie in parts, one per writer: a table written by one writer has one part, a level
// written side by side one part per writer, each stencil in the part of the writer that owns it.
// Within a part, stencils lie in the order they were written, which is not their index order.
struct KZSdvStencils
{
    // Big arrays, filled front to back, take whole huge pages.
    template <typename T>
    using Array = std::vector<T, kzmemory::HugePageAllocator<T>>;
    struct Part
    {
        Array<qint32> indices;  // per entry: the value of the level before
        Array<float> weights;   // per entry
    };
    Array<qint32> offsets;  // per stencil: its first entry in its part
    Array<qint32> sizes;    // per stencil: its entry count
    std::vector<quint8> partOf;   // per stencil: its part; empty while there is one part
    std::vector<Part> parts;

    int count() const { return int(sizes.size()); }
    const Part &partAt(int s) const { return parts[partOf.empty() ? 0 : size_t(partOf[size_t(s)])]; }
    const qint32 *indicesOf(int s) const { return partAt(s).indices.data() + offsets[size_t(s)]; }
    const float *weightsOf(int s) const { return partAt(s).weights.data() + offsets[size_t(s)]; }
    size_t entryCount() const
    {
        size_t n = 0;
        for (const Part &part : parts)
            n += part.indices.size();
        return n;
    }
};
using StencilPtr = std::unique_ptr<const KZSdvStencils>;
// The tables of levels 1 to the last, in order.
using StencilLevels = std::vector<StencilPtr>;

namespace {

// Writes the stencils of one refinement level as OpenSubdiv's primvar refiner interpolates them.
// Sources are the values of the level before and the level's own stencils written before (face
// points, themselves in terms of the level before); contributions to one value add up.
//
// The writer writes the stencils its part owns (every stencil while the table has one part) into
// its own part and passes over the others, so that writers of one level run side by side: each
// stencil is written only from the calls the refiner makes for it, which follow one another.
class KZSdvStencilWriter
{
public:
    KZSdvStencilWriter(KZSdvStencils &table, int part)
        : m_table(table)
        , m_part(part)
        , m_out(table.parts[size_t(part)])
    {
    }

    // A value of the previous level, as the refiner names it.
    struct Source
    {
        int index;
    };
    struct SourceLevel
    {
        Source operator[](int i) const { return {i}; }
    };
    // A value of the level being written.
    struct Target
    {
        KZSdvStencilWriter *writer;
        int index;
        void Clear() {}
        void AddWithWeight(const Source &source, float weight) const { writer->addSource(index, source.index, weight); }
        void AddWithWeight(const Target &target, float weight) const { writer->addTarget(index, target.index, weight); }
    };
    struct TargetLevel
    {
        KZSdvStencilWriter *writer;
        Target operator[](int i) const { return {writer, i}; }
    };

private:
    void addSource(int dest, int source, float weight)
    {
        if (weight == 0.0f || !begin(dest))
            return;
        put(dest, source, weight);
    }

    void addTarget(int dest, int target, float weight)
    {
        if (weight == 0.0f || !begin(dest))
            return;
        addStencil(dest, m_table, target, weight);
    }

    // Every entry of a source stencil, scaled; the part may grow meanwhile, so entries are read
    // by index.
    void addStencil(int dest, const KZSdvStencils &from, int s, float weight)
    {
        const KZSdvStencils::Part &part = from.partAt(s);
        const int start = from.offsets[size_t(s)];
        const int end = start + from.sizes[size_t(s)];
        for (int e = start; e < end; ++e)
            put(dest, part.indices[size_t(e)], part.weights[size_t(e)] * weight);
    }

    // False when another writer owns the stencil. A stencil of this writer starts at the end of
    // its part (a stencil written again starts over).
    bool begin(int dest)
    {
        if (dest == m_current)
            return m_owned;
        m_current = dest;
        m_owned = m_table.partOf.empty() || m_table.partOf[size_t(dest)] == m_part;
        if (!m_owned)
            return false;
        m_table.offsets[size_t(dest)] = qint32(m_out.indices.size());
        m_table.sizes[size_t(dest)] = 0;
        return true;
    }

    // A stencil of one level reads a few values of the level before (nine for a smooth vertex
    // point of valence 4): the value it already holds is found by a look along its entries.
    void put(int dest, int control, float weight)
    {
        const size_t start = size_t(m_table.offsets[size_t(dest)]);
        const size_t end = m_out.indices.size();
        const qint32 *indices = m_out.indices.data();
        for (size_t e = start; e < end; ++e) {
            if (indices[e] == control) {
                m_out.weights[e] += weight;
                return;
            }
        }
        m_out.indices.push_back(control);
        m_out.weights.push_back(weight);
        ++m_table.sizes[size_t(dest)];
    }

    KZSdvStencils &m_table;
    const int m_part;
    KZSdvStencils::Part &m_out;
    int m_current = -1;
    bool m_owned = false;
};

enum class KZSdvInterpolation { Vertex, FaceVarying };

// How many writers share a level of count vertex stencils: one for a small level, else one per
// thread up to six (each writer walks the whole level through the refiner, so more cost more).
int vertexWriters(int count)
{
    return qBound(1, qMin(KZParallel::maxThreads(), count / 4096), 6);
}

// Splits a level's vertex stencils among writers: face points to parts 0..writers-1, and the
// points of edges and vertices, which read face points of the same level, to parts writers and
// up. Each kind is split in runs of its parent's index. Returns the stencil count of each part.
std::vector<size_t> assignParts(const Far::TopologyLevel &parent, int writers, std::vector<quint8> &partOf)
{
    std::vector<size_t> owned(size_t(2 * writers), 0);
    const int count = int(partOf.size());
    auto assign = [&](int parents, auto childOf, int first) {
        for (int p = 0; p < parents; ++p) {
            const Far::Index child = childOf(p);
            if (child < 0 || child >= count)
                continue;
            const int part = first + int(qint64(p) * writers / parents);
            partOf[size_t(child)] = quint8(part);
            ++owned[size_t(part)];
        }
    };
    assign(parent.GetNumFaces(), [&](int f) { return parent.GetFaceChildVertex(f); }, 0);
    assign(parent.GetNumEdges(), [&](int e) { return parent.GetEdgeChildVertex(e); }, writers);
    assign(parent.GetNumVertices(), [&](int v) { return parent.GetVertexChildVertex(v); }, writers);
    return owned;
}

// The face points of a writer's run of parent faces, as the refiner interpolates them: each the
// mean of its face's vertices, added in corner order with the weight 1 / corner count (the same
// for every scheme). The writer passes over face points of other runs.
void writeFacePoints(const Far::TopologyLevel &parent, int part, int writers,
                     const KZSdvStencilWriter::SourceLevel &source, const KZSdvStencilWriter::TargetLevel &target)
{
    const int faces = parent.GetNumFaces();
    const int first = int(qint64(part) * faces / writers);
    const int end = qMin(faces, int(qint64(part + 1) * faces / writers) + 1);
    for (int f = first; f < end; ++f) {
        const Far::Index child = parent.GetFaceChildVertex(f);
        if (child < 0)
            continue;
        const Far::ConstIndexArray corners = parent.GetFaceVertices(f);
        const float weight = 1.0f / float(corners.size());
        for (int i = 0; i < corners.size(); ++i)
            target[child].AddWithWeight(source[corners[i]], weight);
    }
}

// The stencils of every level of the refiner, each level in terms of the one before. A large level
// of vertex stencils is written side by side: first its face points, then the points of its edges
// and vertices.
StencilLevels makeStencils(const Far::TopologyRefiner &refiner, KZSdvInterpolation mode, int channel)
{
    const bool vertex = mode == KZSdvInterpolation::Vertex;
    auto valueCount = [&](int level) {
        const Far::TopologyLevel &l = refiner.GetLevel(level);
        return vertex ? l.GetNumVertices() : l.GetNumFVarValues(channel);
    };
    const Far::PrimvarRefinerReal<float> primvar(refiner);
    // One level's table; perStencil is the previous level's mean entry count (0 unknown), for the
    // room taken ahead only.
    auto makeLevel = [&](int level, double perStencil) {
        const int count = valueCount(level);
        const int writers = vertex ? vertexWriters(count) : 1;
        auto table = std::make_unique<KZSdvStencils>();
        table->offsets.assign(size_t(count), 0);
        table->sizes.assign(size_t(count), 0);
        std::vector<size_t> owned(1, size_t(count));
        if (writers > 1) {
            // Unlisted stencils (none in a uniform refinement) go to the first edge writer.
            table->partOf.assign(size_t(count), quint8(writers));
            owned = assignParts(refiner.GetLevel(level - 1), writers, table->partOf);
        }
        table->parts.resize(owned.size());
        // Room for the usual size of a level's stencils (a smooth vertex point of valence 4 reads
        // nine values); pages that stay unused are never touched.
        const double perOwned = qMax(10.0, 1.5 * perStencil + 2.0);
        auto write = [&](int part) {
            KZSdvStencils::Part &out = table->parts[size_t(part)];
            const size_t expected = size_t(double(owned[size_t(part)]) * perOwned);
            out.indices.reserve(expected);
            out.weights.reserve(expected);
            KZSdvStencilWriter writer(*table, part);
            const KZSdvStencilWriter::SourceLevel source;
            KZSdvStencilWriter::TargetLevel target{&writer};
            if (!vertex)
                primvar.InterpolateFaceVarying(level, source, target, channel);
            else if (writers == 1 || part >= writers)
                primvar.Interpolate(level, source, target);
            else
                writeFacePoints(refiner.GetLevel(level - 1), part, writers, source, target);
        };
        if (writers == 1) {
            write(0);
        } else {
            KZParallel::forEach(writers, [&](int job) { write(job); });
            KZParallel::forEach(writers, [&](int job) { write(writers + job); });
        }
        return table;
    };
    const int maxLevel = refiner.GetMaxLevel();
    StencilLevels levels(size_t(qMax(0, maxLevel)));
    if (vertex) {
        // Level by level, each written side by side by its writers.
        double perStencil = 0.0;
        for (int level = 1; level <= maxLevel; ++level) {
            levels[size_t(level - 1)] = makeLevel(level, perStencil);
            const int count = levels[size_t(level - 1)]->count();
            perStencil = count > 0 ? double(levels[size_t(level - 1)]->entryCount()) / count : 0.0;
        }
    } else {
        // One writer per level: a level's table reads only the refiner, so the levels are written
        // side by side.
        KZParallel::forEach(maxLevel, [&](int job) { levels[size_t(job)] = makeLevel(job + 1, 0.0); });
    }
    return levels;
}

// result = sum of weight x value over the stencil's entries, in the table's order, so that one
// stencil re-blended alone gives the same bits as the whole table.
template <typename T>
inline T blendStencil(const KZSdvStencils &table, int s, const T *values)
{
    const int size = table.sizes[size_t(s)];
    const qint32 *indices = table.indicesOf(s);
    const float *weights = table.weightsOf(s);
    T sum{};
    for (int j = 0; j < size; ++j)
        sum += values[indices[j]] * weights[j];
    return sum;
}

// Every stencil of the table, in parallel chunks: store(s, value) is called once per stencil s,
// each chunk storing its own stencils.
template <typename T, typename Store>
void blendEach(const KZSdvStencils &table, const QVector<T> &values, Store store)
{
    const int count = table.count();
    if (count == 0 || values.isEmpty())
        return;
    const T *in = values.constData();
    constexpr int chunk = 16384;
    KZParallel::forEach((count + chunk - 1) / chunk, [&](int job) {
        const int end = qMin(count, (job + 1) * chunk);
        for (int s = job * chunk; s < end; ++s)
            store(s, blendStencil(table, s, in));
    });
}

// Every stencil of the table into out (one value per stencil).
template <typename T>
void blendAll(const KZSdvStencils &table, const QVector<T> &values, QVector<T> &out)
{
    out.resize(table.count());
    T *dst = out.data();
    blendEach(table, values, [dst](int s, const T &value) { dst[s] = value; });
}

// The levels' tables in turn, from the control values to the last level's values in out.
template <typename T>
void blendLevels(const StencilLevels &levels, const QVector<T> &values, QVector<T> &out)
{
    QVector<T> between[2];
    const QVector<T> *in = &values;
    for (size_t l = 0; l < levels.size(); ++l) {
        QVector<T> &level = l + 1 == levels.size() ? out : between[l % 2];
        blendAll(*levels[l], *in, level);
        in = &level;
    }
}

// The vertex and face counts of a uniform refinement: each level makes a vertex of every vertex,
// edge and face and a quad of every face corner.
struct KZSdvCounts
{
    qint64 vertices = 0;
    qint64 faces = 0;

    bool fits() const
    {
        const qint64 most = std::numeric_limits<int>::max();
        return vertices > 0 && faces > 0 && vertices <= most && faces <= most;
    }
};

KZSdvCounts uniformCounts(qint64 vertices, qint64 edges, qint64 faces, qint64 corners, int levels)
{
    for (int l = 0; l < levels && vertices <= std::numeric_limits<int>::max(); ++l) {
        vertices += edges + faces;
        edges = 2 * edges + corners;
        faces = corners;
        corners = 4 * faces;
    }
    return {vertices, faces};
}

// Runs mine on the calling thread and each of others on any thread, side by side (as one parallel
// loop: with no thread free, one after another on the calling thread).
void sideBySide(const std::function<void()> &mine, std::initializer_list<std::function<void()>> others)
{
    const std::vector<std::function<void()>> rest(others);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> mineTaken{false};
    std::atomic<int> next{0};
    // Each job runs one task: the calling thread takes mine first, the others one of the rest; a
    // job that finds the rest all taken runs mine, which then no job has taken yet.
    KZParallel::forEach(int(rest.size()) + 1, [&](int) {
        if (std::this_thread::get_id() == caller && !mineTaken.exchange(true)) {
            mine();
            return;
        }
        const int task = next.fetch_add(1);
        if (task < int(rest.size()))
            rest[size_t(task)]();
        else if (!mineTaken.exchange(true))
            mine();
    });
}

// Heap memory made ready, on huge pages, for the large allocations the calling thread makes next:
// OpenSubdiv's refinement tables of a large result come to hundreds of MB, allocated by
// the library in pieces, and fresh memory faulted in 4 KB at a time is most of a large
// refinement's time on a virtual machine. The process's main heap takes one block of the expected
// size at its end, faults it in at once and takes it back; while the reserve lives the heap keeps
// that end (it does not trim it), so the pieces that follow, large ones too, are carved from
// memory already in place (faulted in on several threads). The heap's limits then stay where the
// allocator's own adjustment takes them in a long session (pieces of 32 MB and more mapped apart,
// an unused end over 64 MB given back), so what was not used goes back to the system at the next
// release. Only the main thread's heap grows this way: on other threads, for small amounts and
// outside glibc's allocator nothing is done.
class KZSdvHeapReserve
{
public:
    explicit KZSdvHeapReserve(size_t bytes)
    {
#ifdef KZ_SDV_HEAP_RESERVE
        if (bytes < kLeastBytes || getpid() != pid_t(syscall(SYS_gettid)))
            return;
        bytes = qMin(bytes, kMostBytes);
        m_active = true;
        // Whatever the heap's end held before, it keeps it (the block and that end stay far below
        // this limit).
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
        mallopt(M_MMAP_THRESHOLD, int(bytes + kHugePage));
        void *block = std::malloc(bytes);
        mallopt(M_MMAP_THRESHOLD, kMapApart);
        if (block) {
            kzmemory::adviseHugePages(block, bytes);
            KZParallel::populate(block, bytes);
            std::free(block);
        }
#else
        Q_UNUSED(bytes)
#endif
    }
    ~KZSdvHeapReserve()
    {
#ifdef KZ_SDV_HEAP_RESERVE
        if (m_active)
            mallopt(M_TRIM_THRESHOLD, 2 * kMapApart);
#endif
    }
    KZSdvHeapReserve(const KZSdvHeapReserve &) = delete;
    KZSdvHeapReserve &operator=(const KZSdvHeapReserve &) = delete;

private:
    static constexpr size_t kHugePage = size_t(2) << 20;
    static constexpr size_t kLeastBytes = size_t(8) << 20;
    static constexpr size_t kMostBytes = size_t(1) << 30;
    static constexpr int kMapApart = 32 << 20;
    bool m_active = false;
};

void clearSdefSet(KZTagBoneWeight *tag)
{
    for (qint32 v : tag->sdefVertices())
        tag->removeSdefVertex(v);
}

bool isLiveBone(const KZBone *bone)
{
    return bone && !bone->isDeleted();
}

} // namespace

struct KZModSdvNode::State
{
    // Input snapshot of the last rebuild.
    QVector<qint32> vertexSlots;      // live input vertex slots, in slot order
    QVector<zvm::Vector3> positions;  // per live vertex
    QVector<float> vertexSharpness;   // per live vertex
    QVector<qint32> vertexMap;        // per input vertex slot: live vertices before it
    QVector<qint32> faceSlots;        // the listed input faces (three or four corners)
    QVector<qint32> faceCorners;      // per listed face
    QVector<qint32> faceStart;        // per listed face: its first corner
    QVector<qint32> faceVertexIndices;
    QVector<qint32> creasePairs;
    QVector<float> creaseWeights;
    // Input edge key -> crease, sorted by key.
    std::vector<std::pair<quint64, qint32>> creaseSlots;
    QVector<zvm::Vector2> uvValues;
    QVector<qint32> uvIndices;        // per corner
    QVector<zvm::Vector3> cornerNormals;
    QVector<qint32> normalIndices;    // 0, 1, 2, ... per corner
    QVector<float> weightBuffer;      // per live vertex
    QVector<qint32> faceMap;          // level 0: input face slot -> result face, -1 none

    // Refinement.
    KZSdvTopology desc;
    std::vector<KZSdvChannel> channels;
    std::unique_ptr<Far::TopologyRefiner> refiner;
    StencilLevels vertexStencils;
    StencilLevels uvStencils;
    StencilLevels normalStencils;
    // Per level between the control values and the last: the blended positions its vertices hold.
    std::vector<QVector<zvm::Vector3>> levelPositions;
    bool withNormals = false;         // refined with a normal channel
    // Scratch of the partial re-blend: per vertex of each level from the first, the last stamp
    // that reached it, and per level the vertices reached.
    std::vector<std::vector<quint32>> levelStamps;
    std::vector<std::vector<Far::Index>> reached;
    quint32 stamp = 0;
    QVector<zvm::Vector3> refinedNormals;
    QVector<zvm::Vector2> refinedUVs;
    QVector<float> refinedWeights;

    // Bone weights by bone: the weighted bones sorted by bone index, each with its entries.
    QVector<KZBone *> weightedBones;
    QVector<QVector<KZBoneWeightEntry>> groups;
    bool weightsCarried = false;

    // -1 without a result to carry changes into, 0 for the pass-through copy, else the level.
    int passLevel = -1;
    bool valid = false;         // false after a refusal, until a rebuild succeeds
    bool refusalShown = false;  // the refusal was reported and no rebuild succeeded since
    bool insideRebuild = false;
    bool fullBlend = true;      // the next modify re-blends every stencil

    // The counts the refiner reaches from the gathered input: its edges are the input's edges
    // between live vertices (an input edge of no listed face makes the vertex count miss).
    KZSdvCounts refinedCounts(int levels) const
    {
        return uniformCounts(positions.size(), creaseWeights.size(), faceSlots.size(), faceVertexIndices.size(),
                             levels);
    }

    // Listed face i as the input holds it now, or null when its slot no longer holds a face of
    // the corner count the rebuild recorded.
    const KZFace *listedFace(const KZMeshNode *input, int i) const
    {
        const qint32 slot = faceSlots.at(i);
        const KZFace *face = slot < input->faceCount() ? input->faceAt(slot) : nullptr;
        return face && face->cornerCount == faceCorners.at(i) ? face : nullptr;
    }
};

KZModSdvNode::KZModSdvNode()
    : m_level(std::make_unique<KZIntNode>(this))
    , m_smoothTri(std::make_unique<KZBoolNode>(this))
    , m_interpolation(std::make_unique<KZIntNode>(this))
    , m_divTag(std::make_unique<KZBoolNode>(this))
    , m_uvMap(std::make_unique<KZUVIndexMap>())
    , m_state(std::make_unique<State>())
{
    setNodeType(N_MODSDV);
    setName(tr("Subdivision"));
    m_level->setData(2);
    m_smoothTri->setData(true);
    m_interpolation->setData(5);
    m_divTag->setData(false);
    addNodePort(m_level.get(), tr("Max Level"));
    addNodePort(m_smoothTri.get(), tr("smooth tri"));
    connect(m_level.get(), &KZVariantNode::refresh, this, &KZModSdvNode::sdvrefresh);
    connect(m_smoothTri.get(), &KZVariantNode::refresh, this, &KZModSdvNode::sdvrefresh);

    auto *result = new KZMeshNode;
    setOutputMesh(result);
    m_boneWeights = new KZTagBoneWeight;
    m_boneWeights->setDeleted(true);
    result->appendTag(m_boneWeights);
    m_normals = new KZTagNormal;
    m_normals->setDeleted(true);
    result->appendTag(m_normals);

    if (KZProject *project = KZProject::instance())
        connect(project, &KZProject::bonePurged, this, &KZModSdvNode::onBonePurged);
    installErrorCallback();
}

KZModSdvNode::~KZModSdvNode()
{
    freeRefinement();
    if (KZMeshNode *result = outputMesh())
        result->clear();
}

// --- Parameters -------------------------------------------------------------------------------

int KZModSdvNode::level() const
{
    return m_level->data();
}

bool KZModSdvNode::smoothTri() const
{
    return m_smoothTri->data();
}

bool KZModSdvNode::divTag() const
{
    return m_divTag->data();
}

int KZModSdvNode::interpolation() const
{
    return m_interpolation->data();
}

void KZModSdvNode::setLevel(int level)
{
    m_level->setData(level > 5 ? 5 : (level < 1 ? 0 : level));
}

void KZModSdvNode::setSmoothTri(bool on)
{
    m_smoothTri->setData(on);
}

void KZModSdvNode::setDivTag(bool on)
{
    m_divTag->setData(on);
}

void KZModSdvNode::setInterpolation(int mode)
{
    m_interpolation->setData(qBound(0, mode, 5));
}

KZModSdvParam KZModSdvNode::param() const
{
    return {level(), smoothTri(), divTag(), interpolation()};
}

void KZModSdvNode::setParam(const KZModSdvParam &param)
{
    setLevel(param.level);
    setSmoothTri(param.smoothTri);
    setDivTag(param.divTag);
    setInterpolation(param.interpolation);
}

void KZModSdvNode::sdvrefresh(KZNode *node)
{
    Q_UNUSED(node)
    m_level->setData(qBound(1, level(), 5));
    m_smoothTri->setData(smoothTri());
    setChanged(true);
}

bool KZModSdvNode::refinementValid() const
{
    return m_state->valid;
}

void KZModSdvNode::setRefusalReporter(RefusalReporter r)
{
    reporter() = std::move(r);
}

void KZModSdvNode::setInjectedRefusal(bool refuse)
{
    s_injectedRefusal = refuse;
}

// --- Chain protocol ---------------------------------------------------------------------------

bool KZModSdvNode::normalsCarried() const
{
    const KZMeshNode *input = inputMesh();
    return input && divTag() && input->findTag(N_TAGNORMAL);
}

void KZModSdvNode::freeRefinement()
{
    State &s = *m_state;
    s.refiner.reset();
    s.vertexStencils.clear();
    s.uvStencils.clear();
    s.normalStencils.clear();
    s.levelPositions.clear();
    s.channels.clear();
    s.desc = KZSdvTopology();
    s.withNormals = false;
    for (QVector<qint32> *list : {&s.vertexSlots, &s.vertexMap, &s.faceSlots, &s.faceCorners, &s.faceStart,
                                  &s.faceVertexIndices, &s.creasePairs, &s.uvIndices, &s.normalIndices,
                                  &s.faceMap})
        list->clear();
    s.positions.clear();
    s.vertexSharpness.clear();
    s.creaseWeights.clear();
    s.creaseSlots.clear();
    s.uvValues.clear();
    s.cornerNormals.clear();
    s.weightBuffer.clear();
    s.levelStamps.clear();
    s.reached.clear();
    s.refinedNormals.clear();
    s.refinedUVs.clear();
    s.refinedWeights.clear();
    s.passLevel = -1;
    s.fullBlend = true;
}

void KZModSdvNode::reset()
{
    KZModifierNode::setInput(nullptr, nullptr);
    if (KZMeshNode *result = outputMesh())
        result->clear();
    m_boneWeights->clear();
    clearSdefSet(m_boneWeights);
    m_normals->clear();
    freeRefinement();
}

void KZModSdvNode::gatherSource(KZMeshNode *input, bool withNormals)
{
    State &s = *m_state;
    const int slotCount = input->vertexCount();
    s.vertexMap.resize(slotCount);
    for (int v = 0; v < slotCount; ++v) {
        s.vertexMap[v] = s.vertexSlots.size();
        if (const KZVertex *vertex = input->vertexAt(v)) {
            s.vertexSlots.append(v);
            s.positions.append(vertex->position);
            s.vertexSharpness.append(vertex->weight);
        }
    }
    if (s.weightsCarried)
        s.weightBuffer.fill(0.0f, s.positions.size());

    // The edges (the input's table made again first) and the faces side by side: the edge job
    // writes only the input's edge table and the creases, the face job only the face lists.
    KZParallel::forEach(2, [&](int job) {
        if (job == 0)
            gatherCreases(input);
        else
            gatherFaces(input, withNormals);
    });
}

void KZModSdvNode::gatherFaces(const KZMeshNode *input, bool withNormals)
{
    State &s = *m_state;
    const int slotCount = input->vertexCount();
    m_uvMap->clear();
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!face || (face->cornerCount != 3 && face->cornerCount != 4))
            continue;
        bool named = true;
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            named = named && v >= 0 && v < slotCount && input->vertexAt(v);
        }
        if (!named)
            continue;
        s.faceSlots.append(f);
        s.faceCorners.append(face->cornerCount);
        s.faceStart.append(s.faceVertexIndices.size());
        for (int c = 0; c < face->cornerCount; ++c)
            s.faceVertexIndices.append(s.vertexMap.at(face->vertexIndices[c]));
        m_uvMap->addUVs(face->cornerCount, face->uvs);
        if (withNormals) {
            for (int c = 0; c < face->cornerCount; ++c) {
                s.normalIndices.append(s.cornerNormals.size());
                s.cornerNormals.append(face->normals[c]);
            }
        }
    }
    s.uvValues = m_uvMap->uvs();
    for (const KZUVIndexRecord &record : m_uvMap->records())
        for (int c = 0; c < record.cornerCount; ++c)
            s.uvIndices.append(record.indices[c]);
}

void KZModSdvNode::gatherCreases(KZMeshNode *input)
{
    State &s = *m_state;
    // A table built from the faces with nothing changed since is the one a build makes again.
    if (!input->edgesListEveryFaceSide())
        input->rebuildEdges();
    const int slotCount = input->vertexCount();
    // The records in memory order (the table's own order jumps); the slots are sorted by key after.
    s.creaseSlots.reserve(size_t(input->edgeCount()));
    s.creasePairs.reserve(2 * input->edgeCount());
    s.creaseWeights.reserve(input->edgeCount());
    input->forEachEdgeBatch([&](KZEdge *const *edges, int count) {
        for (int i = 0; i < count; ++i) {
            const KZEdge *edge = edges[i];
            const qint32 a = qint32(edge->lower);
            const qint32 b = qint32(edge->higher);
            if (a < 0 || b < 0 || a >= slotCount || b >= slotCount || !input->vertexAt(a) || !input->vertexAt(b))
                continue;
            s.creaseSlots.emplace_back(edge->key(), qint32(s.creaseWeights.size()));
            s.creasePairs << s.vertexMap.at(a) << s.vertexMap.at(b);
            s.creaseWeights.append(input->edgeWeight(edge));
        }
    });
    std::sort(s.creaseSlots.begin(), s.creaseSlots.end());
}

bool KZModSdvNode::createRefiner(bool withNormals)
{
    State &s = *m_state;
    const int lvl = qBound(1, level(), 5);

    s.channels.clear();
    s.channels.push_back({qint32(s.uvValues.size()), s.uvIndices.constData()});
    if (withNormals)
        s.channels.push_back({qint32(s.cornerNormals.size()), s.normalIndices.constData()});
    s.withNormals = withNormals;

    if (s.desc.faceCount == 0) {
        // A new descriptor: options as the parameters stand at this rebuild.
        Sdc::Options options;
        options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
        options.SetCreasingMethod(Sdc::Options::CREASE_CHAIKIN);
        options.SetTriangleSubdivision(smoothTri() ? Sdc::Options::TRI_SUB_SMOOTH : Sdc::Options::TRI_SUB_CATMARK);
        options.SetFVarLinearInterpolation(Sdc::Options::FVarLinearInterpolation(qBound(0, interpolation(), 5)));
        s.desc.options = options;
    }
    KZSdvTopology &d = s.desc;
    d.creaseCount = s.creaseWeights.size();
    d.creasePairs = s.creasePairs.constData();
    d.creaseWeights = s.creaseWeights.constData();
    d.vertexCount = s.positions.size();
    d.vertexSharpness = s.vertexSharpness.constData();
    d.faceCount = s.faceSlots.size();
    d.faceCorners = s.faceCorners.constData();
    d.faceVertexIndices = s.faceVertexIndices.constData();
    d.channelCount = int(s.channels.size());
    d.channels = s.channels.data();
    d.refuse = s_injectedRefusal;

    s.refiner.reset();
    s.vertexStencils.clear();
    s.uvStencils.clear();
    s.normalStencils.clear();
    lastReason().clear();
    Far::TopologyRefinerFactory<KZSdvTopology>::Options factoryOptions(Sdc::SCHEME_CATMARK, d.options);
    factoryOptions.validateFullTopology = false;
    s.refiner.reset(Far::TopologyRefinerFactory<KZSdvTopology>::Create(d, factoryOptions));
    if (!s.refiner)
        return false;

    // The last level keeps only what the result needs (its faces' vertices and face-varying
    // values); the levels above it keep their full topology for the interpolation.
    Far::TopologyRefiner::UniformOptions uniform(lvl);
    uniform.orderVerticesFromFacesFirst = false;
    uniform.fullTopologyInLastLevel = false;
    s.refiner->RefineUniform(uniform);
    return true;
}

void KZModSdvNode::makeTables(const std::function<void()> &alongside)
{
    State &s = *m_state;
    // The tables read the refiner only and each job writes its own table.
    const Far::TopologyRefiner &refiner = *s.refiner;
    const bool withNormals = s.withNormals;
    auto vertexTables = [&] { s.vertexStencils = makeStencils(refiner, KZSdvInterpolation::Vertex, 0); };
    auto faceVaryingTables = [&] {
        s.uvStencils = makeStencils(refiner, KZSdvInterpolation::FaceVarying, 0);
        if (withNormals)
            s.normalStencils = makeStencils(refiner, KZSdvInterpolation::FaceVarying, 1);
    };
    if (alongside)
        sideBySide(alongside, {vertexTables, faceVaryingTables});
    else
        sideBySide(faceVaryingTables, {vertexTables});
    s.levelStamps.assign(size_t(refiner.GetMaxLevel()), {});
    for (int level = 1; level <= refiner.GetMaxLevel(); ++level)
        s.levelStamps[size_t(level - 1)].assign(size_t(refiner.GetLevel(level).GetNumVertices()), 0u);
    s.stamp = 0;
    s.fullBlend = true;
}

bool KZModSdvNode::refine(bool withNormals)
{
    if (!createRefiner(withNormals))
        return false;
    makeTables({});
    return true;
}

const std::vector<std::vector<Far::Index>> &KZModSdvNode::reachedFrom(const QVector<qint32> &moved)
{
    State &s = *m_state;
    const Far::TopologyRefiner &refiner = *s.refiner;
    // A refined vertex reads only vertices of its parent's faces and the parent's edge neighbours:
    // a face point the face's vertices, an edge point its ends and the vertices of the edge's faces,
    // a vertex point the vertices of its faces and its edge neighbours, whatever the creases. So
    // the children of the faces around a vertex that may have changed, of their edges and of their
    // vertices, and of its edges and their ends, hold every vertex of the next level that may read
    // it. Stencils reached beyond their true readers are blended again to the same bits.
    const std::vector<Far::Index> from(moved.cbegin(), moved.cend());
    s.reached.resize(size_t(refiner.GetMaxLevel()));
    for (int level = 0; level < refiner.GetMaxLevel(); ++level) {
        const Far::TopologyLevel &parent = refiner.GetLevel(level);
        std::vector<quint32> &stamps = s.levelStamps[size_t(level)];
        const std::vector<Far::Index> &reached = level == 0 ? from : s.reached[size_t(level - 1)];
        std::vector<Far::Index> &next = s.reached[size_t(level)];
        next.clear();
        auto reach = [&](Far::Index child) {
            if (child < 0 || child >= Far::Index(stamps.size()) || stamps[size_t(child)] == s.stamp)
                return;
            stamps[size_t(child)] = s.stamp;
            next.push_back(child);
        };
        for (const Far::Index v : reached) {
            if (v < 0 || v >= parent.GetNumVertices())
                continue;
            reach(parent.GetVertexChildVertex(v));
            const Far::ConstIndexArray edges = parent.GetVertexEdges(v);
            for (int e = 0; e < edges.size(); ++e) {
                reach(parent.GetEdgeChildVertex(edges[e]));
                const Far::ConstIndexArray ends = parent.GetEdgeVertices(edges[e]);
                reach(parent.GetVertexChildVertex(ends[0]));
                reach(parent.GetVertexChildVertex(ends[1]));
            }
            const Far::ConstIndexArray faces = parent.GetVertexFaces(v);
            for (int f = 0; f < faces.size(); ++f) {
                reach(parent.GetFaceChildVertex(faces[f]));
                const Far::ConstIndexArray faceEdges = parent.GetFaceEdges(faces[f]);
                for (int e = 0; e < faceEdges.size(); ++e)
                    reach(parent.GetEdgeChildVertex(faceEdges[e]));
                const Far::ConstIndexArray corners = parent.GetFaceVertices(faces[f]);
                for (int c = 0; c < corners.size(); ++c)
                    reach(parent.GetVertexChildVertex(corners[c]));
            }
        }
    }
    return s.reached;
}

void KZModSdvNode::buildResultTopology(KZMeshNode *input)
{
    State &s = *m_state;
    KZMeshNode *result = outputMesh();
    const int maxLevel = s.refiner->GetMaxLevel();
    const Far::TopologyLevel &last = s.refiner->GetLevel(maxLevel);
    const int faceCount = last.GetNumFaces();
    const int vertexCount = last.GetNumVertices();

    // The records were made ahead from the predicted counts; they are made again only where the
    // prediction missed (the vertex count, when an input edge lies on no listed face).
    if (result->faceCount() != faceCount)
        result->allocateFaces(faceCount);
    if (result->vertexCount() != vertexCount)
        result->allocateVertices(vertexCount);

    // Every result face is a quad. As KZMeshNode::buildFaces links its records: each vertex lists
    // each of its faces once, in face order, in a list allocated at its final size.
    auto listed = [&](const Far::ConstIndexArray &corners, int c) {
        const Far::Index v = corners[c];
        if (v < 0 || v >= vertexCount)
            return false;
        for (int k = 0; k < c; ++k) {
            if (corners[k] == v)
                return false;
        }
        return true;
    };
    std::vector<qint32> valence(size_t(vertexCount), 0);
    for (int f = 0; f < faceCount; ++f) {
        const Far::ConstIndexArray corners = last.GetFaceVertices(f);
        for (int c = 0; c < corners.size() && c < 4; ++c) {
            if (listed(corners, c))
                ++valence[size_t(corners[c])];
        }
    }
    for (int v = 0; v < vertexCount; ++v)
        result->vertexAt(v)->faces.reserve(valence[size_t(v)]);
    for (int f = 0; f < faceCount; ++f) {
        const Far::ConstIndexArray corners = last.GetFaceVertices(f);
        KZFace *face = result->faceAt(f);
        face->cornerCount = qMin(4, corners.size());
        for (int c = 0; c < face->cornerCount; ++c) {
            face->vertexIndices[c] = corners[c];
            if (listed(corners, c))
                result->vertexAt(corners[c])->faces.append(f);
        }
    }

    // Every result face inherits its base face's shader index and hidden flag.
    QVector<qint32> base(s.faceSlots.size());
    for (int b = 0; b < base.size(); ++b)
        base[b] = b;
    for (int l = 0; l < maxLevel; ++l) {
        const Far::TopologyLevel &parent = s.refiner->GetLevel(l);
        QVector<qint32> next(s.refiner->GetLevel(l + 1).GetNumFaces(), 0);
        for (int f = 0; f < parent.GetNumFaces(); ++f) {
            const Far::ConstIndexArray children = parent.GetFaceChildFaces(f);
            for (int i = 0; i < children.size(); ++i)
                next[children[i]] = base.at(f);
        }
        base = next;
    }
    for (int f = 0; f < base.size() && f < result->faceCount(); ++f) {
        const KZFace *source = input->faceAt(s.faceSlots.at(base.at(f)));
        KZFace *face = result->faceAt(f);
        face->shaderIndex = source->shaderIndex;
        if (source->flags & KZFace::Hidden)
            face->flags |= KZFace::Hidden;
    }
}

void KZModSdvNode::rebuild()
{
    KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!input || !result)
        return;
    State &s = *m_state;
    freeRefinement();
    s.valid = false;
    result->setName(input->name());
    const bool withNormals = normalsCarried();
    s.weightsCarried = gatherBoneWeights(input);

    if (level() == 0) {
        copySource(input);
        s.passLevel = 0;
    } else {
        gatherSource(input, withNormals);
        if (s.positions.isEmpty() || s.faceSlots.isEmpty()) {
            // Nothing to refine: the result keeps what it held and the transfers find nothing.
            freeRefinement();
            return;
        }
        m_boneWeights->clear();
        clearSdefSet(m_boneWeights);
        m_normals->clear();
        m_normals->setDeleted(true);
        result->setNormalsFrozen(false);
        // The result's records are made while the library refines (their counts follow from the
        // input's), its topology while the stencil tables are written. The calling thread refines
        // and links the result's faces, with heap memory made ready for the library's tables (about
        // 210 bytes per result face with the UV channel, more with the normal channel) and the
        // linking's scratch.
        bool refined = false;
        const KZSdvCounts counts = s.refinedCounts(qBound(1, level(), 5));
        if (!admitResult(counts.vertices, counts.faces)) {
            abandonResult();
            return;
        }
        {
            const size_t perFace = withNormals ? 288 : 224;
            KZSdvHeapReserve reserve(counts.fits() ? size_t(counts.faces) * perFace + size_t(counts.vertices) * 16 : 0);
            sideBySide([&] { refined = createRefiner(withNormals); },
                       {[&] {
                           result->clear();
                           if (counts.fits()) {
                               result->allocateFaces(int(counts.faces));
                               result->allocateVertices(int(counts.vertices));
                           }
                       }});
            if (refined)
                makeTables([this, input] { buildResultTopology(input); });
        }
        kzmemory::allocationCheck(kzmemory::CheckSite::Build);
        if (!refined) {
            refuse(lastReason());
            return;
        }
        // The result's update rebuilds its edge table (it is marked fully dirty at the end of the
        // rebuild); two vertices of an input edge are never joined at level 1 or more, so no
        // crease edge of the input's normal tag has an image here.
        result->setSmoothAngle(input->smoothAngle());
        if (input->findTag(N_TAGNORMAL)) {
            m_normals->rebuild();
            m_normals->setDeleted(false);
        }
        s.passLevel = qBound(1, level(), 5);
    }
    s.valid = true;
    s.refusalShown = false;
    s.insideRebuild = true;
    s.fullBlend = true;
    modify();
    copyUVs();
    copyBoneWeights();
    s.insideRebuild = false;
    result->setDirty(KZMeshNode::DirtyAll);
}

void KZModSdvNode::abandonResult()
{
    freeRefinement();
    m_state->valid = false;
    if (KZMeshNode *result = outputMesh())
        result->clear();
    m_boneWeights->clear();
    clearSdefSet(m_boneWeights);
    m_boneWeights->setDeleted(true);
    m_normals->clear();
    m_normals->setDeleted(true);
    if (KZMeshNode *result = outputMesh())
        result->setDirty(KZMeshNode::DirtyAll);
}

void KZModSdvNode::refuse(const QString &reason)
{
    State &s = *m_state;
    abandonResult();

    QString text = QCoreApplication::translate("KZModSdvNode", "Far::TopologyRefinerFactory::Create failed.");
    text += QStringLiteral("\nsdvname:") + name();
    if (KZMeshNode *source = sourceMesh())
        text += QStringLiteral("\nrootname:") + source->name();
    qWarning().noquote() << text.simplified() << "reason:" << (reason.isEmpty() ? QStringLiteral("-") : reason);
    if (s.refusalShown)
        return;
    s.refusalShown = true;
    if (reporter())
        reporter()(text);
}

bool KZModSdvNode::modify()
{
    KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input || !result)
        return false;
    State &s = *m_state;
    if (!s.valid || s.passLevel < 0)
        return false;

    if (s.passLevel == 0) {
        const int n = qMin(input->vertexCount(), s.vertexMap.size());
        for (int v = 0; v < n; ++v) {
            const KZVertex *vertex = input->vertexAt(v);
            const qint32 r = s.vertexMap.at(v);
            if (vertex && r >= 0 && r < result->vertexCount() && result->vertexAt(r))
                result->setVertexPosition(r, vertex->position);
        }
        result->setSmoothAngle(input->smoothAngle());
        result->setDirty(KZMeshNode::DirtyGeometry);
        return false;
    }

    if (s.positions.isEmpty() || s.faceSlots.isEmpty() || s.vertexStencils.empty())
        return false;
    const int levels = int(s.vertexStencils.size());
    const KZSdvStencils &table = *s.vertexStencils.back();
    const int stencils = table.count();
    if (result->vertexCount() != stencils)
        return false;

    // The current positions into the snapshot; the moved ones are noted.
    QVector<qint32> moved;
    for (int i = 0; i < s.vertexSlots.size(); ++i) {
        const qint32 slot = s.vertexSlots.at(i);
        const KZVertex *vertex = slot < input->vertexCount() ? input->vertexAt(slot) : nullptr;
        if (!vertex)
            continue;
        const zvm::Vector3 &p = vertex->position;
        zvm::Vector3 &kept = s.positions[i];
        if (p.x != kept.x || p.y != kept.y || p.z != kept.z) {
            kept = p;
            moved.append(i);
        }
    }
    // The positions of level l's vertices (0 the control values).
    auto levelValues = [&](int l) -> const QVector<zvm::Vector3> & {
        return l == 0 ? s.positions : s.levelPositions[size_t(l - 1)];
    };
    if (s.fullBlend || qint64(moved.size()) * 8 > qint64(s.positions.size())) {
        s.levelPositions.resize(size_t(levels - 1));
        for (int l = 0; l + 1 < levels; ++l)
            blendAll(*s.vertexStencils[size_t(l)], levelValues(l), s.levelPositions[size_t(l)]);
        blendEach(table, levelValues(levels - 1),
                  [result](int k, const zvm::Vector3 &p) { result->vertexAt(k)->position = p; });
        s.fullBlend = false;
    } else if (!moved.isEmpty()) {
        // Only the stencils that read a moved vertex; the others keep their bits.
        if (++s.stamp == 0) {
            for (std::vector<quint32> &stamps : s.levelStamps)
                std::fill(stamps.begin(), stamps.end(), 0u);
            s.stamp = 1;
        }
        // Level by level, each from the level before as it now stands.
        const std::vector<std::vector<Far::Index>> &readers = reachedFrom(moved);
        for (int l = 0; l < levels; ++l) {
            const KZSdvStencils &level = *s.vertexStencils[size_t(l)];
            const zvm::Vector3 *values = levelValues(l).constData();
            const int count = level.count();
            if (l + 1 == levels) {
                for (const Far::Index st : readers[size_t(l)]) {
                    if (st < stencils)
                        result->vertexAt(st)->position = blendStencil(table, st, values);
                }
            } else {
                zvm::Vector3 *out = s.levelPositions[size_t(l)].data();
                for (const Far::Index st : readers[size_t(l)]) {
                    if (st < count)
                        out[st] = blendStencil(level, st, values);
                }
            }
        }
    }

    if (normalsCarried() && s.withNormals && !s.normalStencils.empty() && s.refiner) {
        result->setNormalsFrozen(true);
        if (input != sourceMesh())
            input->updateNormals(s.insideRebuild ? 0x401 : 0x1);
        for (int i = 0; i < s.faceSlots.size(); ++i) {
            if (const KZFace *face = s.listedFace(input, i))
                for (int c = 0; c < face->cornerCount; ++c)
                    s.cornerNormals[s.faceStart.at(i) + c] = face->normals[c];
        }
        blendLevels(s.normalStencils, s.cornerNormals, s.refinedNormals);
        const Far::TopologyLevel &last = s.refiner->GetLevel(s.refiner->GetMaxLevel());
        const int faces = qMin(result->faceCount(), last.GetNumFaces());
        for (int f = 0; f < faces; ++f) {
            KZFace *face = result->faceAt(f);
            KZFaceNormalData *record = m_normals->faceNormal(f);
            const Far::ConstIndexArray values = last.GetFaceFVarValues(f, 1);
            for (int k = 0; k < 4 && k < values.size(); ++k) {
                const qint32 value = values[k];
                if (value < 0 || value >= s.refinedNormals.size())
                    continue;
                const zvm::Vector3 n = s.refinedNormals.at(value);
                face->normals[k] = n;
                if (record)
                    record->setCorner(k, KZFaceNormalData::Fixed, zvm::Quaternion(n));
            }
        }
    }
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyGeometry);
    return false;
}

bool KZModSdvNode::copyUVs()
{
    KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    State &s = *m_state;
    if (!input || !result || !s.valid || s.passLevel < 0)
        return false;
    if (s.passLevel == 0) {
        copyUnrefinedAttributes(input);
        return false;
    }
    if (result->vertexCount() == 0 || s.uvValues.isEmpty() || s.uvStencils.empty() || !s.refiner)
        return false;
    // Corners that shared a UV at the rebuild still share one value: the last corner's UV wins.
    for (int i = 0; i < s.faceSlots.size(); ++i) {
        if (const KZFace *face = s.listedFace(input, i))
            for (int c = 0; c < face->cornerCount; ++c)
                s.uvValues[s.uvIndices.at(s.faceStart.at(i) + c)] = face->uvs[c];
    }
    blendLevels(s.uvStencils, s.uvValues, s.refinedUVs);
    // Each result corner reads its face-varying value as the refiner's last level names it.
    const Far::TopologyLevel &last = s.refiner->GetLevel(s.refiner->GetMaxLevel());
    const int faces = qMin(result->faceCount(), last.GetNumFaces());
    const zvm::Vector2 *refined = s.refinedUVs.constData();
    const int refinedCount = s.refinedUVs.size();
    constexpr int chunk = 16384;
    KZParallel::forEach((faces + chunk - 1) / chunk, [&](int job) {
        const int end = qMin(faces, (job + 1) * chunk);
        for (int f = job * chunk; f < end; ++f) {
            KZFace *face = result->faceAt(f);
            const Far::ConstIndexArray values = last.GetFaceFVarValues(f, 0);
            for (int k = 0; k < 4 && k < values.size(); ++k) {
                const qint32 value = values[k];
                if (value >= 0 && value < refinedCount)
                    face->uvs[k] = refined[value];
            }
        }
    });
    if (!s.insideRebuild) {
        result->setDirty(KZMeshNode::DirtyUVs);
        result->setChanged(KZMeshNode::RenderVertexData);
    }
    return false;
}

bool KZModSdvNode::copyVertexAttributes()
{
    KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    State &s = *m_state;
    if (!input || !result || !s.valid || s.passLevel < 0 || result->vertexCount() == 0)
        return false;
    if (s.passLevel == 0) {
        copyUnrefinedAttributes(input);
        return false;
    }
    if (!s.refiner)
        return false;
    // New crease weights by the keys the rebuild recorded (other edges are skipped), new corner
    // sharpness from the live vertices.
    for (auto it = input->edges().cbegin(); it != input->edges().cend(); ++it) {
        const std::pair<quint64, qint32> probe(it.key(), std::numeric_limits<qint32>::min());
        const auto slot = std::lower_bound(s.creaseSlots.cbegin(), s.creaseSlots.cend(), probe);
        if (slot != s.creaseSlots.cend() && slot->first == it.key())
            s.creaseWeights[slot->second] = input->edgeWeight(it.value());
    }
    for (int i = 0; i < s.vertexSlots.size(); ++i) {
        const qint32 v = s.vertexSlots.at(i);
        if (const KZVertex *vertex = v < input->vertexCount() ? input->vertexAt(v) : nullptr)
            s.vertexSharpness[i] = vertex->weight;
    }
    const int facesBefore = s.refiner->GetLevel(s.refiner->GetMaxLevel()).GetNumFaces();
    if (!refine(s.withNormals)) {
        refuse(lastReason());
        return false;
    }
    // The same topology refined again: the result's faces stay as they are.
    if (s.refiner->GetLevel(s.refiner->GetMaxLevel()).GetNumFaces() != facesBefore
        || s.vertexStencils.empty() || s.vertexStencils.back()->count() != result->vertexCount()) {
        input->setDirty(KZMeshNode::DirtyAll);
        return false;
    }
    result->setDirty(KZMeshNode::DirtyGeometry);
    modify();
    return false;
}

// --- Bone weights -----------------------------------------------------------------------------

namespace {

KZTagBoneWeight *liveSkin(const KZMeshNode *mesh)
{
    return mesh ? qobject_cast<KZTagBoneWeight *>(mesh->findTag(N_TAGBONEWEIGHT)) : nullptr;
}

bool liveInputVertex(const KZMeshNode *mesh, qint32 v)
{
    return v >= 0 && v < mesh->vertexCount() && mesh->vertexAt(v);
}

// The bones named by the entries whose vertex exists, sorted by bone index.
QVector<KZBone *> sortedBones(QVector<KZBone *> bones)
{
    std::stable_sort(bones.begin(), bones.end(), [](const KZBone *a, const KZBone *b) { return a->index < b->index; });
    return bones;
}

} // namespace

bool KZModSdvNode::gatherBoneWeights(KZMeshNode *input)
{
    State &s = *m_state;
    s.weightedBones.clear();
    s.groups.clear();
    s.weightsCarried = false;
    m_boneWeights->setDeleted(true);
    const KZTagBoneWeight *skin = liveSkin(input);
    if (!input || !skin || skin->entryCount() == 0 || !divTag())
        return false;
    QHash<KZBone *, int> groupOf;
    QVector<KZBone *> bones;
    QVector<QVector<KZBoneWeightEntry>> groups;
    for (int i = 0; i < skin->entryCount(); ++i) {
        const KZBoneWeightEntry &entry = skin->entryAt(i);
        if (!liveInputVertex(input, entry.index) || !isLiveBone(entry.bone))
            continue;
        auto it = groupOf.find(entry.bone);
        if (it == groupOf.end()) {
            it = groupOf.insert(entry.bone, bones.size());
            bones.append(entry.bone);
            groups.append(QVector<KZBoneWeightEntry>());
        }
        groups[it.value()].append(entry);
    }
    s.weightedBones = sortedBones(bones);
    for (KZBone *bone : qAsConst(s.weightedBones))
        s.groups.append(groups.at(groupOf.value(bone)));
    s.weightsCarried = !s.groups.isEmpty();
    return s.weightsCarried;
}

bool KZModSdvNode::boneSetChanged(KZMeshNode *input) const
{
    const State &s = *m_state;
    const KZTagBoneWeight *skin = liveSkin(input);
    if (!s.weightsCarried || !skin || skin->entryCount() == 0 || !divTag())
        return false;
    QVector<KZBone *> bones;
    QSet<KZBone *> seen;
    for (int i = 0; i < skin->entryCount(); ++i) {
        const KZBoneWeightEntry &entry = skin->entryAt(i);
        if (!liveInputVertex(input, entry.index) || !isLiveBone(entry.bone) || seen.contains(entry.bone))
            continue;
        seen.insert(entry.bone);
        bones.append(entry.bone);
    }
    return sortedBones(bones) != s.weightedBones;
}

bool KZModSdvNode::copyBoneWeights()
{
    KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    State &s = *m_state;
    if (!input || !result || !s.valid || s.passLevel < 0 || result->vertexCount() == 0)
        return false;
    KZTagBoneWeight *skin = liveSkin(input);
    if (divTag() && boneSetChanged(input)) {
        input->setDirty(KZMeshNode::DirtyAll);
        return true;
    }
    m_boneWeights->clear();
    clearSdefSet(m_boneWeights);
    if (!skin) {
        m_boneWeights->setDeleted(true);
        return false;
    }
    m_boneWeights->setDeleted(false);
    if (skin->entryCount() == 0)
        return false;

    const QVector<qint32> sdef = skin->sdefVertices();
    if (s.passLevel == 0) {
        for (qint32 v : sdef)
            if (liveInputVertex(input, v) && v < s.vertexMap.size())
                m_boneWeights->insertSdefVertex(s.vertexMap.at(v));
        for (int i = 0; i < skin->entryCount(); ++i) {
            const KZBoneWeightEntry &e = skin->entryAt(i);
            if (liveInputVertex(input, e.index) && e.index < s.vertexMap.size())
                m_boneWeights->addWeight({s.vertexMap.at(e.index), e.weight, e.bone});
        }
    } else if (s.weightedBones.isEmpty() || s.vertexStencils.empty()) {
        // Not carried: every result vertex is bound to the first entry's bone.
        const int n = result->vertexCount();
        if (!sdef.isEmpty())
            for (int v = 0; v < n; ++v)
                m_boneWeights->insertSdefVertex(v);
        KZBone *bone = skin->entryAt(0).bone;
        for (int v = 0; v < n; ++v)
            m_boneWeights->addWeight({v, 1.0f, bone});
    } else {
        const StencilLevels &table = s.vertexStencils;
        const int n = qMin(result->vertexCount(), table.back()->count());
        s.weightBuffer.fill(0.0f, s.positions.size());
        auto mapped = [&](qint32 v) { return v >= 0 && v < s.vertexMap.size() ? s.vertexMap.at(v) : -1; };
        if (!sdef.isEmpty()) {
            for (qint32 v : sdef) {
                const qint32 m = mapped(v);
                if (liveInputVertex(input, v) && m >= 0 && m < s.weightBuffer.size())
                    s.weightBuffer[m] = 1.0f;
            }
            blendLevels(table, s.weightBuffer, s.refinedWeights);
            for (int v = 0; v < n; ++v)
                if (s.refinedWeights.at(v) != 0.0f)
                    m_boneWeights->insertSdefVertex(v);
        }
        // One bone at a time: the buffer holds that bone's input weights, the table spreads them.
        for (KZBone *bone : qAsConst(s.weightedBones)) {
            s.weightBuffer.fill(0.0f);
            for (int i = 0; i < s.vertexSlots.size(); ++i) {
                const KZBoneWeightEntry key{s.vertexSlots.at(i), 0.0f, bone};
                if (skin->hasWeight(key))
                    s.weightBuffer[i] = skin->weight(key)->weight;
            }
            blendLevels(table, s.weightBuffer, s.refinedWeights);
            for (int v = 0; v < n; ++v)
                if (s.refinedWeights.at(v) != 0.0f)
                    m_boneWeights->addWeight({v, s.refinedWeights.at(v), bone});
        }
    }
    m_boneWeights->setSettings(skin->settings());
    m_boneWeights->onMeshChanged(0);
    return false;
}

bool KZModSdvNode::weightsChanged()
{
    copyBoneWeights();
    return false;
}

void KZModSdvNode::onBonePurged(KZNode *bone)
{
    State &s = *m_state;
    bool held = false;
    for (int g = s.weightedBones.size() - 1; g >= 0; --g) {
        if (static_cast<KZNode *>(s.weightedBones.at(g)) != bone)
            continue;
        s.weightedBones.removeAt(g);
        s.groups.removeAt(g);
        held = true;
    }
    if (!held)
        return;
    s.weightsCarried = !s.groups.isEmpty();
    // The groups changed: the next update rebuilds them.
    if (KZMeshNode *input = inputMesh())
        input->setDirty(KZMeshNode::DirtyAll);
}

// --- Level 0 ----------------------------------------------------------------------------------

void KZModSdvNode::copySource(KZMeshNode *input)
{
    State &s = *m_state;
    KZMeshNode *result = outputMesh();
    result->clear();
    input->rebuildEdges();

    const int slotCount = input->vertexCount();
    s.vertexMap.fill(-1, slotCount);
    for (int v = 0; v < slotCount; ++v) {
        const KZVertex *vertex = input->vertexAt(v);
        if (!vertex)
            continue;
        const int r = result->appendVertex(vertex->position);
        result->vertexAt(r)->weight = vertex->weight;
        s.vertexMap[v] = r;
    }
    s.faceMap.fill(-1, input->faceCount());
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!face || face->cornerCount < 2 || face->cornerCount > 4)
            continue;
        qint32 corners[4] = {0, 0, 0, 0};
        bool named = true;
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            named = named && v >= 0 && v < slotCount && s.vertexMap.at(v) >= 0;
            corners[c] = named ? s.vertexMap.at(v) : 0;
        }
        if (!named)
            continue;
        const int r = result->appendFace(face->cornerCount, corners);
        KZFace *copy = result->faceAt(r);
        copy->assign(*face);
        for (int c = 0; c < face->cornerCount; ++c)
            copy->vertexIndices[c] = corners[c];
        copy->flags &= KZFace::Hidden;
        s.faceMap[f] = r;
    }
    result->rebuildEdges();
    result->setSmoothAngle(input->smoothAngle());
    m_normals->clear();
    m_normals->setDeleted(true);
    result->setNormalsFrozen(false);
    if (auto *tag = qobject_cast<KZTagNormal *>(input->findTag(N_TAGNORMAL))) {
        m_normals->rebuild();
        m_normals->setDeleted(false);
        for (quint64 key : tag->creaseEdges()) {
            const qint32 a = KZEdge::lowerOfKey(key);
            const qint32 b = KZEdge::higherOfKey(key);
            if (a < 0 || b < 0 || a >= slotCount || b >= slotCount || s.vertexMap.at(a) < 0 || s.vertexMap.at(b) < 0)
                continue;
            m_normals->addCreaseEdge(result->findEdge(s.vertexMap.at(a), s.vertexMap.at(b)));
        }
    }
}

void KZModSdvNode::copyUnrefinedAttributes(KZMeshNode *input)
{
    State &s = *m_state;
    KZMeshNode *result = outputMesh();
    const int faces = qMin(input->faceCount(), s.faceMap.size());
    for (int f = 0; f < faces; ++f) {
        const KZFace *face = input->faceAt(f);
        const qint32 r = s.faceMap.at(f);
        if (!face || face->cornerCount < 2 || face->cornerCount > 4 || r < 0 || r >= result->faceCount())
            continue;
        KZFace *copy = result->faceAt(r);
        for (int c = 0; c < face->cornerCount && copy; ++c)
            copy->uvs[c] = face->uvs[c];
    }
    const int vertices = qMin(input->vertexCount(), s.vertexMap.size());
    for (int v = 0; v < vertices; ++v) {
        const KZVertex *vertex = input->vertexAt(v);
        const qint32 r = s.vertexMap.at(v);
        if (vertex && r >= 0 && r < result->vertexCount() && result->vertexAt(r))
            result->vertexAt(r)->weight = vertex->weight;
    }
    for (const KZEdge *edge : input->edges()) {
        const qint32 a = qint32(edge->lower);
        const qint32 b = qint32(edge->higher);
        if (a < 0 || b < 0 || a >= vertices || b >= vertices)
            continue;
        const qint32 ra = s.vertexMap.at(a);
        const qint32 rb = s.vertexMap.at(b);
        if (ra < 0 || rb < 0)
            continue;
        if (KZEdge *image = result->findEdge(ra, rb))
            result->storeEdgeWeight(image, input->edgeWeight(edge));
    }
    if (!s.insideRebuild) {
        result->setDirty(KZMeshNode::DirtyUVs);
        result->setChanged(KZMeshNode::RenderVertexData);
    }
}

// --- Copy -------------------------------------------------------------------------------------

std::unique_ptr<KZModifierNode> KZModSdvNode::clone() const
{
    auto copy = std::make_unique<KZModSdvNode>();
    copyNodeStateTo(*copy);
    copy->setLevel(level());
    copy->setSmoothTri(smoothTri());
    copy->setInterpolation(interpolation());
    copy->setDivTag(divTag());
    cloneTags(copy.get());
    return copy;
}
