#include "io/kzexportobj.h"

#include "app/kzparallel.h"
#include "app/kzutility.h"
#include "io/kzcheckedsavefile.h"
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

#include <QFileInfo>

#include <charconv>
#include <climits>
#include <map>
#include <memory>
#include <set>
#include <vector>

using kznumbertext::appendFixed;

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
    std::vector<qint32> cornerUVs;  // per face slot, four entries
};

namespace {

// Lines formatted by one parallel job.
const int objLinesPerBlock = 32768;

// The same text as kznumbertext's appendGeneral / appendInt, written at p.
inline char *objPutGeneral(char *p, double value)
{
    return std::to_chars(p, p + 32, value, std::chars_format::general, 6).ptr;
}

inline char *objPutInt(char *p, qint64 value)
{
    return std::to_chars(p, p + 24, value).ptr;
}

// Appends count lines to out, formatted side by side in blocks: write(i, p) writes line i at p
// (at most maxLine bytes) and returns the end. The text is the same as one line after another.
// The text is held in memory up to this size, then handed to the file.
const qint64 objSpillSize = qint64(1) << 30;

template <typename Write, typename Spill>
void appendObjLines(QByteArray &out, int count, int maxLine, const Write &write, const Spill &spill)
{
    const int blocks = (count + objLinesPerBlock - 1) / objLinesPerBlock;
    std::vector<std::unique_ptr<char[]>> text(static_cast<size_t>(blocks));
    std::vector<qint64> sizes(size_t(blocks), 0);
    KZParallel::forEach(blocks, [&](int b) {
        const int begin = b * objLinesPerBlock;
        const int end = qMin(count, begin + objLinesPerBlock);
        text[size_t(b)].reset(new char[size_t(end - begin) * size_t(maxLine)]);
        char *const start = text[size_t(b)].get();
        char *p = start;
        for (int i = begin; i < end; ++i)
            p = write(i, p);
        sizes[size_t(b)] = p - start;
    });
    qint64 total = out.size();
    for (qint64 size : sizes)
        total += size;
    if (total > out.capacity())
        out.reserve(int(qMin(qMax(total, qint64(out.capacity()) * 2), objSpillSize)));
    for (int b = 0; b < blocks; ++b) {
        if (out.size() + sizes[size_t(b)] > objSpillSize)
            spill(out);
        out.append(text[size_t(b)].get(), int(sizes[size_t(b)]));
        text[size_t(b)].reset();
    }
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

bool flush(KZCheckedSaveFile &file, QByteArray &buffer)
{
    const bool ok = file.write(buffer) == buffer.size();
    buffer.clear();
    return ok;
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
        const QVector<KZVertex *> &vertices = mesh->vertices();
        entry.vertexNumbers.assign(size_t(vertices.size()), -1);
        for (int i = 0; i < vertices.size(); ++i) {
            if (vertices.at(i))
                entry.vertexNumbers[size_t(i)] = qint32(entry.vertexCount++);
        }
        const QVector<KZFace *> &faces = mesh->faces();
        std::map<int, std::vector<int>> groups;
        int lastIndex = -1;
        int lastShader = -1;
        std::vector<int> *lastGroup = nullptr;
        for (int f = 0; f < faces.size(); ++f) {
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
            // A shader index that names no material counts as none (the preset "Default").
            if (!lastGroup || face->shaderIndex != lastIndex) {
                lastIndex = face->shaderIndex;
                lastShader = project->shader(face->shaderIndex) ? face->shaderIndex : -1;
                lastGroup = &groups[lastShader];
                usedShaders.insert(lastShader);
            }
            lastGroup->push_back(f);
        }
        entry.cornerUVs.assign(size_t(faces.size()) * 4, 0);
        KZUVKeyTable uvIndex(size_t(faces.size()) * 2);
        for (auto &group : groups) {
            entry.shaders.push_back(group.first);
            for (int f : group.second) {
                const KZFace *face = faces.at(f);
                for (int c = 0; c < qMin(face->cornerCount, 4); ++c) {
                    bool added = false;
                    const qint32 number = uvIndex.insert(KZUVKeyTable::keyOf(face->uvs[c]), qint32(entry.uvs.size() + 1), added);
                    if (added)
                        entry.uvs.push_back(face->uvs[c]);
                    entry.cornerUVs[size_t(f) * 4 + size_t(c)] = number;
                }
            }
            entry.groups.push_back(std::move(group.second));
        }
        entries.push_back(std::move(entry));
    }
    m_materials.clear();
    for (int shader : usedShaders)
        m_materials.append(shader);

    QByteArray out;
    appendObjLine(out, "# WaveFront *.obj file (generated by kazuv)");
    appendObjLine(out, "");
    out.append("mtllib ");
    kzio::appendAnsiText(out, libraryName);
    out.append('\n');
    appendObjLine(out, "");
    m_vertexOffset = 0;
    m_uvOffset = 0;
    m_file = &objFile;
    m_writeOk = true;
    // Room for the whole text at once (a typical line length each), so that it is not copied as
    // it grows.
    qint64 estimate = out.size() + 4096;
    for (const Entry &entry : entries)
        estimate += entry.vertexCount * 40 + qint64(entry.uvs.size()) * 24 + qint64(entry.mesh->faces().size()) * 48;
    out.reserve(int(qMin(estimate, objSpillSize)));
    // The whole text is made in memory and written once.
    for (const Entry &entry : entries)
        writeMesh(out, entry);
    bool ok = flush(objFile, out) && m_writeOk;
    m_file = nullptr;

    QByteArray library;
    writeMaterials(library, libraryName);
    ok = mtlFile.write(library) == library.size() && ok;

    if (!ok) {
        objFile.cancelWriting();
        mtlFile.cancelWriting();
        return kzio::reportFailure(m_errorString, tr("%1 could not be written completely; nothing was changed.").arg(info.fileName()));
    }
    // The library first: when it cannot be committed the OBJ file stays as it was too.
    if (!mtlFile.commit()) {
        objFile.cancelWriting();
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(libraryName, mtlFile.errorString()));
    }
    if (!objFile.commit())
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(info.fileName(), objFile.errorString()));
    return true;
}

void KZExportOBJ::writeMaterials(QByteArray &out, const QString &libraryName)
{
    const KZProject *project = KZProject::instance();
    out.append("# ");
    kzio::appendAnsiText(out, libraryName);
    out.append(" (generated by kazuv)\n");
    appendObjLine(out, "");
    for (int index : qAsConst(m_materials)) {
        const KZShaderNode *shader = project->shader(index);
        if (!shader)
            continue;
        out.append("newmtl ");
        kzio::appendAnsiText(out, shader->name());
        out.append('\n');
        const auto *basic = qobject_cast<const KZBasicShaderNode *>(shader);
        if (basic && basic->nodeType() == N_BASICSHADER) {
            appendColour(out, "Ka ", basic->ambient);
            appendColour(out, "Kd ", basic->diffuse);
            appendColour(out, "Ks ", basic->specular);
            out.append("Ns ");
            appendFixed(out, basic->shininess, 4);
            out.append('\n');
            if (basic->diffuseTexture >= 0) {
                if (const KZTextureNode *texture = project->texture(basic->diffuseTexture)) {
                    const KZTextureItem *tile = texture->textureItem();
                    out.append("map_Kd ");
                    kzio::appendAnsiText(out, tile ? QFileInfo(tile->fileName()).fileName() : QString());
                    out.append('\n');
                }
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

void KZExportOBJ::writeMesh(QByteArray &out, const Entry &entry)
{
    const KZProject *project = KZProject::instance();
    const KZMeshNode *mesh = entry.mesh;
    out.append("g ");
    kzio::appendAnsiText(out, mesh->name());
    out.append('\n');

    // Text beyond objSpillSize goes to the file early (a QByteArray holds under 2 GB).
    const auto spill = [this](QByteArray &text) { m_writeOk = flush(*m_file, text) && m_writeOk; };

    // The live vertices in slot order.
    const QVector<KZVertex *> &vertices = mesh->vertices();
    std::vector<const KZVertex *> live;
    live.reserve(size_t(entry.vertexCount));
    for (const KZVertex *vertex : vertices) {
        if (vertex)
            live.push_back(vertex);
    }
    appendObjLines(out, int(live.size()), 64, [&](int i, char *p) {
        zvm::Vector3 position = live[size_t(i)]->position;
        if (m_reverseX)
            position.x = -position.x;
        if (m_reverseY)
            position.y = -position.y;
        if (m_reverseZ)
            position.z = -position.z;
        *p++ = 'v';
        *p++ = ' ';
        p = objPutGeneral(p, position.x * m_scale);
        *p++ = ' ';
        p = objPutGeneral(p, position.y * m_scale);
        *p++ = ' ';
        p = objPutGeneral(p, position.z * m_scale);
        *p++ = '\n';
        return p;
    }, spill);
    appendObjLine(out, "");

    appendObjLines(out, int(entry.uvs.size()), 48, [&](int i, char *p) {
        const zvm::Vector2 &uv = entry.uvs[size_t(i)];
        *p++ = 'v';
        *p++ = 't';
        *p++ = ' ';
        p = objPutGeneral(p, uv.x);
        *p++ = ' ';
        p = objPutGeneral(p, m_reverseV ? 1.0f - uv.y : uv.y);
        *p++ = '\n';
        return p;
    }, spill);
    appendObjLine(out, "");

    static const int keep[4] = {0, 1, 2, 3};
    static const int flip3[3] = {0, 2, 1};
    static const int flip4[4] = {0, 3, 2, 1};
    const QVector<KZFace *> &faces = mesh->faces();
    for (size_t g = 0; g < entry.groups.size(); ++g) {
        const KZShaderNode *shader = project->shader(entry.shaders[g]);
        out.append("usemtl ");
        kzio::appendAnsiText(out, shader ? shader->name() : QString());
        out.append('\n');
        const std::vector<int> &group = entry.groups[g];
        appendObjLines(out, int(group.size()), 4 + 4 * 48, [&](int i, char *p) {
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
        }, spill);
        appendObjLine(out, "");
    }
    appendObjLine(out, "");
    m_vertexOffset += entry.vertexCount;
    m_uvOffset += qint64(entry.uvs.size());
}
