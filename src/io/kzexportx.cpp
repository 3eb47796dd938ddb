/*
 * Turns the collected meshes into binary .x tokens in memory and saves them in one go. For each
 * mesh, write() calls buildWorkingMesh, which copies the live geometry, turns the winding round
 * and splits vertices until one index can serve position, normal and texture coordinate alike;
 * writeMesh relies on that. The smaller write functions append to m_buffer, so the order of calls
 * is the layout of the file, and an open brace needs its close brace. Counts go out ahead of their
 * values and must match them exactly.
 */
#include "io/kzexportx.h"

#include "app/kzutility.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzioreport.h"
#include "io/pmx/kzpmxmeshdata.h"
#include "io/kzexportobj.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <set>

namespace {

// The binary tokens of the format.
enum Token : quint16 {
    TokenName = 1,
    TokenString = 2,
    // Either list token is followed by a 32-bit count and then that many values, with no
    // separators between them.
    TokenIntegerList = 6,
    TokenFloatList = 7,
    TokenOpenBrace = 10,
    TokenCloseBrace = 11,
    TokenSemicolon = 20,
};

const char header[] = "xof 0303bin 0032";

QByteArray ansiBytes(const QString &text)
{
    return QByteArray::fromStdString(toAnsiStdString(text));
}

bool sameAttribute(const KZPmxVertex &vertex, const KZPmxFace &face, int corner, KZExportX::Attribute attribute)
{
    switch (attribute) {
    case KZExportX::Attribute::UV:
        return vertex.uv == face.uvs[corner];
    case KZExportX::Attribute::Normal:
        return vertex.normal == face.normals[corner];
    case KZExportX::Attribute::Material:
        return vertex.material == face.material;
    }
    return true;
}

// Copies all three attributes, not just the one being split, so a vertex ends a pass with the
// values of the last corner that took it.
void takeCorner(KZPmxVertex &vertex, const KZPmxFace &face, int corner)
{
    vertex.uv = face.uvs[corner];
    vertex.normal = face.normals[corner];
    vertex.material = face.material;
}

} // namespace

KZExportX::KZExportX() = default;

KZExportX::~KZExportX() = default;

std::unique_ptr<KZPmxMeshData> KZExportX::buildWorkingMesh(const KZMeshNode *mesh)
{
    const KZProject *project = KZProject::instance();
    const QVector<KZVertex *> &vertices = mesh->vertices();
    // Tells whether all corners point to filled vertex slots. Both callers test cornerCount first,
    // so no more than four corners are read.
    auto liveCorners = [&](const KZFace *face) {
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            if (v < 0 || v >= vertices.size() || !vertices.at(v))
                return false;
        }
        return true;
    };
    // Applies the same test as the copying loop below, so a mesh that gets past this point has at
    // least one face and therefore at least one material entry.
    bool anyFace = false;
    for (const KZFace *face : mesh->faces())
        anyFace = anyFace || (face && face->cornerCount >= 3 && face->cornerCount <= 4 && liveCorners(face));
    if (!anyFace)
        return nullptr;

    auto data = std::make_unique<KZPmxMeshData>();
    data->setName(mesh->name());
    // Maps a vertex slot to its index in the working mesh. Slots {A, empty, B} give {0, -1, 1};
    // liveCorners keeps out the faces that would pick up a -1.
    QVector<qint32> record(vertices.size(), -1);
    for (int i = 0; i < vertices.size(); ++i) {
        if (!vertices.at(i))
            continue;
        KZPmxVertex vertex;
        vertex.position = vertices.at(i)->position;
        vertex.source = i;
        record[i] = data->appendVertex(vertex);
    }
    // Keeping the first corner and reversing the rest turns the winding round. Normals and texture
    // coordinates are read through the same order, so each stays with its vertex.
    static const int flip3[3] = {0, 2, 1};
    static const int flip4[4] = {0, 3, 2, 1};
    for (const KZFace *face : mesh->faces()) {
        if (!face || face->cornerCount < 3 || face->cornerCount > 4 || !liveCorners(face))
            continue;
        KZPmxFace out;
        out.cornerCount = face->cornerCount;
        // A shader index that names no material counts as none (the preset "Default").
        out.material = project && project->shader(face->shaderIndex) ? face->shaderIndex : -1;
        const int *order = face->cornerCount == 3 ? flip3 : flip4;
        for (int k = 0; k < face->cornerCount; ++k) {
            out.vertices[k] = record[face->vertexIndices[order[k]]];
            out.normals[k] = face->normals[order[k]];
            out.uvs[k] = face->uvs[order[k]];
        }
        data->appendFace(out);
    }
    // Each pass only divides the corners of a vertex further, so what an earlier pass separated
    // stays separate. After the third, the corners sharing a vertex agree in all three attributes.
    splitVertices(*data, Attribute::UV);
    splitVertices(*data, Attribute::Normal);
    splitVertices(*data, Attribute::Material);
    return data;
}

void KZExportX::splitVertices(KZPmxMeshData &mesh, Attribute attribute)
{
    // Taken before any copy is appended: seen and lastCopy cover just the vertices present at the
    // start of the pass.
    const int count = mesh.vertexCount();
    std::vector<bool> seen(size_t(count), false);
    std::vector<qint32> lastCopy(size_t(count), -1);
    for (int f = 0; f < mesh.faceCount(); ++f) {
        KZPmxFace &face = *mesh.faceAt(f);
        for (int c = 0; c < face.cornerCount; ++c) {
            const qint32 v = face.vertices[c];
            if (v < 0 || v >= count)
                continue;
            KZPmxVertex &vertex = *mesh.vertexAt(v);
            // The first corner to reach a vertex sets its values without a comparison, because
            // what the vertex holds so far is its initial state or was left by an earlier pass.
            if (!seen[size_t(v)]) {
                takeCorner(vertex, face, c);
                seen[size_t(v)] = true;
                continue;
            }
            if (sameAttribute(vertex, face, c, attribute)) {
                takeCorner(vertex, face, c);
                continue;
            }
            // Only the newest copy is tried. Corners with the values p, q, q, r, q leave p on the
            // vertex, share one copy for the first two q, make one for r and another for the last
            // q: four vertices for three values.
            qint32 used = lastCopy[size_t(v)];
            if (used < 0 || !sameAttribute(*mesh.vertexAt(used), face, c, attribute)) {
                KZPmxVertex copy;
                copy.position = vertex.position;
                copy.source = vertex.source;
                used = mesh.appendVertex(copy);
                lastCopy[size_t(v)] = used;
            }
            // Fetched again by index, so nothing here depends on a vertex reference staying valid
            // across appendVertex.
            takeCorner(*mesh.vertexAt(used), face, c);
            face.vertices[c] = used;
        }
    }
}

QString KZExportX::texturePath(const QString &path, const QString &exportFolder, bool relative)
{
    if (!relative || !QDir::isAbsolutePath(path))
        return path;
    // With the folder /a/out, /a/tex/x.png becomes ../tex/x.png.
    return QDir(exportFolder).relativeFilePath(path);
}

bool KZExportX::write(const QString &path)
{
    m_errorString.clear();
    // Kept for writeMaterial, which takes the folder for relative texture paths from it.
    m_path = path;
    const QString name = QFileInfo(path).fileName();
    // Opened before any mesh is built, so a target that cannot be written fails at once.
    KZCheckedSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(name, file.errorString()));

    std::vector<std::unique_ptr<KZPmxMeshData>> meshes;
    for (const KZMeshNode *mesh : KZExportOBJ::collectMeshes(m_viewNodesOnly, m_freezeMods)) {
        if (auto data = buildWorkingMesh(mesh))
            meshes.push_back(std::move(data));
    }
    m_buffer.clear();
    writeHeader();
    for (const auto &mesh : meshes)
        writeMesh(*mesh);
    // A short write skips commit(), so an incomplete buffer never replaces the target.
    if (file.write(m_buffer) != m_buffer.size() || !file.commit())
        return kzio::reportFailure(m_errorString, tr("%1 cannot be written: %2").arg(name, file.errorString()));
    return true;
}

void KZExportX::writeHeader()
{
    // The signature is 16 raw characters without a token; the subtraction leaves out the
    // terminating zero.
    m_buffer.append(header, int(sizeof header) - 1);
    writeName("Frame");
    writeName("KZDocument");
    writeToken(TokenOpenBrace);
    writeIdentityTransform();
    writeToken(TokenCloseBrace);
}

void KZExportX::writeIdentityTransform()
{
    writeName("FrameTransformMatrix");
    writeToken(TokenOpenBrace);
    writeToken(TokenFloatList);
    writeDWord(16);
    // Indices 0, 5, 10 and 15 are the diagonal of the 4x4 matrix.
    for (int i = 0; i < 16; ++i)
        writeFloat(i % 5 == 0 ? 1.0f : 0.0f);
    writeToken(TokenCloseBrace);
}

void KZExportX::writeMesh(const KZPmxMeshData &mesh)
{
    const QByteArray name = ansiBytes(mesh.name());
    const int n = mesh.vertexCount();
    const int m = mesh.faceCount();
    writeName("Frame");
    writeName(name);
    writeToken(TokenOpenBrace);
    writeIdentityTransform();

    // The record count, then `components` floats per vertex record.
    auto writeRecords = [&](int components, const std::function<void(const KZPmxVertex &, float *)> &values) {
        writeToken(TokenIntegerList);
        writeDWord(1);
        writeDWord(quint32(n));
        writeToken(TokenFloatList);
        writeDWord(quint32(components * n));
        // Room for three floats, so components must not exceed 3.
        float out[3];
        for (int i = 0; i < n; ++i) {
            values(*mesh.vertexAt(i), out);
            for (int k = 0; k < components; ++k)
                writeFloat(out[k]);
        }
    };

    writeName("Mesh");
    writeName(name);
    writeToken(TokenOpenBrace);
    writeRecords(3, [this](const KZPmxVertex &v, float *out) {
        // The scale applies to positions only; normals are directions and go out as they are.
        out[0] = v.position.x * m_scale;
        out[1] = v.position.y * m_scale;
        out[2] = v.position.z * m_scale;
    });
    // The face block, written again unchanged inside MeshNormals.
    const int faceBlockStart = m_buffer.size();
    // One integer for the face count, then per face its corner count and its indices. A triangle
    // and a quad give 1 + 4 + 5 = 10.
    quint32 faceInts = 1;
    for (int f = 0; f < m; ++f)
        faceInts += 1 + quint32(mesh.faceAt(f)->cornerCount);
    writeToken(TokenIntegerList);
    writeDWord(faceInts);
    writeDWord(quint32(m));
    for (int f = 0; f < m; ++f) {
        const KZPmxFace *face = mesh.faceAt(f);
        writeDWord(quint32(face->cornerCount));
        for (int c = 0; c < face->cornerCount; ++c)
            writeDWord(quint32(face->vertices[c]));
    }
    // Can be reused because the normals are written one per vertex in vertex order, so a corner's
    // normal index equals its vertex index.
    const QByteArray faceBlock = m_buffer.mid(faceBlockStart);

    writeName("MeshNormals");
    writeToken(TokenOpenBrace);
    writeRecords(3, [](const KZPmxVertex &v, float *out) {
        out[0] = v.normal.x;
        out[1] = v.normal.y;
        out[2] = v.normal.z;
    });
    m_buffer.append(faceBlock);
    writeToken(TokenCloseBrace);

    writeName("MeshTextureCoords");
    writeToken(TokenOpenBrace);
    writeRecords(2, [](const KZPmxVertex &v, float *out) {
        out[0] = v.uv.x;
        out[1] = v.uv.y;
    });
    writeToken(TokenCloseBrace);

    // Materials: the used shader indices in ascending order, numbered from 0.
    std::set<int> used;
    for (int f = 0; f < m; ++f)
        used.insert(mesh.faceAt(f)->material);
    const KZProject *project = KZProject::instance();
    const int shaderCount = project ? project->shaderCount() : 0;
    QHash<int, int> number;
    QList<int> materials;
    // Faces without a material carry -1, which passes this test and sorts first. Used indices {-1,
    // 2, 5} are numbered 0, 1, 2, and -1 gets a material of its own.
    for (int index : used) {
        if (index < shaderCount) {
            number.insert(index, materials.size());
            materials.append(index);
        }
    }
    writeName("MeshMaterialList");
    writeToken(TokenOpenBrace);
    writeToken(TokenIntegerList);
    // The material count and the face count, then one material number per face.
    writeDWord(quint32(m + 2));
    writeDWord(quint32(materials.size()));
    writeDWord(quint32(m));
    for (int f = 0; f < m; ++f)
        writeDWord(quint32(number.value(mesh.faceAt(f)->material, 0)));
    // Must follow the order used for numbering, since faces refer to materials by position.
    for (int index : qAsConst(materials))
        writeMaterial(index);
    writeToken(TokenCloseBrace);

    writeToken(TokenCloseBrace);  // Mesh
    writeToken(TokenCloseBrace);  // Frame
}

void KZExportX::writeMaterial(int shaderIndex)
{
    const KZProject *project = KZProject::instance();
    const KZShaderNode *shader = project ? project->shader(shaderIndex) : nullptr;
    const auto *basic = qobject_cast<const KZBasicShaderNode *>(shader);
    writeName("Material");
    writeToken(TokenOpenBrace);
    writeToken(TokenFloatList);
    // Four floats of diffuse with alpha, one of shininess, three of specular and three of ambient.
    // Both branches below must write exactly 11.
    writeDWord(11);
    if (basic && basic->nodeType() == N_BASICSHADER) {
        writeFloat(float(basic->diffuse.redF()));
        writeFloat(float(basic->diffuse.greenF()));
        writeFloat(float(basic->diffuse.blueF()));
        writeFloat(float(basic->diffuse.alphaF()));
        writeFloat(float(basic->shininess));
        writeFloat(float(basic->specular.redF()));
        writeFloat(float(basic->specular.greenF()));
        writeFloat(float(basic->specular.blueF()));
        writeFloat(float(basic->ambient.redF()));
        writeFloat(float(basic->ambient.greenF()));
        writeFloat(float(basic->ambient.blueF()));
        // project needs no check here: basic is non-null only when there is a project.
        const KZTextureNode *texture = basic->diffuseTexture >= 0 ? project->texture(basic->diffuseTexture) : nullptr;
        if (texture) {
            const KZTextureItem *tile = texture->textureItem();
            const QString path = texturePath(tile ? tile->fileName() : QString(), QFileInfo(m_path).absolutePath(),
                                             m_relativePath);
            // Nested inside the Material braces, after its floats. A texture node without a tile
            // still gets this block, with an empty path.
            writeName("TextureFilename");
            writeToken(TokenOpenBrace);
            writeString(ansiBytes(path));
            writeToken(TokenCloseBrace);
        }
    } else {
        // A physically based material (or none): black, opaque.
        for (int i = 0; i < 11; ++i)
            writeFloat(i == 3 ? 1.0f : 0.0f);
    }
    writeToken(TokenCloseBrace);
}

void KZExportX::writeWord(quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    m_buffer.append(bytes, 2);
}

void KZExportX::writeDWord(quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    m_buffer.append(bytes, 4);
}

void KZExportX::writeFloat(float value)
{
    // Copies the bit pattern unchanged, so that writeDWord can put it in little-endian order: 1.0f
    // is 0x3F800000 and is stored as 00 00 80 3F.
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    writeDWord(bits);
}

void KZExportX::writeName(const QByteArray &text)
{
    writeToken(TokenName);
    // The length counts bytes, not characters, and no terminating zero follows. "Mesh" takes 2 + 4
    // + 4 = 10 bytes with its token.
    writeDWord(quint32(text.size()));
    m_buffer.append(text);
}

void KZExportX::writeString(const QByteArray &text)
{
    writeToken(TokenString);
    writeDWord(quint32(text.size()));
    m_buffer.append(text);
    // Unlike a name, a string token ends with a separator token.
    writeToken(TokenSemicolon);
}
