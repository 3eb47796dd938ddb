#include "io/kzexportobj.h"

#include "app/kzutility.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzioreport.h"
#include "io/kznumbertext.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QFileInfo>

#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

using kznumbertext::appendFixed;
using kznumbertext::appendGeneral;
using kznumbertext::appendInt;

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

// Buffered output is handed to the file in pieces of about this size.
const int flushSize = 1 << 22;

void appendObjLine(QByteArray &out, const char *text)
{
    out.append(text);
    out.append('\n');
}

// Exact comparison of texture coordinates; -0 and 0 are one value.
quint64 uvKey(const zvm::Vector2 &uv)
{
    const float u = uv.x == 0.0f ? 0.0f : uv.x;
    const float v = uv.y == 0.0f ? 0.0f : uv.y;
    quint32 a = 0;
    quint32 b = 0;
    std::memcpy(&a, &u, sizeof a);
    std::memcpy(&b, &v, sizeof b);
    return (quint64(a) << 32) | b;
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
            const int shader = project->shader(face->shaderIndex) ? face->shaderIndex : -1;
            groups[shader].push_back(f);
            usedShaders.insert(shader);
        }
        entry.cornerUVs.assign(size_t(faces.size()) * 4, 0);
        std::unordered_map<quint64, qint32> uvIndex;
        for (auto &group : groups) {
            entry.shaders.push_back(group.first);
            for (int f : group.second) {
                const KZFace *face = faces.at(f);
                for (int c = 0; c < qMin(face->cornerCount, 4); ++c) {
                    const auto found = uvIndex.emplace(uvKey(face->uvs[c]), qint32(entry.uvs.size() + 1));
                    if (found.second)
                        entry.uvs.push_back(face->uvs[c]);
                    entry.cornerUVs[size_t(f) * 4 + size_t(c)] = found.first->second;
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
    out.reserve(flushSize + (1 << 16));
    appendObjLine(out, "# WaveFront *.obj file (generated by kazuv)");
    appendObjLine(out, "");
    out.append("mtllib ");
    kzio::appendAnsiText(out, libraryName);
    out.append('\n');
    appendObjLine(out, "");
    m_vertexOffset = 0;
    m_uvOffset = 0;
    bool ok = true;
    for (const Entry &entry : entries) {
        writeMesh(out, entry);
        if (out.size() >= flushSize)
            ok = flush(objFile, out) && ok;
    }
    ok = flush(objFile, out) && ok;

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

    const QVector<KZVertex *> &vertices = mesh->vertices();
    for (const KZVertex *vertex : vertices) {
        if (!vertex)
            continue;
        zvm::Vector3 p = vertex->position;
        if (m_reverseX)
            p.x = -p.x;
        if (m_reverseY)
            p.y = -p.y;
        if (m_reverseZ)
            p.z = -p.z;
        out.append("v ");
        appendGeneral(out, p.x * m_scale);
        out.append(' ');
        appendGeneral(out, p.y * m_scale);
        out.append(' ');
        appendGeneral(out, p.z * m_scale);
        out.append('\n');
    }
    appendObjLine(out, "");

    for (const zvm::Vector2 &uv : entry.uvs) {
        out.append("vt ");
        appendGeneral(out, uv.x);
        out.append(' ');
        appendGeneral(out, m_reverseV ? 1.0f - uv.y : uv.y);
        out.append('\n');
    }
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
        for (int f : entry.groups[g]) {
            const KZFace *face = faces.at(f);
            const int n = qMin(face->cornerCount, 4);
            const int *order = keep;
            if (m_reverseFace && n == 3)
                order = flip3;
            else if (m_reverseFace && n == 4)
                order = flip4;
            out.append('f');
            for (int k = 0; k < n; ++k) {
                const int c = order[k];
                out.append(' ');
                appendInt(out, m_vertexOffset + entry.vertexNumbers[size_t(face->vertexIndices[c])] + 1);
                out.append('/');
                appendInt(out, m_uvOffset + entry.cornerUVs[size_t(f) * 4 + size_t(c)]);
            }
            out.append('\n');
        }
        appendObjLine(out, "");
    }
    appendObjLine(out, "");
    m_vertexOffset += entry.vertexCount;
    m_uvOffset += qint64(entry.uvs.size());
}
