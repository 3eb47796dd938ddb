#include "io/kzimportobj.h"

#include "app/kzutility.h"
#include "io/kzioreport.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzngon.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "undo/kzundomacro.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QtDebug>

#include <tiny_obj_loader.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

struct KZImportOBJ::Parsed
{
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
};

namespace {

// Bytes looked at for a zero byte, the mark of a binary file.
const qint64 binaryProbeSize = 65536;

// Opens the material libraries an OBJ file names, only inside the OBJ file's folder: an absolute
// name, or one that leads out of the folder, is skipped with a warning.
class FolderMaterialReader : public tinyobj::MaterialReader
{
public:
    explicit FolderMaterialReader(const QString &folder) : m_folder(QDir::cleanPath(folder)) {}

    bool operator()(const std::string &matId, std::vector<tinyobj::material_t> *materials,
                    std::map<std::string, int> *matMap, std::string *warn, std::string *err) override
    {
        const QString name = QFile::decodeName(QByteArray::fromStdString(matId));
        const QString path = QDir::cleanPath(m_folder + QLatin1Char('/') + name);
        if (name.isEmpty() || QDir::isAbsolutePath(name) || !path.startsWith(m_folder + QLatin1Char('/'))) {
            qWarning().noquote() << QStringLiteral("OBJ import: the material library \"%1\" lies outside the "
                                                   "file's folder and is skipped.").arg(name);
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning().noquote()
                << QStringLiteral("OBJ import: the material library \"%1\" cannot be read.").arg(name);
            return false;
        }
        std::istringstream stream(file.readAll().toStdString());
        tinyobj::LoadMtl(matMap, materials, &stream, warn, err);
        return true;
    }

private:
    QString m_folder;
};

QString ansiText(const std::string &bytes)
{
    return QString::fromStdString(ansiToUtf8(bytes));
}

// A colour fraction from the file, kept inside 0..1 (NaN counts as 0).
qreal fraction(tinyobj::real_t value)
{
    return value > 0 ? qMin(qreal(value), qreal(1)) : qreal(0);
}

QColor colour(const tinyobj::real_t rgb[3])
{
    return QColor::fromRgbF(fraction(rgb[0]), fraction(rgb[1]), fraction(rgb[2]), 1.0);
}

// The shininess cut toward zero, then held to 1..1000 (NaN gives 1).
qint32 shininess(tinyobj::real_t value)
{
    if (!(value >= 1))
        return 1;
    if (value > 1000)
        return 1000;
    return qint32(value);
}

bool hasZeroByte(QFile &file)
{
    const QByteArray head = file.read(binaryProbeSize);
    return head.contains('\0');
}

} // namespace

KZImportOBJ::KZImportOBJ() = default;

KZImportOBJ::~KZImportOBJ() = default;

bool KZImportOBJ::importOBJ(const QString &fileName)
{
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    m_fileName = fileName;
    m_errorString.clear();
    m_skippedFaces = 0;
    if (!solution || !project)
        return kzio::reportFailure(m_errorString, tr("There is no document to import into."));
    const QString documentFile = solution->fileName();

    const QFileInfo info(fileName);
    qDebug("%s", kzio::kDebugRule);
    qDebug("filename:%s", qPrintable(info.fileName()));
    qDebug("filesize:%lldbyte", info.size());
    qDebug("filedate:%s", qPrintable(info.lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"))));
    qDebug("%s", kzio::kDebugRule);

    m_shaderBase = project->shaderCount();
    if (!parse() || !check()) {
        m_parsed.reset();
        return false;
    }

    KZUndoMacro macro(solution, tr("Load Wavefront .obj"));
    solution->setLoading(true);
    createShaders();
    createMeshes();
    solution->setLoading(false);
    solution->setFileName(documentFile);
    if (KZSolutionHost *host = solution->host())
        host->onNodeChanged(nullptr, 0);
    macro.end();
    solution->clearBuffer();
    // The history is gone, but the imported nodes are a change the next New or Quit must ask about.
    solution->markModified();
    m_parsed.reset();

    if (m_skippedFaces > 0) {
        solution->message(tr("%n face(s) of %1 were skipped: they name a position or texture coordinate "
                             "that the file does not have.", nullptr, m_skippedFaces)
                              .arg(info.fileName()),
                          1);
    }
    return true;
}

bool KZImportOBJ::parse()
{
    const QFileInfo info(m_fileName);
    QFile probe(m_fileName);
    if (!probe.open(QIODevice::ReadOnly))
        return kzio::reportFailure(m_errorString, tr("%1 cannot be opened: %2").arg(info.fileName(), probe.errorString()));
    if (hasZeroByte(probe))
        return kzio::reportFailure(m_errorString, tr("%1 is not a Wavefront OBJ text file.").arg(info.fileName()));
    probe.close();

    const QString folder = info.absolutePath();
    m_parsed = std::make_unique<Parsed>();
    std::string warning;
    std::string error;
    bool ok = false;
    try {
        std::vector<char> buffer(1 << 20);
        std::ifstream stream;
        stream.rdbuf()->pubsetbuf(buffer.data(), std::streamsize(buffer.size()));
        stream.open(QFile::encodeName(m_fileName).constData(), std::ios::in | std::ios::binary);
        if (!stream)
            return kzio::reportFailure(m_errorString, tr("%1 cannot be opened.").arg(info.fileName()));
        FolderMaterialReader materials(folder);
        ok = tinyobj::LoadObj(&m_parsed->attrib, &m_parsed->shapes, &m_parsed->materials, &warning, &error,
                              &stream, &materials, false, true);
    } catch (...) {
        // Allocation failures (a file larger than memory allows) and anything else the parser
        // throws: nothing was built.
        m_parsed.reset();
        return kzio::reportFailure(m_errorString, tr("%1 could not be read: the parser stopped (out of memory?).").arg(info.fileName()));
    }
    qDebug("tinyobj::LoadObj %s", ok ? "true" : "false");
    qDebug("basepath:%s", qPrintable(folder));
    if (!ok) {
        qDebug("%s", warning.c_str());
        qDebug("%s", error.c_str());
        QString reason = QString::fromStdString(error).trimmed();
        if (reason.isEmpty())
            reason = QString::fromStdString(warning).trimmed();
        return kzio::reportFailure(m_errorString, tr("%1 could not be read: %2").arg(info.fileName(), reason));
    }
    if (!warning.empty())
        qWarning().noquote() << QStringLiteral("OBJ import:") << QString::fromStdString(warning).trimmed();
    if (!error.empty())
        qWarning().noquote() << QStringLiteral("OBJ import:") << QString::fromStdString(error).trimmed();
    return true;
}

bool KZImportOBJ::check()
{
    const QString name = QFileInfo(m_fileName).fileName();
    bool anyFace = false;
    for (const tinyobj::shape_t &shape : m_parsed->shapes) {
        size_t corners = 0;
        for (unsigned char count : shape.mesh.num_face_vertices)
            corners += count;
        if (corners != shape.mesh.indices.size())
            return kzio::reportFailure(m_errorString, tr("%1 was not imported: a polygon has more than 255 corners.").arg(name));
        anyFace = anyFace || !shape.mesh.num_face_vertices.empty();
    }
    if (!anyFace && m_parsed->materials.empty())
        return kzio::reportFailure(m_errorString, tr("%1 holds no polygons or materials to import.").arg(name));
    return true;
}

void KZImportOBJ::createShaders()
{
    KZProject *project = KZProject::instance();
    qDebug("materials.size() %d", int(m_parsed->materials.size()));
    for (const tinyobj::material_t &material : m_parsed->materials) {
        // Adding the material puts the tile into the material panel (without a panel the document
        // frees it with the material).
        auto *tile = new KZShaderItem(N_BASICSHADER);
        tile->setName(ansiText(material.name));
        auto *shader = qobject_cast<KZBasicShaderNode *>(tile->node());
        shader->diffuse = colour(material.diffuse);
        shader->ambient = colour(material.ambient);
        shader->specular = colour(material.specular);
        shader->shininess = shininess(material.shininess);
        project->addNode(shader);
        tile->updatePreview();
    }
}

void KZImportOBJ::createMeshes()
{
    KZProject *project = KZProject::instance();
    const tinyobj::attrib_t &attrib = m_parsed->attrib;
    const qint64 positionCount = qint64(attrib.vertices.size() / 3);
    const qint64 uvCount = qint64(attrib.texcoords.size() / 2);
    const int createdShaders = int(m_parsed->materials.size());
    qDebug("shapes count %d", int(m_parsed->shapes.size()));

    // File position index -> vertex of the current mesh; reset through the touched list after
    // every shape, so many shapes over a large position list cost no more than one.
    std::vector<qint32> meshVertex(size_t(positionCount), -1);
    std::vector<qint32> touched;
    KZNGon ngon;

    for (const tinyobj::shape_t &shape : m_parsed->shapes) {
        const tinyobj::mesh_t &source = shape.mesh;
        const size_t faceCount = source.num_face_vertices.size();
        if (source.material_ids.size() != faceCount) {
            qDebug("num_face_vertices.size() %d", int(faceCount));
            qDebug("material_ids.size() %d", int(source.material_ids.size()));
        }

        // Which faces can be built: every corner names a position and (when given) a texture
        // coordinate of the file's lists.
        std::vector<bool> valid(faceCount, true);
        size_t offset = 0;
        for (size_t f = 0; f < faceCount; ++f) {
            const int n = source.num_face_vertices[f];
            for (int k = 0; k < n; ++k) {
                const tinyobj::index_t &corner = source.indices[offset + size_t(k)];
                const bool badPosition = corner.vertex_index < 0 || corner.vertex_index >= positionCount;
                const bool badUV = corner.texcoord_index < -1 || corner.texcoord_index >= uvCount;
                if (badPosition || badUV)
                    valid[f] = false;
            }
            if (!valid[f])
                ++m_skippedFaces;
            offset += size_t(n);
        }

        auto *mesh = new KZMeshNode;
        // Vertices: each position the built faces use, once, in order of first use.
        offset = 0;
        for (size_t f = 0; f < faceCount; ++f) {
            const int n = source.num_face_vertices[f];
            if (valid[f]) {
                for (int k = 0; k < n; ++k) {
                    const int p = source.indices[offset + size_t(k)].vertex_index;
                    if (meshVertex[size_t(p)] >= 0)
                        continue;
                    zvm::Vector3 position(attrib.vertices[3 * size_t(p)], attrib.vertices[3 * size_t(p) + 1],
                                          attrib.vertices[3 * size_t(p) + 2]);
                    if (m_reverseX)
                        position.x = -position.x;
                    if (m_reverseY)
                        position.y = -position.y;
                    if (m_reverseZ)
                        position.z = -position.z;
                    meshVertex[size_t(p)] = mesh->appendVertex(position * m_scale);
                    touched.push_back(p);
                }
            }
            offset += size_t(n);
        }

        offset = 0;
        for (size_t f = 0; f < faceCount; ++f) {
            const int n = source.num_face_vertices[f];
            const size_t first = offset;
            offset += size_t(n);
            if (!valid[f] || n < 3)
                continue;
            const int id = f < source.material_ids.size() ? source.material_ids[f] : -1;
            const int shaderIndex = id >= 0 && id < createdShaders ? m_shaderBase + id : -1;

            auto cornerVertex = [&](int k) { return meshVertex[size_t(source.indices[first + size_t(k)].vertex_index)]; };
            auto cornerUV = [&](int k) {
                const int t = source.indices[first + size_t(k)].texcoord_index;
                if (t < 0)
                    return zvm::Vector2(0, 0);
                const float u = attrib.texcoords[2 * size_t(t)];
                const float v = attrib.texcoords[2 * size_t(t) + 1];
                return zvm::Vector2(u, m_reverseV ? v : 1.0f - v);
            };

            if (n <= 4) {
                // Off: triangle a, c, b; quad a, d, c, b.
                static const int keep[4] = {0, 1, 2, 3};
                static const int flip3[3] = {0, 2, 1};
                static const int flip4[4] = {0, 3, 2, 1};
                const int *order = m_reverseFace ? keep : (n == 3 ? flip3 : flip4);
                qint32 vertices[4];
                zvm::Vector2 uvs[4];
                for (int k = 0; k < n; ++k) {
                    vertices[k] = cornerVertex(order[k]);
                    uvs[k] = cornerUV(order[k]);
                }
                const int face = mesh->appendFace(n, vertices);
                mesh->setFaceShaderIndex(face, shaderIndex);
                mesh->setFaceUVs(face, uvs);
                continue;
            }

            // An n-gon: triangulated on the mesh's positions; each triangle corner takes the UV of
            // the polygon corner of its vertex (a later corner of the same vertex wins).
            ngon.corners.resize(n);
            QHash<qint32, int> cornerOfVertex;
            for (int k = 0; k < n; ++k) {
                ngon.corners[k] = cornerVertex(k);
                cornerOfVertex.insert(ngon.corners[k], k);
            }
            ngon.triangulate(mesh);
            for (int t = 0; t + 2 < ngon.triangles.size(); t += 3) {
                qint32 vertices[3] = {ngon.triangles[t], ngon.triangles[t + 1], ngon.triangles[t + 2]};
                if (m_reverseFace)
                    std::swap(vertices[1], vertices[2]);
                zvm::Vector2 uvs[4];
                for (int k = 0; k < 3; ++k)
                    uvs[k] = cornerUV(cornerOfVertex.value(vertices[k]));
                const int face = mesh->appendFace(3, vertices);
                mesh->setFaceShaderIndex(face, shaderIndex);
                mesh->setFaceUVs(face, uvs);
            }
        }
        for (qint32 p : touched)
            meshVertex[size_t(p)] = -1;
        touched.clear();

        mesh->setDirty(KZMeshNode::DirtyAll);
        project->addNode(mesh);
        // Named after adding: the file's names stay as they are (an unnamed shape stays unnamed).
        mesh->setName(ansiText(shape.name));
    }
}
