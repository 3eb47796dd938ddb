// What Assimp holds while it reads a file, per format, against what the import counts for it
// (KZFbxAssimp::readBytes) before it lets Assimp read. Grids of triangles (one mesh of 250 x 250
// quads split in two, several meshes for the larger size) are written through Assimp's exporter
// (a DXF of 3DFACEs by hand), and each file is read in a child process of its own: once by
// Assimp alone with the program's flags, once through KZFbxAssimp::read (Assimp's scene and the
// document made of it). Each figure is the growth of the child's peak resident size (a fresh
// process: a forked one would start from its parent's peak); the factor is that growth over the
// size of the file and of those it names (an OBJ's MTL, a glTF's buffer).
//
//   bench_assimpmemory [meshes...]      (default: 2 8; 8 meshes hold a million triangles, and
//                                         Assimp's read of the FBX text then peaks near 1.9 GB)
//
// A line ends in "UNDER" where the count is below the peak of KZFbxAssimp::read. Measured
// 2026-12-18 with Debian's Assimp 5.2.5 on 1, 4 and 8 meshes: the read peaks at 7.0-8.2 times the
// file for binary STL, 2.2-2.8 text STL, 11.2-12.2 binary PLY, 7.3-8.6 text PLY, 9.0-10.8 OBJ,
// 6.0-7.0 3DS, 8.7-12.1 COLLADA, 5.7-6.0 DXF, 17.4-17.6 FBX text, 3.9-4.8 X, 9.4-13.2 glTF.

#include "io/fbx/kzfbxassimp.h"
#include "io/fbx/kzfbxdocument.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>


namespace {

constexpr unsigned Side = 250;

// The process's peak resident size in KiB (VmHWM: getrusage's figure would keep the peak of the
// process that started this one, carried over fork and exec).
long peakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// count meshes of Side x Side quads, each split into two triangles, side by side.
std::unique_ptr<aiScene> gridScene(unsigned count)
{
    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode("root");
    scene->mRootNode->mNumMeshes = count;
    scene->mRootNode->mMeshes = new unsigned[count];
    scene->mNumMeshes = count;
    scene->mMeshes = new aiMesh *[count];
    scene->mNumMaterials = 1;
    scene->mMaterials = new aiMaterial *[1]{new aiMaterial};
    const unsigned row = Side + 1;
    for (unsigned k = 0; k < count; ++k) {
        scene->mRootNode->mMeshes[k] = k;
        auto *mesh = new aiMesh;
        scene->mMeshes[k] = mesh;
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mNumVertices = row * row;
        mesh->mVertices = new aiVector3D[row * row];
        mesh->mNormals = new aiVector3D[row * row];
        for (unsigned y = 0; y < row; ++y)
            for (unsigned x = 0; x < row; ++x) {
                mesh->mVertices[y * row + x] = aiVector3D(x * 0.0137f + 0.1f + k, y * 0.0291f - 3.3f, 0.25f * ((x * 7 + y * 3) % 11));
                mesh->mNormals[y * row + x] = aiVector3D(0, 0, 1);
            }
        mesh->mNumFaces = Side * Side * 2;
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        unsigned f = 0;
        for (unsigned y = 0; y < Side; ++y)
            for (unsigned x = 0; x < Side; ++x) {
                const unsigned a = y * row + x, b = a + 1, c = a + row + 1, d = a + row;
                for (const auto &corners : {std::array<unsigned, 3>{a, b, c}, std::array<unsigned, 3>{a, c, d}}) {
                    aiFace &face = mesh->mFaces[f++];
                    face.mNumIndices = 3;
                    face.mIndices = new unsigned[3]{corners[0], corners[1], corners[2]};
                }
            }
    }
    return scene;
}

// The same grid as a DXF of 3DFACE entities (a triangle repeats its last corner).
bool writeDxf(const QString &path, unsigned count)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("0\nSECTION\n2\nENTITIES\n");
    const unsigned row = Side + 1;
    QByteArray chunk;
    auto corner = [&](int code, unsigned k, unsigned v) {
        const unsigned x = v % row, y = v / row;
        chunk += QByteArray::number(10 + code) + '\n' + QByteArray::number(x * 0.0137 + 0.1 + k, 'g', 9) + '\n';
        chunk += QByteArray::number(20 + code) + '\n' + QByteArray::number(y * 0.0291 - 3.3, 'g', 9) + '\n';
        chunk += QByteArray::number(30 + code) + '\n' + QByteArray::number(0.25 * ((x * 7 + y * 3) % 11), 'g', 9) + '\n';
    };
    for (unsigned k = 0; k < count; ++k)
        for (unsigned y = 0; y < Side; ++y) {
            for (unsigned x = 0; x < Side; ++x) {
                const unsigned a = y * row + x, b = a + 1, c = a + row + 1, d = a + row;
                for (const auto &corners : {std::array<unsigned, 3>{a, b, c}, std::array<unsigned, 3>{a, c, d}}) {
                    chunk += "0\n3DFACE\n8\n0\n";
                    corner(0, k, corners[0]);
                    corner(1, k, corners[1]);
                    corner(2, k, corners[2]);
                    corner(3, k, corners[2]);
                }
            }
            file.write(chunk);
            chunk.clear();
        }
    file.write("0\nENDSEC\n0\nEOF\n");
    return file.error() == QFileDevice::NoError;
}

// Run in a fresh process of its own (this program with "--read"): reads the file once, by Assimp
// alone or through KZFbxAssimp::read, and prints the growth of its peak resident size in bytes (-1
// when the read failed).
int readInChild(const char *how, const char *path)
{
    const long before = peakKb();
    bool ok = false;
    if (qstrcmp(how, "assimp") == 0) {
        Assimp::Importer importer;
        ok = importer.ReadFile(path, 0) != nullptr;
    } else {
        KZFbxDocument document;
        QString error;
        ok = KZFbxAssimp::read(QFile::decodeName(path), document, &error);
    }
    std::printf("%lld\n", ok ? (long long)(peakKb() - before) * 1024 : -1LL);
    return 0;
}

qint64 childPeak(const char *how, const QString &path)
{
    QProcess child;
    child.start(QStringLiteral("/proc/self/exe"), {QStringLiteral("--read"), QLatin1String(how), path});
    if (!child.waitForFinished(-1))
        return -1;
    bool ok = false;
    const qint64 grown = child.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? grown : -1;
}

void measure(const char *format, const QString &path)
{
    qint64 size = 0;
    for (const QFileInfo &file : QFileInfo(path).dir().entryInfoList(QDir::Files))
        size += file.size();
    const qint64 assimp = childPeak("assimp", path);
    const qint64 whole = childPeak("whole", path);
    const qint64 counted = KZFbxAssimp::readBytes(path, QFileInfo(path).size());
    const double MB = 1048576.0;
    std::printf("%-10s %-10s %9.1f MB  Assimp %7.1f MB (%5.2fx)  read %7.1f MB (%5.2fx)  counted %7.1f MB (%5.2fx)%s\n",
                format, qPrintable(QFileInfo(path).fileName()), size / MB, assimp / MB, double(assimp) / size,
                whole / MB, double(whole) / size, counted / MB, double(counted) / size,
                whole < 0 ? "  FAILED" : counted < whole ? "  UNDER" : "");
    std::fflush(stdout);
}

struct Format
{
    const char *id;    // Assimp's exporter id, or "dxf"
    const char *file;  // the file's name
};

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--read") == 0)
        return readInChild(argv[2], argv[3]);
    QList<unsigned> counts;
    for (int i = 1; i < argc; ++i)
        counts << unsigned(std::atoi(argv[i]));
    if (counts.isEmpty())
        counts = {2, 8};
    QTemporaryDir dir;
    const Format formats[] = {
        {"stlb", "binary.stl"}, {"stl", "ascii.stl"}, {"plyb", "binary.ply"}, {"ply", "ascii.ply"},
        {"obj", "grid.obj"},    {"3ds", "grid.3ds"},  {"collada", "grid.dae"}, {"dxf", "grid.dxf"},
        {"fbxa", "ascii.fbx"},  {"x", "grid.x"},      {"glb2", "grid.glb"},    {"gltf2", "grid.gltf"},
    };
    for (unsigned count : counts) {
        std::printf("%u meshes, %u triangles\n", count, count * Side * Side * 2);
        for (const Format &format : formats) {
            const QString path = QDir(dir.path()).filePath(QString::number(count) + QLatin1Char('-') + QLatin1String(format.file));
            bool written = false;
            if (qstrcmp(format.id, "dxf") == 0) {
                written = writeDxf(path, count);
            } else {
                std::unique_ptr<aiScene> scene = gridScene(count);
                Assimp::Exporter exporter;
                written = exporter.Export(scene.get(), format.id, QFile::encodeName(path).toStdString()) == AI_SUCCESS;
            }
            if (written)
                measure(format.id, path);
            else
                std::printf("%-10s not written\n", format.id);
            for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) // with an OBJ's MTL, a glTF's buffer
                QFile::remove(QDir(dir.path()).filePath(name));
        }
    }
    return 0;
}
