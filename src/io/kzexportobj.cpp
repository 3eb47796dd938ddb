#include "io/kzexportobj.h"

#include "app/kzparallel.h"
#include "app/kzutility.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzexportimages.h"
#include "io/kzioreport.h"
#include "io/kznumbertext.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzuvindexmap.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

using kznumbertext::appendFixed;
using kznumbertext::writeGeneral;

// One mesh to write: its live vertices numbered in slot order, its live faces grouped by shader
// (ascending shader index), and its distinct texture coordinates in first-seen order with each
// face corner's 1-based position among them.
struct KZExportOBJ::Entry
{
    KZMeshNode *mesh = nullptr;
    std::vector<qint32> vertexNumbers;  // per vertex slot; -1 for an empty slot
    qint64 vertexCount = 0;
    std::vector<int> shaders;
    std::vector<std::vector<int>> groups;  // face slots per shader
    std::vector<zvm::Vector2> uvs;
    std::unique_ptr<qint32[]> cornerUVs;  // per face slot, four entries (only a written face's)
};

namespace {

// Lines formatted by one parallel job.
const int objLinesPerBlock = 16384;

inline char *objPutInt(char *p, qint64 value)
{
    return std::to_chars(p, p + 24, value).ptr;
}

} // namespace

// The text on its way to the file, in order. Short pieces collect in text(); appendLines()
// formats many lines in blocks side by side and hands each finished block to the file as soon
// as every block before it is there, so the file takes the text while later blocks are still
// being made. The bytes are the same as one line after another.
class KZExportOBJ::TextOut
{
public:
    explicit TextOut(QIODevice &file) : m_file(file) {}

    QByteArray &text() { return m_text; }

    // write(i, p) writes line i at p (at most maxLine bytes) and returns the end.
    template <typename Write>
    void appendLines(int count, int maxLine, const Write &write);

    // Hands the rest to the file; true when the file took every byte.
    bool finish()
    {
        putText();
        return m_ok;
    }

private:
    struct Block
    {
        std::unique_ptr<char[]> text;
        size_t capacity = 0;
        qint64 size = 0;
    };

    void put(const char *data, qint64 size)
    {
        if (m_ok && size > 0)
            m_ok = m_file.write(data, size) == size;
    }
    void putText()
    {
        put(m_text.constData(), m_text.size());
        m_text.clear();
    }
    Block takeSpare(size_t capacity)
    {
        {
            std::lock_guard<std::mutex> lock(m_spareMutex);
            while (!m_spare.empty()) {
                Block block = std::move(m_spare.back());
                m_spare.pop_back();
                if (block.capacity >= capacity)
                    return block;
            }
        }
        Block block;
        block.text.reset(new char[capacity]);
        block.capacity = capacity;
        return block;
    }
    void giveSpare(Block &&block)
    {
        std::lock_guard<std::mutex> lock(m_spareMutex);
        m_spare.push_back(std::move(block));
    }

    QIODevice &m_file;
    QByteArray m_text;
    bool m_ok = true;
    std::mutex m_writeMutex;  // held while a block goes to the file
    std::mutex m_spareMutex;
    std::vector<Block> m_spare;  // written blocks' memory, reused
};

template <typename Write>
void KZExportOBJ::TextOut::appendLines(int count, int maxLine, const Write &write)
{
    putText();
    const int blocks = (count + objLinesPerBlock - 1) / objLinesPerBlock;
    std::vector<Block> done(static_cast<size_t>(blocks));
    std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[size_t(blocks)]);
    for (int b = 0; b < blocks; ++b)
        ready[b].store(false);
    std::atomic<int> next{0};  // the first block not yet in the file
    // Writes the ready blocks at the head of the line, unless another thread already does: that
    // one looks again after letting go, so a block made ready meanwhile is not left behind.
    const auto putReady = [&](bool wait) {
        for (;;) {
            int b = next.load();
            if (b >= blocks || !ready[b].load())
                return;
            std::unique_lock<std::mutex> lock(m_writeMutex, std::defer_lock);
            if (wait)
                lock.lock();
            else if (!lock.try_lock())
                return;
            while ((b = next.load()) < blocks && ready[b].load()) {
                put(done[size_t(b)].text.get(), done[size_t(b)].size);
                giveSpare(std::move(done[size_t(b)]));
                next.store(b + 1);
            }
        }
    };
    KZParallel::forEach(blocks, [&](int b) {
        const int begin = b * objLinesPerBlock;
        const int end = qMin(count, begin + objLinesPerBlock);
        Block block = takeSpare(size_t(objLinesPerBlock) * size_t(maxLine));
        char *const start = block.text.get();
        char *p = start;
        for (int i = begin; i < end; ++i)
            p = write(i, p);
        block.size = p - start;
        done[size_t(b)] = std::move(block);
        ready[b].store(true);
        putReady(false);
    });
    putReady(true);
}

namespace {

// Slices of the collection passes: enough for every thread, each worth a job.
int objSlices(qint64 count)
{
    return int(qBound<qint64>(1, count / 4096, 256));
}

// Numbers the live vertex slots in slot order; -1 for an empty slot.
void objNumberVertices(const QVector<KZVertex *> &vertices, std::vector<qint32> &numbers, qint64 &count)
{
    const int slices = objSlices(vertices.size());
    numbers.resize(size_t(vertices.size()));
    std::vector<qint32> live(size_t(slices) + 1, 0);
    KZParallel::forEachSlice(vertices.size(), slices, [&](int begin, int end, int slice) {
        qint32 n = 0;
        for (int i = begin; i < end; ++i)
            n += vertices.at(i) ? 1 : 0;
        live[size_t(slice) + 1] = n;
    });
    for (int slice = 0; slice < slices; ++slice)
        live[size_t(slice) + 1] += live[size_t(slice)];
    KZParallel::forEachSlice(vertices.size(), slices, [&](int begin, int end, int slice) {
        qint32 n = live[size_t(slice)];
        for (int i = begin; i < end; ++i)
            numbers[size_t(i)] = vertices.at(i) ? n++ : -1;
    });
    count = live[size_t(slices)];
}

// The faces to write (at least one corner, the first four on live vertices) by shader, each
// group in slot order. A shader index that names no material counts as none (the preset
// "Default", -1).
std::map<int, std::vector<int>> objGroupFaces(const KZProject &project, const KZMeshNode &mesh)
{
    const QVector<KZVertex *> &vertices = mesh.vertices();
    const QVector<KZFace *> &faces = mesh.faces();
    const int slices = objSlices(faces.size());
    const int leftOut = INT_MIN;
    std::vector<int> shaderOf(size_t(faces.size()), leftOut);
    std::vector<std::map<int, int>> counts(static_cast<size_t>(slices));
    KZParallel::forEachSlice(faces.size(), slices, [&](int begin, int end, int slice) {
        int lastIndex = -1;
        int lastShader = -1;
        int *lastCount = nullptr;
        for (int f = begin; f < end; ++f) {
            const KZFace *face = faces.at(f);
            if (!face || face->cornerCount < 1)
                continue;
            bool cornersLive = true;
            for (int c = 0; c < qMin(face->cornerCount, 4); ++c) {
                const qint32 v = face->vertexIndices[c];
                cornersLive = cornersLive && v >= 0 && v < vertices.size() && vertices.at(v);
            }
            if (!cornersLive)
                continue;
            if (!lastCount || face->shaderIndex != lastIndex) {
                lastIndex = face->shaderIndex;
                lastShader = project.shader(face->shaderIndex) ? face->shaderIndex : -1;
                lastCount = &counts[size_t(slice)][lastShader];
            }
            shaderOf[size_t(f)] = lastShader;
            ++*lastCount;
        }
    });
    // Each slice's faces go after the earlier slices' in every group.
    std::map<int, std::vector<int>> groups;
    std::vector<std::map<int, int>> starts(static_cast<size_t>(slices));
    for (int slice = 0; slice < slices; ++slice) {
        for (const auto &count : counts[size_t(slice)]) {
            std::vector<int> &group = groups[count.first];
            starts[size_t(slice)][count.first] = int(group.size());
            group.resize(group.size() + size_t(count.second));
        }
    }
    KZParallel::forEachSlice(faces.size(), slices, [&](int begin, int end, int slice) {
        std::map<int, int> &next = starts[size_t(slice)];
        int lastShader = leftOut;
        int *position = nullptr;
        std::vector<int> *group = nullptr;
        for (int f = begin; f < end; ++f) {
            const int shader = shaderOf[size_t(f)];
            if (shader == leftOut)
                continue;
            if (shader != lastShader) {
                lastShader = shader;
                position = &next[shader];
                group = &groups.find(shader)->second;
            }
            (*group)[size_t((*position)++)] = f;
        }
    });
    return groups;
}

// Numbers the distinct UV pairs of the grouped faces' corners (their keys, -0 taken as 0) from 1
// in order of first appearance, side by side: every corner claims its key's cell in a shared
// table and lowers the cell's first position to its own; the corners holding their cell's first
// position are then numbered in order, each slice from the count of the slices before it. False
// (nothing to use) for a small mesh, or when the distinct pairs outgrow the table: the caller
// numbers them one by one.
bool objNumberUVsSideBySide(const QVector<KZFace *> &faces, const std::vector<std::vector<int>> &groups,
                            std::vector<zvm::Vector2> &uvs, std::unique_ptr<qint32[]> &cornerUVs)
{
    std::vector<int> order;
    for (const std::vector<int> &group : groups)
        order.insert(order.end(), group.begin(), group.end());
    const int count = int(order.size());
    if (count < 16384 || count > (1 << 28))
        return false;
    const int slices = objSlices(count);
    // The corner position each slice starts at.
    std::vector<qint64> firstCorner(size_t(slices) + 1, 0);
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int slice) {
        qint64 corners = 0;
        for (int i = begin; i < end; ++i)
            corners += qMin(faces.at(order[size_t(i)])->cornerCount, 4);
        firstCorner[size_t(slice) + 1] = corners;
    });
    for (int slice = 0; slice < slices; ++slice)
        firstCorner[size_t(slice) + 1] += firstCorner[size_t(slice)];
    const qint64 corners = firstCorner[size_t(slices)];
    if (corners >= qint64(INT_MAX))
        return false;

    // Cells for twice the faces' count of keys, at most half of them taken; the key with every
    // bit set marks a free cell and, if it occurs, has the extra cell at the end.
    size_t capacity = 1;
    int capacityBits = 0;
    while (capacity < size_t(count) * 4) {
        capacity *= 2;
        ++capacityBits;
    }
    const size_t mask = capacity - 1;
    const quint64 freeKey = ~quint64(0);
    const qint64 claimLimit = qint64(capacity / 2);
    std::unique_ptr<std::atomic<quint64>[]> keys(new std::atomic<quint64>[capacity + 1]);
    std::unique_ptr<std::atomic<quint32>[]> firsts(new std::atomic<quint32>[capacity + 1]);
    const int tableSlices = objSlices(qint64(capacity));
    KZParallel::forEachSlice(int(capacity + 1), tableSlices, [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i) {
            keys[size_t(i)].store(freeKey, std::memory_order_relaxed);
            firsts[size_t(i)].store(UINT32_MAX, std::memory_order_relaxed);
        }
    });
    // Filled side by side, so left uninitialised here.
    std::unique_ptr<quint32[]> cellOf(new quint32[size_t(corners)]);
    std::atomic<qint64> claimed{0};
    std::atomic<bool> overfull{false};
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int slice) {
        quint32 p = quint32(firstCorner[size_t(slice)]);
        int unreported = 0;
        for (int i = begin; i < end && !overfull.load(std::memory_order_relaxed); ++i) {
            const KZFace *face = faces.at(order[size_t(i)]);
            for (int c = 0; c < qMin(face->cornerCount, 4); ++c, ++p) {
                const quint64 key = KZUVKeyTable::keyOf(face->uvs[c]);
                size_t cell = capacity;
                if (key != freeKey) {
                    // The product's top bits: the lower ones barely depend on the U half.
                    cell = size_t((key * 0x9E3779B97F4A7C15ull) >> (64 - capacityBits));
                    for (;;) {
                        quint64 held = keys[cell].load(std::memory_order_relaxed);
                        if (held == freeKey && keys[cell].compare_exchange_strong(held, key, std::memory_order_relaxed)) {
                            ++unreported;
                            break;
                        }
                        if (held == key)
                            break;
                        cell = (cell + 1) & mask;
                    }
                }
                std::atomic<quint32> &first = firsts[cell];
                quint32 seen = first.load(std::memory_order_relaxed);
                while (p < seen && !first.compare_exchange_weak(seen, p, std::memory_order_relaxed)) {
                }
                cellOf[p] = quint32(cell);
            }
            // Claims are counted in batches; a batch per slice is the most the table can be
            // over the limit, and the limit leaves room for far more than that.
            if (unreported >= 256) {
                if (claimed.fetch_add(unreported, std::memory_order_relaxed) + unreported > claimLimit)
                    overfull.store(true, std::memory_order_relaxed);
                unreported = 0;
            }
        }
    });
    if (overfull.load())
        return false;

    // The corners that came first to their cell, counted per slice, then numbered in order: a
    // first corner's cell takes its number, which the other corners read afterwards.
    std::unique_ptr<quint8[]> isFirst(new quint8[size_t(corners)]);
    std::vector<qint32> firstsBefore(size_t(slices) + 1, 0);
    KZParallel::forEachSlice(count, slices, [&](int, int, int slice) {
        qint32 n = 0;
        for (qint64 p = firstCorner[size_t(slice)]; p < firstCorner[size_t(slice) + 1]; ++p) {
            const bool first = firsts[cellOf[size_t(p)]].load(std::memory_order_relaxed) == quint32(p);
            isFirst[size_t(p)] = first ? 1 : 0;
            n += first ? 1 : 0;
        }
        firstsBefore[size_t(slice) + 1] = n;
    });
    for (int slice = 0; slice < slices; ++slice)
        firstsBefore[size_t(slice) + 1] += firstsBefore[size_t(slice)];
    uvs.resize(size_t(firstsBefore[size_t(slices)]));
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int slice) {
        qint32 number = firstsBefore[size_t(slice)];
        qint64 p = firstCorner[size_t(slice)];
        for (int i = begin; i < end; ++i) {
            const KZFace *face = faces.at(order[size_t(i)]);
            for (int c = 0; c < qMin(face->cornerCount, 4); ++c, ++p) {
                if (!isFirst[size_t(p)])
                    continue;
                uvs[size_t(number)] = face->uvs[c];
                firsts[cellOf[size_t(p)]].store(quint32(++number), std::memory_order_relaxed);
            }
        }
    });
    cornerUVs.reset(new qint32[size_t(faces.size()) * 4]);
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int slice) {
        qint64 p = firstCorner[size_t(slice)];
        for (int i = begin; i < end; ++i) {
            const int f = order[size_t(i)];
            const int n = qMin(faces.at(f)->cornerCount, 4);
            for (int c = 0; c < n; ++c, ++p)
                cornerUVs[size_t(f) * 4 + size_t(c)] = qint32(firsts[cellOf[size_t(p)]].load(std::memory_order_relaxed));
        }
    });
    return true;
}


void appendObjLine(QByteArray &out, const char *text)
{
    out.append(text);
    out.append('\n');
}


void appendColour(QByteArray &out, const char *key, const QColor &colour)
{
    out.append(key);
    appendFixed(out, colour.redF(), 4);
    out.append(' ');
    appendFixed(out, colour.greenF(), 4);
    out.append(' ');
    appendFixed(out, colour.blueF(), 4);
    out.append('\n');
}

} // namespace

KZExportOBJ::KZExportOBJ() = default;

KZExportOBJ::~KZExportOBJ() = default;

QList<KZMeshNode *> KZExportOBJ::collectMeshes(bool viewNodesOnly, bool freezeMods)
{
    QList<KZMeshNode *> meshes;
    const KZProject *project = KZProject::instance();
    if (!project)
        return meshes;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh || mesh->isDeleted())
            continue;
        KZMeshNode *taken = mesh;
        if (freezeMods && mesh->hasModifiers()) {
            const KZModifierNode *last = mesh->modifierStack().last().modifier;
            taken = last && !last->isDeleted() ? last->outputMesh() : nullptr;
            if (!taken)
                continue;
        }
        if (!viewNodesOnly || taken->isVisible())
            meshes.append(taken);
    }
    for (KZPrimitiveNode *primitive : project->treePrimitives()) {
        if (!primitive || primitive->isDeleted() || (viewNodesOnly && !primitive->isVisible()))
            continue;
        if (KZMeshNode *result = primitive->outputMesh()) {
            result->setName(primitive->name());
            meshes.append(result);
        }
    }
    return meshes;
}

bool KZExportOBJ::write(const QString &path)
{
    m_errorString.clear();
    const KZProject *project = KZProject::instance();
    if (!project)
        return kzio::reportFailure(m_errorString, tr("There is no document to export."));
    const QFileInfo info(path);
    const QString libraryName = info.completeBaseName() + QStringLiteral(".mtl");
    const QString libraryPath = info.absoluteDir().filePath(libraryName);

    KZCheckedSaveFile objFile(path);
    if (!objFile.open(QIODevice::WriteOnly))
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(info.fileName(), objFile.errorString()));
    KZCheckedSaveFile mtlFile(libraryPath);
    if (!mtlFile.open(QIODevice::WriteOnly))
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(libraryName, mtlFile.errorString()));

    // Collection: number the vertices, group the faces, gather the texture coordinates.
    std::vector<Entry> entries;
    std::set<int> usedShaders;
    for (KZMeshNode *mesh : collectMeshes(m_viewNodesOnly, m_freezeMods)) {
        Entry entry;
        entry.mesh = mesh;
        objNumberVertices(mesh->vertices(), entry.vertexNumbers, entry.vertexCount);
        std::map<int, std::vector<int>> groups = objGroupFaces(*project, *mesh);
        const QVector<KZFace *> &faces = mesh->faces();
        for (auto &group : groups) {
            usedShaders.insert(group.first);
            entry.shaders.push_back(group.first);
            entry.groups.push_back(std::move(group.second));
        }
        if (!objNumberUVsSideBySide(faces, entry.groups, entry.uvs, entry.cornerUVs)) {
            entry.uvs.clear();
            entry.cornerUVs.reset(new qint32[size_t(faces.size()) * 4]());
            KZUVKeyTable uvIndex(size_t(faces.size()) * 2);
            for (const std::vector<int> &group : entry.groups) {
                for (int f : group) {
                    const KZFace *face = faces.at(f);
                    for (int c = 0; c < qMin(face->cornerCount, 4); ++c) {
                        bool added = false;
                        const qint32 number = uvIndex.insert(KZUVKeyTable::keyOf(face->uvs[c]), qint32(entry.uvs.size() + 1), added);
                        if (added)
                            entry.uvs.push_back(face->uvs[c]);
                        entry.cornerUVs[size_t(f) * 4 + size_t(c)] = number;
                    }
                }
            }
        }
        entries.push_back(std::move(entry));
    }
    m_materials.clear();
    for (int shader : usedShaders)
        m_materials.append(shader);
    m_images = std::make_unique<KZExportImages>(info.absolutePath(), info.completeBaseName());
    m_texturePaths.clear();
    m_utf8 = needsUtf8(entries, libraryName, info.absolutePath());

    TextOut out(objFile);
    appendObjLine(out.text(), "# WaveFront *.obj file (generated by kazuv)");
    appendObjLine(out.text(), "");
    out.text().append("mtllib ");
    out.text().append(QFile::encodeName(libraryName));
    out.text().append('\n');
    appendObjLine(out.text(), "");
    m_vertexOffset = 0;
    m_uvOffset = 0;
    // The text goes to the file while it is being made.
    for (const Entry &entry : entries)
        writeMesh(out, entry);
    bool ok = out.finish();

    QByteArray library;
    writeMaterials(library, libraryName, info.absolutePath());
    ok = mtlFile.write(library) == library.size() && ok;
    ok = ok && m_images->write(m_errorString);
    const std::unique_ptr<KZExportImages> images = std::move(m_images);

    const auto cancelAll = [&] {
        objFile.cancelWriting();
        mtlFile.cancelWriting();
        images->cancel();
    };
    if (!ok) {
        cancelAll();
        if (!m_errorString.isEmpty())
            return false;
        return kzio::reportFailure(m_errorString, tr("%1 could not be written completely; nothing was changed.").arg(info.fileName()));
    }
    // The images, then the library: when one cannot be committed the OBJ file stays as it was too.
    if (!images->commit(m_errorString)) {
        cancelAll();
        return false;
    }
    if (!mtlFile.commit()) {
        objFile.cancelWriting();
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(libraryName, mtlFile.errorString()));
    }
    if (!objFile.commit())
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(info.fileName(), objFile.errorString()));
    return true;
}

QString KZExportOBJ::texturePath(int index, const QString &folder)
{
    const auto known = m_texturePaths.constFind(index);
    if (known != m_texturePaths.constEnd())
        return known.value();
    const KZTextureNode *texture = KZProject::instance()->texture(index);
    const KZTextureItem *tile = texture ? texture->textureItem() : nullptr;
    QString path;
    if (const auto *file = qobject_cast<const KZFileTextureNode *>(texture)) {
        // Where the image was read from, else where the document's name for it points.
        QString source = tile ? tile->watchedPath() : QString();
        if (source.isEmpty())
            source = textureFilePath(file->fileName());
        if (!source.isEmpty()) {
            source = QDir::cleanPath(QFileInfo(source).absoluteFilePath());
            const QString relative = QDir(folder).relativeFilePath(source);
            path = relative.startsWith(QLatin1String("../")) ? source : relative;
        }
    } else {
        // An image held in the document (embedded, procedural) goes beside the OBJ.
        path = m_images->add(texture);
    }
    m_texturePaths.insert(index, path);
    return path;
}

QString KZExportOBJ::mapName(int shaderIndex, const QString &folder)
{
    const KZProject *project = KZProject::instance();
    const auto *basic = qobject_cast<const KZBasicShaderNode *>(project->shader(shaderIndex));
    if (!basic || basic->nodeType() != N_BASICSHADER || basic->diffuseTexture < 0
        || !project->texture(basic->diffuseTexture))
        return QString();
    return texturePath(basic->diffuseTexture, folder);
}

bool KZExportOBJ::needsUtf8(const std::vector<Entry> &entries, const QString &libraryName, const QString &folder)
{
    // A file name is written as its bytes on disk, which Shift-JIS text must hold as they are.
    const auto fileNameFits = [](const QString &name) {
        return QByteArray::fromStdString(toAnsiStdString(name)) == QFile::encodeName(name) && kzio::fitsAnsi(name);
    };
    bool utf8 = !fileNameFits(libraryName);
    for (const Entry &entry : entries)
        utf8 = utf8 || !kzio::fitsAnsi(entry.mesh->name());
    const KZProject *project = KZProject::instance();
    for (int index : qAsConst(m_materials)) {
        const KZShaderNode *shader = project->shader(index);
        utf8 = utf8 || (shader && !kzio::fitsAnsi(shader->name())) || !fileNameFits(mapName(index, folder));
    }
    return utf8;
}

void KZExportOBJ::appendName(QByteArray &out, const QString &name) const
{
    if (m_utf8)
        out.append(name.toUtf8());
    else
        kzio::appendAnsiText(out, name);
}

void KZExportOBJ::writeMaterials(QByteArray &out, const QString &libraryName, const QString &folder)
{
    const KZProject *project = KZProject::instance();
    out.append("# ");
    out.append(QFile::encodeName(libraryName));
    out.append(" (generated by kazuv)\n");
    appendObjLine(out, "");
    for (int index : qAsConst(m_materials)) {
        const KZShaderNode *shader = project->shader(index);
        if (!shader)
            continue;
        out.append("newmtl ");
        appendName(out, shader->name());
        out.append('\n');
        const auto *basic = qobject_cast<const KZBasicShaderNode *>(shader);
        if (basic && basic->nodeType() == N_BASICSHADER) {
            appendColour(out, "Ka ", basic->ambient);
            appendColour(out, "Kd ", basic->diffuse);
            appendColour(out, "Ks ", basic->specular);
            out.append("Ns ");
            appendFixed(out, basic->shininess, 4);
            out.append('\n');
            const QString map = mapName(index, folder);
            if (!map.isEmpty()) {
                out.append("map_Kd ");
                out.append(QFile::encodeName(map));
                out.append('\n');
            }
        } else {
            const QColor black(0, 0, 0);
            appendColour(out, "Ka ", black);
            appendColour(out, "Kd ", black);
            appendColour(out, "Ks ", black);
            out.append("Ns ");
            appendFixed(out, 1.0, 4);
            out.append('\n');
        }
        appendObjLine(out, "");
    }
}

void KZExportOBJ::writeMesh(TextOut &out, const Entry &entry)
{
    const KZProject *project = KZProject::instance();
    const KZMeshNode *mesh = entry.mesh;
    out.text().append("g ");
    appendName(out.text(), mesh->name());
    out.text().append('\n');

    // The live vertices in slot order.
    const QVector<KZVertex *> &vertices = mesh->vertices();
    std::vector<const KZVertex *> live;
    live.reserve(size_t(entry.vertexCount));
    for (const KZVertex *vertex : vertices) {
        if (vertex)
            live.push_back(vertex);
    }
    out.appendLines(int(live.size()), 64, [&](int i, char *p) {
        zvm::Vector3 position = live[size_t(i)]->position;
        if (m_reverseX)
            position.x = -position.x;
        if (m_reverseY)
            position.y = -position.y;
        if (m_reverseZ)
            position.z = -position.z;
        *p++ = 'v';
        *p++ = ' ';
        p = writeGeneral(p, position.x * m_scale);
        *p++ = ' ';
        p = writeGeneral(p, position.y * m_scale);
        *p++ = ' ';
        p = writeGeneral(p, position.z * m_scale);
        *p++ = '\n';
        return p;
    });
    appendObjLine(out.text(), "");

    out.appendLines(int(entry.uvs.size()), 48, [&](int i, char *p) {
        const zvm::Vector2 &uv = entry.uvs[size_t(i)];
        *p++ = 'v';
        *p++ = 't';
        *p++ = ' ';
        p = writeGeneral(p, uv.x);
        *p++ = ' ';
        p = writeGeneral(p, m_reverseV ? 1.0f - uv.y : uv.y);
        *p++ = '\n';
        return p;
    });
    appendObjLine(out.text(), "");

    static const int keep[4] = {0, 1, 2, 3};
    static const int flip3[3] = {0, 2, 1};
    static const int flip4[4] = {0, 3, 2, 1};
    const QVector<KZFace *> &faces = mesh->faces();
    for (size_t g = 0; g < entry.groups.size(); ++g) {
        const KZShaderNode *shader = project->shader(entry.shaders[g]);
        out.text().append("usemtl ");
        appendName(out.text(), shader ? shader->name() : QString());
        out.text().append('\n');
        const std::vector<int> &group = entry.groups[g];
        out.appendLines(int(group.size()), 4 + 4 * 48, [&](int i, char *p) {
            const int f = group[size_t(i)];
            const KZFace *face = faces.at(f);
            const int n = qMin(face->cornerCount, 4);
            const int *order = keep;
            if (m_reverseFace && n == 3)
                order = flip3;
            else if (m_reverseFace && n == 4)
                order = flip4;
            *p++ = 'f';
            for (int k = 0; k < n; ++k) {
                const int c = order[k];
                *p++ = ' ';
                p = objPutInt(p, m_vertexOffset + entry.vertexNumbers[size_t(face->vertexIndices[c])] + 1);
                *p++ = '/';
                p = objPutInt(p, m_uvOffset + entry.cornerUVs[size_t(f) * 4 + size_t(c)]);
            }
            *p++ = '\n';
            return p;
        });
        appendObjLine(out.text(), "");
    }
    appendObjLine(out.text(), "");
    m_vertexOffset += entry.vertexCount;
    m_uvOffset += qint64(entry.uvs.size());
}
