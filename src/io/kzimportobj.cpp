#include "io/kzimportobj.h"

#include "app/kzregularfile.h"
#include "app/kzutility.h"
#include "app/kzparallel.h"
#include "io/kzioreport.h"
#include "io/kzobjparser.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzngon.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "undo/kznodebatch.h"
#include "undo/kzundomacro.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QtDebug>

#include <tiny_obj_loader.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>
#include <memory>

// The parse, and how its names are read: a file whose bytes are well-formed UTF-8 as UTF-8, any
// other as Shift-JIS; each material as its library's bytes are.
struct KZImportOBJ::Parsed : KZObjParseResult
{
    bool utf8 = false;
    std::vector<bool> materialUtf8;  // per material
};

namespace {

// Bytes looked at for a zero byte, the mark of a binary file.
const qint64 binaryProbeSize = 65536;

// Per material a library defines, in the order tinyobjloader adds them, whether it has a "Kd"
// line. The lines are cut and matched as the loader does: a material is added at each "newmtl"
// that follows a named one, and the last one at the end.
std::vector<bool> diffuseLines(const QByteArray &bytes)
{
    std::vector<bool> found;
    bool named = false;
    bool diffuse = false;
    const char *p = bytes.constData();
    const char *end = p + bytes.size();
    while (p < end) {
        const char *lineEnd = p;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        std::string line(p, lineEnd);
        p = lineEnd;
        if (p < end && *p++ == '\r' && p < end && *p == '\n')
            ++p;
        line.erase(line.find_last_not_of(" \t") + 1);
        const char *token = line.c_str();
        token += std::strspn(token, " \t");
        if (std::strncmp(token, "newmtl", 6) == 0 && (token[6] == ' ' || token[6] == '\t')) {
            if (named)
                found.push_back(diffuse);
            named = token[7] != '\0';
            diffuse = false;
        } else if (token[0] == 'K' && token[1] == 'd' && (token[2] == ' ' || token[2] == '\t')) {
            diffuse = true;
        }
    }
    found.push_back(diffuse);
    return found;
}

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
        QString reason;
        if (!kzOpenRegularFile(file, &reason)) {
            qWarning().noquote() << QStringLiteral("OBJ import: the material library \"%1\" cannot be read: %2.")
                                        .arg(name, reason);
            m_unread << QStringLiteral("%1 (%2)").arg(name, reason);
            return false;
        }
        const QByteArray bytes = file.readAll();
        std::istringstream stream(bytes.toStdString());
        const size_t before = materials->size();
        tinyobj::LoadMtl(matMap, materials, &stream, warn, err);
        // A material without a "Kd" line takes white, so that an image on it shows as it is (the
        // loader gives black, or grey where a "map_Kd" line comes first).
        const std::vector<bool> diffuse = diffuseLines(bytes);
        if (diffuse.size() == materials->size() - before) {
            for (size_t m = 0; m < diffuse.size(); ++m) {
                if (!diffuse[m])
                    std::fill(std::begin((*materials)[before + m].diffuse), std::end((*materials)[before + m].diffuse),
                              tinyobj::real_t(1));
            }
        }
        m_utf8.resize(before, false);
        m_utf8.resize(materials->size(), kzio::isUtf8(bytes.constData(), bytes.size()));
        return true;
    }

    // The libraries named but not read, each with the reason.
    const QStringList &unread() const { return m_unread; }
    // Per material read, whether its library is UTF-8.
    const std::vector<bool> &utf8() const { return m_utf8; }

private:
    QString m_folder;
    QStringList m_unread;
    std::vector<bool> m_utf8;
};

QString nameText(const std::string &bytes, bool utf8)
{
    return utf8 ? QString::fromUtf8(bytes.c_str()) : QString::fromStdString(ansiToUtf8(bytes));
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
    m_unreadLibraries.clear();
    m_nonFiniteFaces = 0;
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
    auto batch = std::make_unique<KZNodeBatch>();
    createShaders();
    createMeshes();
    batch->end();
    solution->setLoading(false);
    solution->setFileName(documentFile);
    if (KZSolutionHost *host = solution->host())
        host->onNodeChanged(nullptr, 0);
    macro.end();
    solution->clearBuffer();
    // The history is gone, but the imported nodes are a change the next New or Quit must ask about.
    solution->markModified();
    m_parsed.reset();

    QStringList notes;
    if (m_skippedFaces > 0)
        notes << tr("%n face(s) of %1 were skipped: they name a position or texture coordinate "
                    "that the file does not have.", nullptr, m_skippedFaces)
                     .arg(info.fileName());
    if (m_nonFiniteFaces > 0)
        notes << tr("%n face(s) of %1 were skipped: they use a position or texture coordinate "
                    "that is not a finite number.", nullptr, m_nonFiniteFaces)
                     .arg(info.fileName());
    if (!m_unreadLibraries.isEmpty())
        notes << tr("The material library of %1 could not be read, so its materials were left out: %2.")
                     .arg(info.fileName(), m_unreadLibraries.join(QStringLiteral(", ")));
    kzio::reportLeftOut(notes, 1);
    return true;
}

bool KZImportOBJ::parse()
{
    const QFileInfo info(m_fileName);
    QFile probe(m_fileName);
    QString openError;
    if (!kzOpenRegularFile(probe, &openError))
        return kzio::reportFailure(m_errorString, tr("%1 cannot be opened: %2").arg(info.fileName(), openError));
    if (hasZeroByte(probe))
        return kzio::reportFailure(m_errorString, tr("%1 is not a Wavefront OBJ text file.").arg(info.fileName()));
    probe.close();

    const QString folder = info.absolutePath();
    m_parsed = std::make_unique<Parsed>();
    bool ok = false;
    try {
        QFile file(m_fileName);
        if (!kzOpenRegularFile(file))
            return kzio::reportFailure(m_errorString, tr("%1 cannot be opened.").arg(info.fileName()));
        // Read straight into huge pages, with the zero the reader stops at after the end.
        const qint64 size = file.size();
        KZObjArray<char> text(static_cast<size_t>(size) + 1, '\0');
        if (file.read(text.data(), size) != size)
            return kzio::reportFailure(m_errorString, tr("%1 cannot be opened: %2").arg(info.fileName(), file.errorString()));
        file.close();
        FolderMaterialReader materials(folder);
        ok = kzobjparser::parse(text.data(), size, &materials, *m_parsed);
        m_unreadLibraries = materials.unread();
        m_parsed->utf8 = kzio::isUtf8(text.data(), size);
        m_parsed->materialUtf8 = materials.utf8();
    } catch (...) {
        // Allocation failures (a file larger than memory allows) and anything else the parser
        // throws: nothing was built.
        m_parsed.reset();
        return kzio::reportFailure(m_errorString, tr("%1 could not be read: the parser stopped (out of memory?).").arg(info.fileName()));
    }
    const std::string &warning = m_parsed->warning;
    const std::string &error = m_parsed->error;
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
    for (const KZObjParseResult::Shape &shape : m_parsed->shapes) {
        for (const KZObjParseResult::Run &run : shape.runs) {
            for (qint64 f = run.faceBegin; f < run.faceEnd; ++f) {
                if (m_parsed->faceCounts[size_t(f)] > 255)
                    return kzio::reportFailure(m_errorString, tr("%1 was not imported: a polygon has more than 255 corners.").arg(name));
            }
            anyFace = anyFace || run.faceEnd > run.faceBegin;
        }
    }
    if (!anyFace && m_parsed->materials.empty())
        return kzio::reportFailure(m_errorString, tr("%1 holds no polygons or materials to import.").arg(name));
    return true;
}

void KZImportOBJ::createShaders()
{
    KZProject *project = KZProject::instance();
    qDebug("materials.size() %d", int(m_parsed->materials.size()));
    for (size_t m = 0; m < m_parsed->materials.size(); ++m) {
        const tinyobj::material_t &material = m_parsed->materials[m];
        // Adding the material puts the tile into the material panel (without a panel the document
        // frees it with the material).
        auto *tile = new KZShaderItem(N_BASICSHADER);
        tile->setName(nameText(material.name, m < m_parsed->materialUtf8.size() && m_parsed->materialUtf8[m]));
        auto *shader = qobject_cast<KZBasicShaderNode *>(tile->node());
        shader->diffuse = colour(material.diffuse);
        shader->ambient = colour(material.ambient);
        shader->specular = colour(material.specular);
        shader->shininess = shininess(material.shininess);
        project->addNode(shader);
        tile->updatePreview();
    }
}

// The steps of building the meshes of an OBJ import (KZImportOBJ::createMeshes), one shape at a
// time: its faces, which of them can be built, its vertices and their positions, the n-gons'
// triangles, the mesh faces, and the mesh.
namespace kzobjimport {

// What the import's options make of the file's data.
struct MeshOptions
{
    float scale = 1.0f;
    bool reverseX = false;
    bool reverseY = false;
    bool reverseZ = false;
    bool reverseV = false;      // off flips v
    bool reverseFace = false;   // off reverses the corner order of triangles and quads
    int shaderBase = 0;         // the project's shader of the file's first material
    int createdShaders = 0;     // the file's materials
};

// How many slices a parallel pass over count items takes.
int sliceCount(int count)
{
    return qMax(1, qMin(KZParallel::maxThreads() * 4, count / 16384));
}

// One shape's faces in file order: first corner, corner count, material, and whether the face
// can be built.
struct ShapeFaces
{
    KZObjArray<qint64> firstCorner;
    KZObjArray<qint32> cornerCount;
    KZObjArray<qint32> material;
    std::vector<char> valid;
    int count = 0;
    int slices = 1;
};

// File position index -> vertex of the current mesh; reset through the touched list after every
// shape, so many shapes over a large position list cost no more than one.
struct VertexMap
{
    KZObjArray<qint32> meshVertex;
    KZObjArray<qint32> touched;

    void reset()
    {
        for (qint32 p : touched)
            meshVertex[size_t(p)] = -1;
        touched.clear();
    }
};

// The shape's faces, from its runs.
ShapeFaces shapeFaces(const KZObjParseResult &parsed, const KZObjParseResult::Shape &shape)
{
    ShapeFaces faces;
    qint64 total = 0;
    for (const KZObjParseResult::Run &run : shape.runs)
        total += run.faceEnd - run.faceBegin;
    faces.firstCorner.reserve(size_t(total));
    faces.cornerCount.reserve(size_t(total));
    faces.material.reserve(size_t(total));
    for (const KZObjParseResult::Run &run : shape.runs) {
        qint64 corner = run.cornerBegin;
        for (qint64 f = run.faceBegin; f < run.faceEnd; ++f) {
            faces.firstCorner.push_back(corner);
            faces.cornerCount.push_back(parsed.faceCounts[size_t(f)]);
            faces.material.push_back(run.material);
            corner += parsed.faceCounts[size_t(f)];
        }
    }
    faces.count = int(faces.firstCorner.size());
    faces.slices = sliceCount(faces.count);
    return faces;
}

// Per position and per texture coordinate of the file, whether one of its values is not a finite
// number (a value beyond float's range reads as infinite, 0e999 as NaN); empty when all are.
struct NonFiniteElements
{
    std::vector<char> positions;
    std::vector<char> texcoords;
};

std::vector<char> nonFiniteFlags(const KZObjArray<float> &values, size_t width)
{
    const size_t count = values.size() / width;
    std::vector<char> flags;
    for (size_t i = 0; i < count; ++i) {
        bool finite = true;
        for (size_t k = 0; k < width; ++k)
            finite = finite && std::isfinite(values[i * width + k]);
        if (finite)
            continue;
        if (flags.empty())
            flags.assign(count, 0);
        flags[i] = 1;
    }
    return flags;
}

// The faces that cannot be built, by reason.
struct SkippedFaces
{
    int outOfRange = 0;
    int nonFinite = 0;
};

// Which faces can be built: every corner names a position and (when given) a texture coordinate
// of the file's lists, and their values are finite. Returns how many cannot, by reason (a face
// with both faults counts as out of range).
SkippedFaces checkFaces(const KZObjParseResult &parsed, const NonFiniteElements &bad, ShapeFaces &faces)
{
    const qint64 positionCount = qint64(parsed.positions.size() / 3);
    const qint64 uvCount = qint64(parsed.texcoords.size() / 2);
    const qint32 *cornerPositions = parsed.cornerPositions.data();
    const qint32 *cornerTexcoords = parsed.cornerTexcoords.data();
    faces.valid.assign(size_t(faces.count), 1);
    std::vector<SkippedFaces> skipped(size_t(faces.slices));
    KZParallel::forEachSlice(faces.count, faces.slices, [&](int begin, int end, int job) {
        for (int f = begin; f < end; ++f) {
            const qint64 first = faces.firstCorner[size_t(f)];
            bool outOfRange = false;
            bool nonFinite = false;
            for (qint64 k = first; k < first + faces.cornerCount[size_t(f)]; ++k) {
                const qint32 p = cornerPositions[k];
                const qint32 t = cornerTexcoords[k];
                if (p < 0 || p >= positionCount || t < -1 || t >= uvCount)
                    outOfRange = true;
                else if ((!bad.positions.empty() && bad.positions[size_t(p)])
                         || (t >= 0 && !bad.texcoords.empty() && bad.texcoords[size_t(t)]))
                    nonFinite = true;
            }
            if (outOfRange)
                ++skipped[size_t(job)].outOfRange;
            else if (nonFinite)
                ++skipped[size_t(job)].nonFinite;
            faces.valid[size_t(f)] = !outOfRange && !nonFinite;
        }
    });
    SkippedFaces total;
    for (const SkippedFaces &count : skipped) {
        total.outOfRange += count.outOfRange;
        total.nonFinite += count.nonFinite;
    }
    return total;
}

// Vertices: each file position the built faces use, once, in order of first use.
KZObjArray<qint32> gatherVertices(const KZObjParseResult &parsed, const ShapeFaces &faces, VertexMap &map)
{
    const qint32 *cornerPositions = parsed.cornerPositions.data();
    KZObjArray<qint32> vertexSource;
    for (int f = 0; f < faces.count; ++f) {
        if (!faces.valid[size_t(f)])
            continue;
        const qint64 first = faces.firstCorner[size_t(f)];
        for (qint64 k = first; k < first + faces.cornerCount[size_t(f)]; ++k) {
            const qint32 p = cornerPositions[k];
            if (map.meshVertex[size_t(p)] >= 0)
                continue;
            map.meshVertex[size_t(p)] = qint32(vertexSource.size());
            vertexSource.push_back(p);
            map.touched.push_back(p);
        }
    }
    return vertexSource;
}

// The vertices' positions: reversed and scaled as the options say.
KZObjArray<zvm::Vector3> vertexPositions(const KZObjParseResult &parsed, const KZObjArray<qint32> &vertexSource,
                                         const MeshOptions &options)
{
    const int vertexCount = int(vertexSource.size());
    KZObjArray<zvm::Vector3> positions(static_cast<size_t>(vertexCount));
    KZParallel::forEachSlice(vertexCount, sliceCount(vertexCount), [&](int begin, int end, int) {
        for (int v = begin; v < end; ++v) {
            const size_t p = size_t(vertexSource[size_t(v)]);
            zvm::Vector3 position(parsed.positions[3 * p], parsed.positions[3 * p + 1], parsed.positions[3 * p + 2]);
            if (options.reverseX)
                position.x = -position.x;
            if (options.reverseY)
                position.y = -position.y;
            if (options.reverseZ)
                position.z = -position.z;
            positions[size_t(v)] = position * options.scale;
        }
    });
    return positions;
}

// Where each file face's mesh faces start: triangles and quads one each, n-gons their triangles,
// in file order; the n-gons triangulated on the way.
struct FaceLayout
{
    KZObjArray<qint32> outFirst;        // per file face, its first mesh face; one more at the end
    std::vector<qint32> ngonTriangles;  // per n-gon, its triangle count, then per corner (vertex, polygon corner)
    KZObjArray<qint32> ngonStart;       // per file face: start in ngonTriangles, -1 for none
    qint32 outCount = 0;
};

// An n-gon triangulated on the mesh's positions; each triangle corner takes the UV of the polygon
// corner of its vertex (a later corner of the same vertex wins).
void triangulateNGon(const qint32 *cornerPositions, qint64 first, int n, const VertexMap &map,
                     const KZObjArray<zvm::Vector3> &positions, bool reverseFace, KZNGon &ngon, FaceLayout &layout)
{
    ngon.corners.resize(n);
    ngon.points.clear();
    QHash<qint32, int> cornerOfVertex;
    for (int k = 0; k < n; ++k) {
        const qint32 vertex = map.meshVertex[size_t(cornerPositions[first + k])];
        ngon.corners[k] = vertex;
        ngon.setPoint(vertex, positions[size_t(vertex)]);
        cornerOfVertex.insert(vertex, k);
    }
    ngon.triangulate(nullptr);
    layout.ngonTriangles.push_back(ngon.triangles.size() / 3);
    for (int t = 0; t + 2 < ngon.triangles.size(); t += 3) {
        qint32 vertices[3] = {ngon.triangles[t], ngon.triangles[t + 1], ngon.triangles[t + 2]};
        if (reverseFace)
            std::swap(vertices[1], vertices[2]);
        for (int k = 0; k < 3; ++k) {
            layout.ngonTriangles.push_back(vertices[k]);
            layout.ngonTriangles.push_back(cornerOfVertex.value(vertices[k]));
        }
    }
}

FaceLayout layoutFaces(const KZObjParseResult &parsed, const ShapeFaces &faces, const VertexMap &map,
                       const KZObjArray<zvm::Vector3> &positions, bool reverseFace, KZNGon &ngon)
{
    FaceLayout layout;
    layout.outFirst.assign(size_t(faces.count) + 1, 0);
    layout.ngonStart.assign(size_t(faces.count), -1);
    qint32 outCount = 0;
    for (int f = 0; f < faces.count; ++f) {
        layout.outFirst[size_t(f)] = outCount;
        const int n = faces.cornerCount[size_t(f)];
        if (!faces.valid[size_t(f)] || n < 3)
            continue;
        if (n <= 4) {
            ++outCount;
            continue;
        }
        layout.ngonStart[size_t(f)] = qint32(layout.ngonTriangles.size());
        triangulateNGon(parsed.cornerPositions.data(), faces.firstCorner[size_t(f)], n, map, positions, reverseFace,
                        ngon, layout);
        outCount += layout.ngonTriangles[size_t(layout.ngonStart[size_t(f)])];
    }
    layout.outFirst[size_t(faces.count)] = outCount;
    layout.outCount = outCount;
    return layout;
}

// The mesh faces, four corner slots each.
struct MeshFaces
{
    KZObjArray<qint32> counts;
    KZObjArray<qint32> corners;
    KZObjArray<zvm::Vector2> uvs;
    KZObjArray<qint32> shaders;
};

// Fills the mesh faces from the file faces, side by side: corners, UVs and shaders.
MeshFaces fillFaces(const KZObjParseResult &parsed, const ShapeFaces &faces, const FaceLayout &layout,
                    const VertexMap &map, const MeshOptions &options)
{
    const qint32 *cornerPositions = parsed.cornerPositions.data();
    const qint32 *cornerTexcoords = parsed.cornerTexcoords.data();
    auto cornerUV = [&](qint64 k) {
        const int t = cornerTexcoords[k];
        if (t < 0)
            return zvm::Vector2(0, 0);
        const float u = parsed.texcoords[2 * size_t(t)];
        const float v = parsed.texcoords[2 * size_t(t) + 1];
        return zvm::Vector2(u, options.reverseV ? v : 1.0f - v);
    };
    const size_t outCount = size_t(layout.outCount);
    MeshFaces out;
    out.counts.assign(outCount, 0);
    out.corners.assign(outCount * 4, 0);
    out.uvs.resize(outCount * 4);
    out.shaders.assign(outCount, -1);
    KZParallel::forEachSlice(faces.count, faces.slices, [&](int begin, int end, int) {
        // Off: triangle a, c, b; quad a, d, c, b.
        static const int keep[4] = {0, 1, 2, 3};
        static const int flip3[3] = {0, 2, 1};
        static const int flip4[4] = {0, 3, 2, 1};
        for (int f = begin; f < end; ++f) {
            qint32 at = layout.outFirst[size_t(f)];
            if (at == layout.outFirst[size_t(f) + 1])
                continue;
            const int n = faces.cornerCount[size_t(f)];
            const qint64 first = faces.firstCorner[size_t(f)];
            const int id = faces.material[size_t(f)];
            const int shaderIndex = id >= 0 && id < options.createdShaders ? options.shaderBase + id : -1;
            if (n <= 4) {
                const int *order = options.reverseFace ? keep : (n == 3 ? flip3 : flip4);
                out.counts[size_t(at)] = n;
                out.shaders[size_t(at)] = shaderIndex;
                for (int k = 0; k < n; ++k) {
                    out.corners[4 * size_t(at) + size_t(k)] = map.meshVertex[size_t(cornerPositions[first + order[k]])];
                    out.uvs[4 * size_t(at) + size_t(k)] = cornerUV(first + order[k]);
                }
                continue;
            }
            const qint32 *triangle = layout.ngonTriangles.data() + layout.ngonStart[size_t(f)];
            const int triangleCount = *triangle++;
            for (int t = 0; t < triangleCount; ++t, ++at) {
                out.counts[size_t(at)] = 3;
                out.shaders[size_t(at)] = shaderIndex;
                for (int k = 0; k < 3; ++k, triangle += 2) {
                    out.corners[4 * size_t(at) + size_t(k)] = triangle[0];
                    out.uvs[4 * size_t(at) + size_t(k)] = cornerUV(first + triangle[1]);
                }
            }
        }
    });
    return out;
}

// The mesh: its faces built in one go, then positions, shaders and UVs side by side.
KZMeshNode *buildMesh(const KZObjArray<zvm::Vector3> &positions, const MeshFaces &faces)
{
    const int vertexCount = int(positions.size());
    const int faceCount = int(faces.counts.size());
    auto *mesh = new KZMeshNode;
    mesh->buildFaces(vertexCount, faceCount, faces.counts.data(), faces.corners.data());
    KZParallel::forEachSlice(vertexCount, sliceCount(vertexCount), [&](int begin, int end, int) {
        for (int v = begin; v < end; ++v)
            mesh->vertexAt(v)->position = positions[size_t(v)];
    });
    KZParallel::forEachSlice(faceCount, sliceCount(faceCount), [&](int begin, int end, int) {
        for (int f = begin; f < end; ++f) {
            KZFace *face = mesh->faceAt(f);
            face->shaderIndex = faces.shaders[size_t(f)];
            std::copy(faces.uvs.begin() + 4 * std::ptrdiff_t(f), faces.uvs.begin() + 4 * std::ptrdiff_t(f) + 4,
                      face->uvs);
        }
    });
    mesh->setDirty(KZMeshNode::DirtyAll);
    return mesh;
}

} // namespace kzobjimport

void KZImportOBJ::createMeshes()
{
    using namespace kzobjimport;
    KZProject *project = KZProject::instance();
    const Parsed &parsed = *m_parsed;
    MeshOptions options;
    options.scale = m_scale;
    options.reverseX = m_reverseX;
    options.reverseY = m_reverseY;
    options.reverseZ = m_reverseZ;
    options.reverseV = m_reverseV;
    options.reverseFace = m_reverseFace;
    options.shaderBase = m_shaderBase;
    options.createdShaders = int(parsed.materials.size());
    qDebug("shapes count %d", int(parsed.shapes.size()));

    VertexMap vertexMap;
    vertexMap.meshVertex.assign(parsed.positions.size() / 3, -1);
    const NonFiniteElements bad{nonFiniteFlags(parsed.positions, 3), nonFiniteFlags(parsed.texcoords, 2)};
    KZNGon ngon;
    for (const KZObjParseResult::Shape &shape : parsed.shapes) {
        ShapeFaces faces = shapeFaces(parsed, shape);
        const SkippedFaces skipped = checkFaces(parsed, bad, faces);
        m_skippedFaces += skipped.outOfRange;
        m_nonFiniteFaces += skipped.nonFinite;
        const KZObjArray<qint32> vertexSource = gatherVertices(parsed, faces, vertexMap);
        const KZObjArray<zvm::Vector3> positions = vertexPositions(parsed, vertexSource, options);
        const FaceLayout layout = layoutFaces(parsed, faces, vertexMap, positions, options.reverseFace, ngon);
        const MeshFaces meshFaces = fillFaces(parsed, faces, layout, vertexMap, options);
        vertexMap.reset();
        KZMeshNode *mesh = buildMesh(positions, meshFaces);
        project->addNode(mesh);
        // Named after adding: the file's names stay as they are; a shape before any "o" or "g" line
        // is named after the file, as other programs name it.
        mesh->setName(shape.name.empty() ? QFileInfo(m_fileName).completeBaseName() : nameText(shape.name, parsed.utf8));
    }
}
