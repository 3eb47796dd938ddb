#include "io/fbx/kzfbxassimp.h"

#include "io/fbx/kzfbxdocument.h"
#include "io/kzioreport.h"

#include <assimp/BaseImporter.h>
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/commonMetaData.h>
#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

KZFbxVector4 kzAiColor(const aiMaterial *m, const char *key, unsigned type, unsigned index, const KZFbxVector4 &fallback)
{
    aiColor3D c;
    if (m->Get(key, type, index, c) != AI_SUCCESS)
        return fallback;
    return KZFbxVector4(c.r, c.g, c.b);
}

// The embedded images of one read: each of Assimp's textures is copied once (every material that
// names it shares the bytes), within the read's limits; what was scaled down or left out is noted.
struct KZAiImages
{
    KZFbxAssimp::Limits limits;
    QHash<const aiTexture *, std::pair<QByteArray, QByteArray>> made; // content and its format
    QStringList notes;

    qint64 room() const { return limits.room ? limits.room() : -1; }
};

// The step (one texel of every step x step block) that brings raw texels of width x height to at
// most side a side and, with room known, to at most half of it (Assimp's own texels are held beside
// the copy, and the image is still to be decoded from it); 0 when even least a side would not fit.
qint64 kzAiTexelStep(qint64 width, qint64 height, int side, int least, qint64 room)
{
    constexpr qint64 header = 18;
    side = qBound(1, side, 16384);
    qint64 step = std::max<qint64>(1, std::max((width + side - 1) / side, (height + side - 1) / side));
    const auto bytesAt = [&](qint64 s) { return ((width + s - 1) / s) * ((height + s - 1) / s) * 4 + header; };
    if (room >= 0 && bytesAt(step) > room / 2) {
        const double pixels = double(std::max<qint64>(1, (room / 2 - header) / 4));
        step = std::max(step, qint64(std::sqrt(double(width) * double(height) / pixels)));
        while (bytesAt(step) > room / 2 && step < std::max(width, height))
            ++step;
        const qint64 kept = std::max((width + step - 1) / step, (height + step - 1) / step);
        if (bytesAt(step) > room / 2 || kept < std::min<qint64>(least, std::max(width, height)))
            return 0;
    }
    return step;
}

// Raw texels (B, G, R, A each, top row first) as the bytes of a TGA file, each step x step block
// averaged into one texel.
QByteArray kzAiTexelFile(const aiTexture &in, qint64 step)
{
    const qint64 width = in.mWidth, height = in.mHeight;
    const int outWidth = int((width + step - 1) / step), outHeight = int((height + step - 1) / step);
    constexpr int header = 18;
    QByteArray tga(header + outWidth * outHeight * 4, Qt::Uninitialized);
    std::memset(tga.data(), 0, header);
    tga[2] = 2;  // uncompressed true colour
    tga[12] = char(outWidth & 0xff);
    tga[13] = char(outWidth >> 8);
    tga[14] = char(outHeight & 0xff);
    tga[15] = char(outHeight >> 8);
    tga[16] = 32;          // bits a pixel
    tga[17] = char(0x28);  // 8 alpha bits, the top row first
    const auto *texels = reinterpret_cast<const unsigned char *>(in.pcData);
    auto *out = reinterpret_cast<unsigned char *>(tga.data() + header);
    if (step == 1) {
        std::memcpy(out, texels, std::size_t(width * height * 4));
        return tga;
    }
    std::vector<quint64> sums(std::size_t(outWidth) * 4);
    for (int oy = 0; oy < outHeight; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        const qint64 rowEnd = std::min(height, (oy + 1) * step);
        for (qint64 y = oy * step; y < rowEnd; ++y) {
            const unsigned char *texel = texels + y * width * 4;
            quint64 *sum = sums.data();
            for (qint64 x0 = 0; x0 < width; x0 += step, sum += 4)
                for (qint64 x = x0, x1 = std::min(width, x0 + step); x < x1; ++x, texel += 4) {
                    sum[0] += texel[0];
                    sum[1] += texel[1];
                    sum[2] += texel[2];
                    sum[3] += texel[3];
                }
        }
        for (int ox = 0; ox < outWidth; ++ox) {
            const qint64 count = (rowEnd - oy * step) * (std::min(width, (ox + 1) * step) - ox * step);
            for (int c = 0; c < 4; ++c)
                *out++ = static_cast<unsigned char>(sums[std::size_t(ox) * 4 + std::size_t(c)] / quint64(count));
        }
    }
    return tga;
}

// The image of an embedded texture as the bytes of an image file: compressed data as it is (its
// kind from Assimp's hint), raw texels behind a TGA header, scaled down as they are copied to what
// the limits allow. A texture that does not fit is left out with a note naming it.
void kzAiEmbeddedImage(const aiTexture &in, const QByteArray &name, KZAiImages &images, KZFbxFileTexture &out)
{
    out.embedded = true;
    const auto known = images.made.constFind(&in);
    if (known != images.made.constEnd()) {
        out.content = known->first;
        out.contentFormat = known->second;
        return;
    }
    images.made.insert(&in, {});
    if (!in.pcData || in.mWidth == 0)
        return;
    const QString what = QStringLiteral("its embedded texture %1").arg(QString::fromUtf8(name));
    const qint64 room = images.room();
    if (in.mHeight == 0) {
        if (in.mWidth > unsigned(std::numeric_limits<int>::max()) || (room >= 0 && qint64(in.mWidth) > room / 2)) {
            images.notes << QStringLiteral("%1 (%2 bytes) was left out: it does not fit the memory left").arg(what).arg(in.mWidth);
            return;
        }
        const QByteArray hint = QByteArray(in.achFormatHint, int(qstrnlen(in.achFormatHint, sizeof in.achFormatHint)));
        out.content = QByteArray(reinterpret_cast<const char *>(in.pcData), int(in.mWidth));
        out.contentFormat = hint.toLower();
        images.made[&in] = {out.content, out.contentFormat};
        return;
    }
    const QString size = QStringLiteral("%1 x %2 pixels").arg(in.mWidth).arg(in.mHeight);
    const qint64 step = kzAiTexelStep(in.mWidth, in.mHeight, images.limits.imageSide, images.limits.leastSide, room);
    if (step == 0) {
        images.notes << QStringLiteral("%1 of %2 was left out: it does not fit the memory left").arg(what, size);
        return;
    }
    out.content = kzAiTexelFile(in, step);
    out.contentFormat = QByteArrayLiteral("tga");
    images.made[&in] = {out.content, out.contentFormat};
    if (step > 1)
        images.notes << QStringLiteral("%1 of %2 was scaled down to %3 x %4 as it was read")
                            .arg(what, size)
                            .arg((qint64(in.mWidth) + step - 1) / step)
                            .arg((qint64(in.mHeight) + step - 1) / step);
}

bool kzAiIsUnnamed(const aiMaterial *m)
{
    aiString name;
    return m->Get(AI_MATKEY_NAME, name) != AI_SUCCESS || name.length == 0;
}

// A material of the scene, named unnamed when the file gives it no name.
KZFbxMaterial *kzAiMaterial(KZFbxDocument &doc, const aiScene *scene, const aiMaterial *m, const QByteArray &unnamed,
                            KZAiImages &images)
{
    aiString stored;
    m->Get(AI_MATKEY_NAME, stored);
    const QByteArray name = stored.length > 0 ? QByteArray(stored.C_Str()) : unnamed;
    int shading = aiShadingMode_Phong;
    m->Get(AI_MATKEY_SHADING_MODEL, shading);
    KZFbxMaterial *out = nullptr;
    if (shading == aiShadingMode_Phong || shading == aiShadingMode_Blinn) {
        auto *phong = doc.create<KZFbxSurfacePhong>(name);
        phong->specular = kzAiColor(m, AI_MATKEY_COLOR_SPECULAR, phong->specular);
        float shininess = 0.0f;
        if (m->Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS)
            phong->shininess = shininess;
        out = phong;
    } else {
        out = doc.create<KZFbxMaterial>(name);
    }
    out->diffuse = kzAiColor(m, AI_MATKEY_COLOR_DIFFUSE, out->diffuse);
    out->ambient = kzAiColor(m, AI_MATKEY_COLOR_AMBIENT, out->ambient);
    out->emissive = kzAiColor(m, AI_MATKEY_COLOR_EMISSIVE, out->emissive);
    aiString texture;
    if (m->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS && texture.length > 0) {
        auto *t = doc.create<KZFbxFileTexture>(QByteArray(texture.C_Str()));
        t->fileName = QByteArray(texture.C_Str());
        t->relativeFileName = t->fileName;
        // The image the file holds itself, named "*n" or by the file it came from.
        if (const aiTexture *embedded = scene->GetEmbeddedTexture(texture.C_Str()))
            kzAiEmbeddedImage(*embedded, t->fileName, images, *t);
        out->connectTexture(KZFbxMaterial::diffuseProperty, t);
    }
    return out;
}

// One Assimp mesh as a document mesh: vertices welded by position, polygons of two or more corners.
KZFbxMesh *kzAiMesh(KZFbxDocument &doc, const aiMesh *in)
{
    auto *mesh = doc.create<KZFbxMesh>(QByteArray(in->mName.C_Str()));
    std::map<std::tuple<float, float, float>, int> pointOf;
    std::vector<int> pointOfVertex(in->mNumVertices);
    for (unsigned v = 0; v < in->mNumVertices; ++v) {
        const aiVector3D &p = in->mVertices[v];
        const auto key = std::make_tuple(p.x, p.y, p.z);
        auto it = pointOf.find(key);
        if (it == pointOf.end()) {
            it = pointOf.emplace(key, int(mesh->controlPoints.size())).first;
            mesh->controlPoints.emplace_back(p.x, p.y, p.z, 1.0);
        }
        pointOfVertex[v] = it->second;
    }
    KZFbxLayer *layer = mesh->createLayer();
    layer->materials = std::make_unique<KZFbxLayerElementMaterial>();
    layer->materials->mapping = KZFbxMapping::ByPolygon;
    layer->materials->reference = KZFbxReference::IndexToDirect;
    const bool hasUV = in->HasTextureCoords(0);
    const bool hasNormals = in->HasNormals();
    if (hasUV) {
        layer->uvs = std::make_unique<KZFbxLayerElementUV>();
        layer->uvs->mapping = KZFbxMapping::ByPolygonVertex;
        layer->uvs->reference = KZFbxReference::Direct;
    }
    if (hasNormals) {
        layer->normals = std::make_unique<KZFbxLayerElementNormal>();
        layer->normals->mapping = KZFbxMapping::ByPolygonVertex;
        layer->normals->reference = KZFbxReference::Direct;
    }
    for (unsigned f = 0; f < in->mNumFaces; ++f) {
        const aiFace &face = in->mFaces[f];
        if (face.mNumIndices < 2)
            continue;
        mesh->beginPolygon();
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            const unsigned v = face.mIndices[k];
            if (v >= in->mNumVertices)
                continue;
            mesh->addPolygon(pointOfVertex[v]);
            if (hasUV)
                layer->uvs->direct.emplace_back(in->mTextureCoords[0][v].x, in->mTextureCoords[0][v].y);
            if (hasNormals)
                layer->normals->direct.emplace_back(in->mNormals[v].x, in->mNormals[v].y, in->mNormals[v].z, 1.0);
        }
        mesh->endPolygon();
        layer->materials->index.push_back(0);
    }
    return mesh;
}

// One Assimp node and those below it; above, when given, is the matrix of the file's frame the
// node stands in (put before its own); name, when given, replaces the node's own.
void kzAiNode(KZFbxDocument &doc, const aiScene *scene, const aiNode *in, KZFbxNode *parent,
              std::vector<KZFbxMaterial *> &materials, const aiMatrix4x4 *above = nullptr,
              const QByteArray &name = QByteArray())
{
    auto *node = doc.create<KZFbxNode>(name.isEmpty() ? QByteArray(in->mName.C_Str()) : name);
    parent->addChild(node);
    aiVector3D s, t;
    aiQuaternion q;
    (above ? *above * in->mTransformation : in->mTransformation).Decompose(s, q, t);
    node->lclTranslation = KZFbxVector4(t.x, t.y, t.z);
    node->lclScaling = KZFbxVector4(s.x, s.y, s.z);
    node->lclRotation = kzFbxQuaternionToEuler(KZFbxQuaternion(q.x, q.y, q.z, q.w));
    auto attach = [&](KZFbxNode *target, unsigned meshIndex) {
        if (meshIndex >= scene->mNumMeshes)
            return;
        const aiMesh *m = scene->mMeshes[meshIndex];
        target->setNodeAttribute(kzAiMesh(doc, m));
        if (m->mMaterialIndex < materials.size())
            target->addMaterial(materials[m->mMaterialIndex]);
    };
    // One mesh per node: a node's further meshes hang below it on nodes of their own.
    for (unsigned i = 0; i < in->mNumMeshes; ++i) {
        if (i == 0) {
            attach(node, in->mMeshes[i]);
            continue;
        }
        auto *extra = doc.create<KZFbxNode>(node->name + '_' + QByteArray::number(i));
        node->addChild(extra);
        attach(extra, in->mMeshes[i]);
    }
    if (!node->attribute)
        node->setNodeAttribute(doc.create<KZFbxNull>(node->name));
    for (unsigned c = 0; c < in->mNumChildren; ++c)
        kzAiNode(doc, scene, in->mChildren[c], node, materials);
}

// The scene's materials; those without a name are named after the file (several with their number).
std::vector<KZFbxMaterial *> kzAiMaterials(KZFbxDocument &doc, const aiScene *scene, const QByteArray &fileName,
                                           KZAiImages &images)
{
    unsigned unnamed = 0;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i)
        unnamed += kzAiIsUnnamed(scene->mMaterials[i]) ? 1 : 0;
    std::vector<KZFbxMaterial *> materials;
    for (unsigned i = 0, n = 0; i < scene->mNumMaterials; ++i) {
        n += kzAiIsUnnamed(scene->mMaterials[i]) ? 1 : 0;
        materials.push_back(kzAiMaterial(doc, scene, scene->mMaterials[i],
                                         unnamed > 1 ? fileName + '_' + QByteArray::number(n) : fileName, images));
    }
    return materials;
}

// The nodes whose meshes have UV maps after the first, which the import leaves out, each with the
// names of those maps ("UV map n" for one without a name); empty when there are none.
QStringList kzAiLaterUVMaps(const aiScene *scene)
{
    QStringList named;
    std::function<void(const aiNode *)> visit = [&](const aiNode *node) {
        QStringList maps;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            if (node->mMeshes[i] >= scene->mNumMeshes)
                continue;
            const aiMesh *mesh = scene->mMeshes[node->mMeshes[i]];
            for (unsigned set = 1; set < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh->HasTextureCoords(set); ++set) {
                QString map = mesh->HasTextureCoordsName(set)
                                  ? QString::fromUtf8(mesh->GetTextureCoordsName(set)->C_Str()).simplified()
                                  : QString();
                if (map.isEmpty())
                    map = QStringLiteral("UV map %1").arg(set + 1);
                if (!maps.contains(map))
                    maps << map.left(64);
            }
        }
        if (!maps.isEmpty())
            named << QStringLiteral("\"%1\" (%2)")
                         .arg(QString::fromUtf8(node->mName.C_Str()).simplified().left(64), maps.join(QStringLiteral(", ")));
        for (unsigned c = 0; c < node->mNumChildren; ++c)
            visit(node->mChildren[c]);
    };
    visit(scene->mRootNode);
    return named;
}

// Whether Assimp read the scene with its COLLADA reader.
bool kzAiIsCollada(const aiScene *scene)
{
    aiString format;
    return scene->mMetaData && scene->mMetaData->Get(AI_METADATA_SOURCE_FORMAT, format)
           && std::strcmp(format.C_Str(), "Collada Importer") == 0;
}

// Metres to centimetres, the unit of FBX files.
aiMatrix4x4 kzAiCentimetres()
{
    aiMatrix4x4 m;
    aiMatrix4x4::Scaling(aiVector3D(100, 100, 100), m);
    return m;
}

// What the morph strip below changes in a COLLADA text: the spans of its morph controllers with
// each one's source geometry by id, and its controller instances (the start tag's span, and the
// end tag's, -1 for an empty element) with the id they name. Positions are in the text's QChars.
struct KZColladaMorphScan
{
    struct Instance
    {
        int start = 0, end = 0;
        int closeStart = -1, closeEnd = -1;
        QString controller, prefix;
    };
    QHash<QString, QString> sourceOf;
    std::vector<std::pair<int, int>> controllers;
    std::vector<Instance> instances;
};

// One pass of an XML reader over the text (what lies in a comment is no element, and each element
// is met once); false when the text is no well-formed XML. An element's tag ends where the reader
// stands after it and starts at the last '<' before (an attribute value holds no '<').
bool kzColladaScanMorphs(const QString &xml, KZColladaMorphScan &scan)
{
    QXmlStreamReader reader(xml);
    int controllerStart = -1;
    bool firstChild = false, morph = false;
    QString controllerId, morphSource;
    std::vector<std::size_t> open; // the instances not yet closed
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token != QXmlStreamReader::StartElement && token != QXmlStreamReader::EndElement)
            continue;
        const int end = int(reader.characterOffset());
        const int start = xml.lastIndexOf(QLatin1Char('<'), end - 1);
        const QStringRef name = reader.name();
        if (token == QXmlStreamReader::StartElement) {
            if (name == QLatin1String("controller")) {
                controllerStart = start;
                controllerId = reader.attributes().value(QLatin1String("id")).toString();
                firstChild = true;
                morph = false;
            } else if (controllerStart >= 0 && firstChild) {
                firstChild = false;
                morph = name == QLatin1String("morph") && reader.attributes().hasAttribute(QLatin1String("source"));
                if (morph)
                    morphSource = reader.attributes().value(QLatin1String("source")).toString();
            } else if (name == QLatin1String("instance_controller")) {
                KZColladaMorphScan::Instance instance;
                instance.start = start;
                instance.end = end;
                instance.controller = reader.attributes().value(QLatin1String("url")).toString();
                instance.prefix = reader.prefix().toString();
                open.push_back(scan.instances.size());
                scan.instances.push_back(instance);
            }
        } else if (name == QLatin1String("controller") && controllerStart >= 0) {
            if (morph) {
                scan.sourceOf.insert(controllerId, morphSource.startsWith(QLatin1Char('#')) ? morphSource.mid(1) : morphSource);
                scan.controllers.emplace_back(controllerStart, end);
            }
            controllerStart = -1;
        } else if (name == QLatin1String("instance_controller") && !open.empty()) {
            KZColladaMorphScan::Instance &instance = scan.instances[open.back()];
            open.pop_back();
            if (end != instance.end) { // not an empty element
                instance.closeStart = start;
                instance.closeEnd = end;
            }
        }
    }
    return !reader.hasError();
}

// A COLLADA text without its morph controllers, each instance of one turned into an instance of
// its source geometry; empty when the text has none or is no well-formed XML (Assimp then reads
// the file as it is). Linear in the text: one scan, then one copy with the changes.
QByteArray kzColladaWithoutMorphs(const QByteArray &text)
{
    if (!text.contains("<morph") || !text.contains("<COLLADA"))
        return QByteArray();
    const QString xml = QString::fromUtf8(text);
    KZColladaMorphScan scan;
    if (!kzColladaScanMorphs(xml, scan) || scan.sourceOf.isEmpty())
        return QByteArray();
    // The changes as (start, end, replacement), in the order of the text.
    std::vector<std::tuple<int, int, QString>> changes;
    for (const auto &span : scan.controllers)
        changes.emplace_back(span.first, span.second, QString());
    static const QRegularExpression url(QStringLiteral("(?<=\\s)url\\s*=\\s*(\"[^\"]*\"|'[^']*')"));
    for (const KZColladaMorphScan::Instance &instance : scan.instances) {
        const QString controller = instance.controller.startsWith(QLatin1Char('#')) ? instance.controller.mid(1) : QString();
        const auto source = scan.sourceOf.constFind(controller);
        if (source == scan.sourceOf.constEnd())
            continue;
        const QString name = instance.prefix.isEmpty() ? QStringLiteral("instance_geometry")
                                                       : instance.prefix + QStringLiteral(":instance_geometry");
        const int nameEnd = instance.start + 1 + (instance.prefix.isEmpty() ? 0 : instance.prefix.size() + 1)
                            + int(qstrlen("instance_controller"));
        QString tag = QLatin1Char('<') + name + xml.midRef(nameEnd, instance.end - nameEnd);
        tag.replace(url, QStringLiteral("url=\"#") + source.value().toHtmlEscaped() + QLatin1Char('"'));
        changes.emplace_back(instance.start, instance.end, tag);
        if (instance.closeStart >= 0)
            changes.emplace_back(instance.closeStart, instance.closeEnd, QStringLiteral("</") + name + QLatin1Char('>'));
    }
    std::sort(changes.begin(), changes.end());
    QString out;
    out.reserve(xml.size());
    int from = 0;
    for (const auto &change : changes) {
        if (std::get<0>(change) < from) // inside a controller already left out
            continue;
        out += xml.midRef(from, std::get<0>(change) - from);
        out += std::get<2>(change);
        from = std::get<1>(change);
    }
    out += xml.midRef(from);
    return out.toUtf8();
}

// The format Assimp reads a file as, as it chooses: the one importer whose extension ends the
// file's name, else (none or several) the first that knows the file's content; named by that
// importer's first extension ("" when none reads it). STL and PLY files are told binary ("stlb",
// "plyb") from text by their content, as Assimp's readers tell them.
QByteArray kzAiReadFormat(const QString &path, qint64 size)
{
    Assimp::Importer importer;
    const QByteArray name = QFileInfo(path).fileName().toLower().toUtf8();
    std::vector<std::size_t> claiming;
    for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const aiImporterDesc *desc = importer.GetImporterInfo(i);
        const QList<QByteArray> extensions = desc && desc->mFileExtensions ? QByteArray(desc->mFileExtensions).split(' ') : QList<QByteArray>();
        for (const QByteArray &extension : extensions)
            if (!extension.isEmpty() && name.endsWith('.' + extension.toLower())) {
                claiming.push_back(i);
                break;
            }
    }
    const std::string file = QFile::encodeName(path).toStdString();
    std::size_t chosen = claiming.size() == 1 ? claiming.front() : importer.GetImporterCount();
    if (claiming.size() != 1) {
        if (claiming.empty())
            for (std::size_t i = 0; i < importer.GetImporterCount(); ++i)
                claiming.push_back(i);
        for (std::size_t i : claiming) {
            const Assimp::BaseImporter *reader = importer.GetImporter(i);
            if (reader && reader->CanRead(file, importer.GetIOHandler(), true)) {
                chosen = i;
                break;
            }
        }
    }
    const aiImporterDesc *desc = chosen < importer.GetImporterCount() ? importer.GetImporterInfo(chosen) : nullptr;
    if (!desc || !desc->mFileExtensions)
        return QByteArray();
    const QByteArray format = QByteArray(desc->mFileExtensions).split(' ').value(0).toLower();
    QFile in(path);
    const QByteArray head = in.open(QIODevice::ReadOnly) ? in.read(512) : QByteArray();
    if (format == "stl" && head.size() >= 84) {
        quint32 faces = 0;
        std::memcpy(&faces, head.constData() + 80, sizeof faces);
        // Assimp's own test, in its 32-bit arithmetic.
        if (quint32(faces * 50u + 84u) == quint32(size))
            return "stlb";
    }
    if (format == "ply" && head.contains("format binary"))
        return "plyb";
    return format;
}

// What a read through Assimp holds at its peak, as a multiple of the file's size: Assimp's copy of
// the file or what it parsed of it, its scene, and the document made of that scene beside it.
// Measured (bench/bench_assimpmemory) on grids of 125,000 to 1,000,000 triangles written by
// Assimp's exporter (a DXF's by hand), the highest factor of each format with a quarter more (a
// COLLADA file with morphs holds its text once more, rewritten without them); a model of
// palette-indexed skins (MDL, HMP) is mostly its skins, one byte a texel that Assimp expands to
// four. A format not measured counts as the most costly measured but FBX's text.
qint64 kzAiReadFactor(const QByteArray &format)
{
    static const std::map<QByteArray, qint64> factors = {
        {"stlb", 11}, {"stl", 4},   {"plyb", 16}, {"ply", 11},  {"obj", 14},  {"3ds", 9},
        {"dae", 16},  {"dxf", 8},   {"fbx", 22},  {"x", 6},     {"gltf", 17}, {"mdl", 5},
        {"hmp", 5},
    };
    const auto found = factors.find(format);
    return found != factors.end() ? found->second : 17;
}

// The bytes of the files a glTF text names by relative "uri" (its buffers, which Assimp reads with
// it, and its images), found by a scan of the text in blocks; none for a binary glTF.
qint64 kzAiGltfNamedBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.peek(4) == "glTF")
        return 0;
    static const QRegularExpression uri(QStringLiteral("\"uri\"\\s*:\\s*\"([^\"]{1,1024})\""));
    const QDir folder = QFileInfo(path).absoluteDir();
    std::set<QString> named;
    QByteArray tail;
    while (!file.atEnd()) {
        const QByteArray block = tail + file.read(1 << 20);
        const QString text = QString::fromLatin1(block);
        for (auto match = uri.globalMatch(text); match.hasNext();) {
            const QString name = match.next().captured(1);
            if (!name.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                named.insert(name);
        }
        tail = block.right(1100);  // a value cut by the block's end is whole in the next block
    }
    qint64 bytes = 0;
    for (const QString &name : named) {
        const QFileInfo info(folder.filePath(QUrl::fromPercentEncoding(name.toUtf8())));
        if (info.isFile())
            bytes += info.size();
    }
    return bytes;
}

} // namespace

namespace KZFbxAssimp {

qint64 readBytes(const QString &path, qint64 size)
{
    const QByteArray format = kzAiReadFormat(path, size);
    // A glTF text's buffers lie in files of their own.
    const qint64 named = format == "gltf" ? kzAiGltfNamedBytes(path) : 0;
    return (std::max<qint64>(0, size) + named) * kzAiReadFactor(format);
}

bool read(const QString &path, KZFbxDocument &document, QString *error, QString *note, const Limits &limits)
{
    if (note)
        note->clear();
    // What Assimp will hold is measured against the memory left before it reads anything: past a
    // memory cgroup's limit the kernel ends the program inside Assimp, without a word.
    const qint64 room = limits.room ? limits.room() : -1;
    const qint64 needed = readBytes(path, QFileInfo(path).size());
    if (room >= 0 && needed > room) {
        const qint64 MB = qint64(1) << 20;
        if (error)
            *error = QStringLiteral("not enough memory: reading it takes about %1 MB, and %2 MB are left")
                         .arg(QLocale().toString(needed / MB), QLocale().toString(room / MB));
        return false;
    }
    Assimp::Importer importer;
    // Assimp 5.2's COLLADA reader refuses a file with morph controllers (Blender's and ours) or
    // drops the meshes shown through them: such a file is read without them, and the morphs are
    // named as left out (the bridge reads no morphs of any format).
    QByteArray bare;
    if (path.endsWith(QLatin1String(".dae"), Qt::CaseInsensitive)) {
        QFile file(path);
        if (file.size() < qint64(std::numeric_limits<int>::max()) && file.open(QIODevice::ReadOnly))
            bare = kzColladaWithoutMorphs(file.readAll());
    }
    const aiScene *scene = bare.isEmpty()
                               ? importer.ReadFile(QFile::encodeName(path).toStdString(), 0)
                               : importer.ReadFileFromMemory(bare.constData(), std::size_t(bare.size()), 0, "dae");
    QStringList notes;
    if (!bare.isEmpty())
        notes << QStringLiteral("its morphs were left out (they are not read from COLLADA files)");
    if (!scene || !scene->mRootNode) {
        if (error)
            *error = QString::fromUtf8(importer.GetErrorString()).simplified();
        if (error && error->isEmpty())
            *error = QStringLiteral("the file cannot be read");
        return false;
    }
    // An STL file names no object (a binary one has no name at all; an ASCII one names its solid,
    // which other programs do not use): its object is named after the file, as they name it, and
    // several solids after the file and their number. So is an OBJ file's object before any "o" or
    // "g" line, which Assimp calls "defaultobject", and an object or a material the file leaves
    // unnamed (a PLY file's, an MDL file's materials).
    const QFileInfo info(path);
    const bool stl = info.suffix().compare(QLatin1String("stl"), Qt::CaseInsensitive) == 0;
    const bool obj = info.suffix().compare(QLatin1String("obj"), Qt::CaseInsensitive) == 0;
    const QByteArray fileName = info.completeBaseName().toUtf8();
    KZFbxDocument fresh;
    KZAiImages images;
    images.limits = limits;
    std::vector<KZFbxMaterial *> materials = kzAiMaterials(fresh, scene, fileName, images);
    notes << images.notes;
    const QStringList laterUVs = kzAiLaterUVMaps(scene);
    if (!laterUVs.isEmpty())
        notes << QStringLiteral("the UV maps after the first of %1 were left out (meshes come in with their first UV "
                                "map only)")
                     .arg(kzio::listedNames(laterUVs));
    if (note)
        *note = notes.join(QStringLiteral("; "));
    // Assimp's own root stands for the document's root: its children are the top-level nodes.
    // The root carries how Assimp turned the file y up (a 3DS file counts z up, a COLLADA file
    // names its up axis and unit, and Assimp counts in metres there): that goes onto the
    // top-level nodes, COLLADA's in centimetres, so that the file comes in upright and a COLLADA
    // file as the FBX file of the same scene does.
    const aiNode *root = scene->mRootNode;
    const bool collada = kzAiIsCollada(scene);
    const aiMatrix4x4 frame = collada ? kzAiCentimetres() * root->mTransformation : root->mTransformation;
    if (root->mNumMeshes > 0) {
        const aiMatrix4x4 toCentimetres = kzAiCentimetres();
        kzAiNode(fresh, scene, root, fresh.rootNode(), materials, collada ? &toCentimetres : nullptr,
                 stl || root->mName.length == 0 ? fileName : QByteArray());
    } else {
        for (unsigned c = 0; c < root->mNumChildren; ++c) {
            QByteArray name;
            if (stl)
                name = root->mNumChildren == 1 ? fileName : fileName + '_' + QByteArray::number(c + 1);
            else if (obj && std::strcmp(root->mChildren[c]->mName.C_Str(), "defaultobject") == 0)
                name = fileName;
            kzAiNode(fresh, scene, root->mChildren[c], fresh.rootNode(), materials, frame.IsIdentity() ? nullptr : &frame, name);
        }
    }
    document.swap(fresh);
    return true;
}

} // namespace KZFbxAssimp

// ---- COLLADA -------------------------------------------------------------------------------

namespace {

aiMatrix4x4 kzAiMatrix(const KZFbxMatrix &m)
{
    aiMatrix4x4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            r[row][col] = ai_real(m(row, col));
    return r;
}

// The turn that takes the COLLADA file's axes (z up, as Blender counts) to the document's (y up):
// Assimp's exporter writes "Z_UP" for a root node turned so. Blender's reader turns only some of a
// y-up file's objects (with a skin in the file, none but the skeleton), so nothing is left to turn.
KZFbxMatrix kzColladaZUp()
{
    KZFbxMatrix m;
    m(1, 1) = 0.0;
    m(1, 2) = 1.0;
    m(2, 1) = -1.0;
    m(2, 2) = 0.0;
    return m;
}

aiString kzAiString(const QByteArray &text)
{
    return aiString(text.toStdString());
}

// The matrix a skinned mesh is bound in: its first linked cluster's mesh matrix; none (false) for
// a mesh without a linked cluster.
bool kzAiSkinBind(const KZFbxMesh *mesh, KZFbxMatrix &bind)
{
    for (const KZFbxSkin *skin : mesh->deformersOf<KZFbxSkin>())
        for (const KZFbxCluster *c : skin->clusters)
            if (c && c->link) {
                bind = c->transform;
                return true;
            }
    return false;
}

// A normal through a matrix: its linear part's inverse transposed, then unit length.
aiVector3D kzAiNormal(const KZFbxMatrix &inverse, const KZFbxVector4 &n)
{
    double r[3];
    for (int row = 0; row < 3; ++row)
        r[row] = inverse(0, row) * n[0] + inverse(1, row) * n[1] + inverse(2, row) * n[2];
    const double length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (length > 0.0)
        for (double &x : r)
            x /= length;
    return aiVector3D(ai_real(r[0]), ai_real(r[1]), ai_real(r[2]));
}

bool kzAiIsBone(const KZFbxNode *node)
{
    const KZFbxSkeleton *skeleton = node ? node->skeleton() : nullptr;
    return skeleton
           && (skeleton->skeletonType == KZFbxSkeleton::SkeletonType::LimbNode
               || skeleton->skeletonType == KZFbxSkeleton::SkeletonType::Limb);
}

// The topmost bone of a bone's chain of bone parents.
const KZFbxNode *kzAiSkeletonTop(const KZFbxNode *node)
{
    while (kzAiIsBone(node->parent()))
        node = node->parent();
    return node;
}

// The length of a bone's tail as the scene gives it (along its y axis); 0 when not known.
double kzAiTailLength(const KZFbxNode *node)
{
    const KZFbxSkeleton *skeleton = node ? node->skeleton() : nullptr;
    return skeleton && skeleton->tailLength > 0.0 && std::isfinite(skeleton->tailLength) ? skeleton->tailLength : 0.0;
}

// The child bone that stands on a bone's y axis (the way it points), the nearest of them; with a
// known tail, only one whose head is on the tail. Null for none.
const KZFbxNode *kzAiJoinedChild(const KZFbxNode *node)
{
    const double tail = kzAiTailLength(node);
    const KZFbxMatrix inverse = node->evaluateGlobalTransform().inverse();
    const KZFbxNode *joined = nullptr;
    double nearest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < node->childCount(); ++i) {
        const KZFbxNode *child = node->child(i);
        if (!kzAiIsBone(child))
            continue;
        const KZFbxVector4 p = inverse.multT(child->evaluateGlobalTransform().getT());
        const bool onTail = tail <= 0.0 || std::abs(p[1] - tail) <= 1e-4 * tail;
        if (p[1] > 1e-9 && std::hypot(p[0], p[2]) <= 1e-4 * p[1] && p[1] < nearest && onTail) {
            nearest = p[1];
            joined = child;
        }
    }
    return joined;
}

// What Blender's COLLADA reader takes from its own "blender" technique on a joint node (a bone's
// tail is not part of COLLADA): connect on a bone whose parent points at it, which puts the
// parent's tail on its head; tip, the tail from the head in the skeleton's space, on a bone that
// points at no child bone. One entry per scene node, in the order the nodes are written.
struct KZColladaJoint
{
    QByteArray name;
    bool bone = false;
    bool connect = false;
    bool hasTip = false;
    double tip[3] = {0.0, 0.0, 0.0};
};

// A mesh with morphs: its index among the scene's meshes and those of its target meshes.
struct KZColladaMorph
{
    unsigned base = 0;
    std::vector<unsigned> targets;
};

// The corners of one written mesh, which Assimp's exporter cannot write apart from its vertices:
// its vertices are the mesh's points, each once, and every corner names its point, its normal and
// its UV, each from a list of distinct values. Corner k of the mesh's polygons (sizes in counts,
// in order) is vertex[k], normal[k] and uv[k].
struct KZColladaCorners
{
    std::vector<unsigned> counts;
    std::vector<unsigned> vertex, normal, uv;
    std::vector<aiVector3D> normals;
    std::vector<aiVector2D> uvs;
};

// What the meshes of one document mesh are made from: the mesh, its first normal and UV elements
// (null for none) and the matrix its points go out through, with its inverse.
struct KZColladaSlotSource
{
    const KZFbxMesh *mesh = nullptr;
    const KZFbxLayerElementNormal *normals = nullptr;
    const KZFbxLayerElementUV *uvs = nullptr;
    KZFbxMatrix bind, bindInverse;
};

// The polygons written per material slot, in slot order: those of three or more corners on points
// the mesh has (COLLADA polygons need three corners).
std::map<int, std::vector<int>> kzColladaPolygonsOfSlot(const KZFbxMesh *mesh)
{
    const KZFbxLayer *layer = mesh->layer(0);
    const KZFbxLayerElementMaterial *mats = layer ? layer->materials.get() : nullptr;
    const std::size_t points = mesh->controlPoints.size();
    std::map<int, std::vector<int>> polygonsOfSlot;
    for (int p = 0; p < mesh->polygonCount(); ++p) {
        bool inside = mesh->polygonSize(p) >= 3;
        for (int k = 0; k < mesh->polygonSize(p) && inside; ++k)
            inside = mesh->polygonVertex(p, k) >= 0 && std::size_t(mesh->polygonVertex(p, k)) < points;
        if (!inside)
            continue;
        int slot = 0;
        if (mats) {
            const std::size_t i = mats->mapping == KZFbxMapping::AllSame ? 0 : std::size_t(p);
            slot = i < mats->index.size() ? mats->index[i] : 0;
        }
        polygonsOfSlot[slot].push_back(p);
    }
    return polygonsOfSlot;
}

// The number of a value in a list of distinct values, appended at its first use.
template <typename Key, typename Value>
unsigned kzColladaDistinct(std::map<Key, unsigned> &numberOf, std::vector<Value> &values, const Key &key, const Value &value)
{
    const auto it = numberOf.emplace(key, unsigned(values.size()));
    if (it.second)
        values.push_back(value);
    return it.first->second;
}

// One slot's mesh: its polygons' points as vertices in order of first use (vertexOfPoint gives
// each point's vertex, -1 for a point the slot does not use), faces on them, and per vertex the
// UV of its first corner (Assimp binds the material's texture channel only for a mesh with UVs);
// the corners' own normals and UVs go to corners.
void kzColladaSlotMesh(const KZColladaSlotSource &source, const std::vector<int> &polygons, aiMesh &out,
                       KZColladaCorners &corners, std::vector<int> &vertexOfPoint)
{
    const KZFbxMesh *mesh = source.mesh;
    vertexOfPoint.assign(mesh->controlPoints.size(), -1);
    std::vector<int> points;
    std::vector<aiVector3D> firstUV;
    std::map<std::tuple<ai_real, ai_real, ai_real>, unsigned> normalNumber;
    std::map<std::pair<ai_real, ai_real>, unsigned> uvNumber;
    out.mPrimitiveTypes = aiPrimitiveType_POLYGON | aiPrimitiveType_TRIANGLE;
    out.mNumFaces = unsigned(polygons.size());
    out.mFaces = new aiFace[polygons.size()];
    for (std::size_t f = 0; f < polygons.size(); ++f) {
        const int p = polygons[f];
        aiFace &face = out.mFaces[f];
        face.mNumIndices = unsigned(mesh->polygonSize(p));
        face.mIndices = new unsigned[face.mNumIndices];
        corners.counts.push_back(face.mNumIndices);
        for (int k = 0; k < mesh->polygonSize(p); ++k) {
            const int point = mesh->polygonVertex(p, k);
            const std::size_t corner = std::size_t(mesh->polygonStart(p) + k);
            int &vertex = vertexOfPoint[std::size_t(point)];
            const bool first = vertex < 0;
            if (first) {
                vertex = int(points.size());
                points.push_back(point);
            }
            face.mIndices[k] = unsigned(vertex);
            corners.vertex.push_back(unsigned(vertex));
            if (source.normals) {
                KZFbxVector4 n;
                source.normals->valueAt(source.normals->mapping == KZFbxMapping::ByControlPoint ? std::size_t(point) : corner, n);
                const aiVector3D v = kzAiNormal(source.bindInverse, n);
                corners.normal.push_back(kzColladaDistinct(normalNumber, corners.normals, std::make_tuple(v.x, v.y, v.z), v));
            }
            if (source.uvs) {
                KZFbxVector2 uv;
                source.uvs->valueAt(source.uvs->mapping == KZFbxMapping::ByControlPoint ? std::size_t(point) : corner, uv);
                const aiVector2D v{ai_real(uv[0]), ai_real(uv[1])};
                corners.uv.push_back(kzColladaDistinct(uvNumber, corners.uvs, std::make_pair(v.x, v.y), v));
                if (first)
                    firstUV.emplace_back(v.x, v.y, 0);
            }
        }
    }
    out.mNumVertices = unsigned(points.size());
    out.mVertices = new aiVector3D[points.size()];
    for (std::size_t v = 0; v < points.size(); ++v) {
        const KZFbxVector4 pos = source.bind.multT(mesh->controlPoints[std::size_t(points[v])]);
        out.mVertices[v] = aiVector3D(ai_real(pos[0]), ai_real(pos[1]), ai_real(pos[2]));
    }
    if (source.uvs) {
        out.mTextureCoords[0] = new aiVector3D[points.size()];
        std::copy(firstUV.begin(), firstUV.end(), out.mTextureCoords[0]);
        out.mNumUVComponents[0] = 2;
    }
}

// The names handed to Assimp's exporter and back. Its 5.2 exporter makes XML ids of names and
// writes names unchanged into joint lists: a name with other characters than ASCII letters,
// digits, '_', '-' and '.' (a space, or any non-ASCII one) would give a broken id (even a zero
// byte) or a broken list. Such a name goes in as a placeholder, the same for equal names (a bone
// is matched to its node by name), and comes back in the name attributes of the text.
class KZColladaNames
{
public:
    aiString written(const QByteArray &name)
    {
        bool plain = !name.isEmpty() && !name.startsWith(prefix());
        for (char c : name)
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.');
        if (plain)
            return kzAiString(name);
        auto it = m_placeholderOf.constFind(name);
        if (it == m_placeholderOf.constEnd()) {
            it = m_placeholderOf.insert(name, prefix() + QByteArray::number(m_placeholderOf.size()) + '_');
            m_realOf.insert(it.value(), name);
        }
        return kzAiString(it.value());
    }
    // The name a written name stands for.
    QByteArray real(const aiString &written) const
    {
        const QByteArray name(written.C_Str());
        return m_realOf.value(name, name);
    }
    // Puts the real names back into the name attributes of the text, in one pass over it.
    void restore(QByteArray &text) const
    {
        if (m_realOf.isEmpty())
            return;
        const QByteArray opening = "name=\"" + prefix();
        QByteArray out;
        out.reserve(text.size() + text.size() / 8);
        int from = 0;
        for (int at = text.indexOf(opening); at >= 0; at = text.indexOf(opening, at)) {
            const int value = at + int(qstrlen("name=\""));
            const int close = text.indexOf('"', value);
            if (close < 0)
                break;
            at = close;
            const auto real = m_realOf.constFind(QByteArray::fromRawData(text.constData() + value, close - value));
            if (real == m_realOf.cend())
                continue;
            out.append(text.constData() + from, value - from);
            out += QString::fromUtf8(real.value()).toHtmlEscaped().toUtf8();
            from = close;
        }
        out.append(text.constData() + from, text.size() - from);
        text = out;
    }

private:
    static QByteArray prefix() { return QByteArrayLiteral("_kzname"); }

    QHash<QByteArray, QByteArray> m_placeholderOf, m_realOf;
};

class KZColladaBuilder
{
public:
    explicit KZColladaBuilder(const KZFbxDocument &doc) : m_doc(doc) {}

    // The meshes with morphs of the last build.
    const std::vector<KZColladaMorph> &morphs() const { return m_morphs; }
    // The nodes of the last build in the order they are written, with their bones' notes.
    const std::vector<KZColladaJoint> &joints() const { return m_joints; }
    // The names of the last build as written.
    const KZColladaNames &names() const { return m_names; }
    // Per scene mesh of the last build, its corners (a morph target shares its base's).
    const std::vector<std::shared_ptr<const KZColladaCorners>> &corners() const { return m_corners; }

    aiScene *build()
    {
        auto *scene = new aiScene;
        for (const auto &owned : m_doc.objects())
            if (auto *m = dynamic_cast<const KZFbxMaterial *>(owned.get())) {
                m_materialIndex.insert(m, unsigned(m_materials.size()));
                m_materials.push_back(material(m));
            }
        scene->mRootNode = new aiNode("RootNode");
        scene->mRootNode->mTransformation = kzAiMatrix(kzColladaZUp());
        addChildren(m_doc.rootNode(), scene->mRootNode, kzColladaZUp());
        // Assimp's exporter needs a material even for a scene without meshes.
        if (m_materials.empty())
            defaultMaterial();
        scene->mNumMaterials = unsigned(m_materials.size());
        scene->mMaterials = new aiMaterial *[m_materials.size()];
        std::copy(m_materials.begin(), m_materials.end(), scene->mMaterials);
        scene->mNumMeshes = unsigned(m_meshes.size());
        scene->mMeshes = new aiMesh *[std::max<std::size_t>(1, m_meshes.size())];
        std::copy(m_meshes.begin(), m_meshes.end(), scene->mMeshes);
        return scene;
    }

private:
    aiMaterial *material(const KZFbxMaterial *m)
    {
        auto *out = new aiMaterial;
        const aiString name = m_names.written(m->name);
        out->AddProperty(&name, AI_MATKEY_NAME);
        const int shading = m->isPhong() ? aiShadingMode_Phong : aiShadingMode_Gouraud;
        out->AddProperty(&shading, 1, AI_MATKEY_SHADING_MODEL);
        auto color = [&](const KZFbxVector4 &c, const char *key, unsigned type, unsigned index) {
            const aiColor4D value{ai_real(c[0]), ai_real(c[1]), ai_real(c[2]), ai_real(1)};
            out->AddProperty(&value, 1, key, type, index);
        };
        color(m->diffuse, AI_MATKEY_COLOR_DIFFUSE);
        color(m->ambient, AI_MATKEY_COLOR_AMBIENT);
        color(m->emissive, AI_MATKEY_COLOR_EMISSIVE);
        if (auto *phong = dynamic_cast<const KZFbxSurfacePhong *>(m)) {
            color(phong->specular, AI_MATKEY_COLOR_SPECULAR);
            const ai_real shininess = ai_real(phong->shininess);
            out->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
        }
        const std::vector<KZFbxFileTexture *> textures = m->textures(KZFbxMaterial::diffuseProperty);
        if (!textures.empty()) {
            const aiString file = kzAiString(textures.front()->fileName);
            out->AddProperty(&file, AI_MATKEY_TEXTURE_DIFFUSE(0));
        }
        return out;
    }

    // The index of the material of polygons whose node names none: the document's default
    // material (a Phong material's defaults), added at its first use. An empty material would
    // read as black.
    unsigned defaultMaterial()
    {
        if (m_defaultMaterial < 0) {
            KZFbxSurfacePhong fallback;
            fallback.name = "DefaultMaterial";
            m_defaultMaterial = int(m_materials.size());
            m_materials.push_back(material(&fallback));
        }
        return unsigned(m_defaultMaterial);
    }

    // The children of from below to, whose world as written (the file's turn to y up included) is
    // above; a node's children keep their world places.
    void addChildren(const KZFbxNode *from, aiNode *to, const KZFbxMatrix &above)
    {
        std::vector<aiNode *> children;
        for (int i = 0; i < from->childCount(); ++i) {
            const KZFbxNode *c = from->child(i);
            addJoint(from, c);
            auto *n = new aiNode(m_names.written(c->name).C_Str());
            n->mParent = to;
            // A skin's geometry is placed by its bind shape, not by its node (COLLADA readers such
            // as Blender's set the object to the bind shape): the points go out in the space they
            // were bound in, in the file's axes, and the node stands at the identity in the file.
            KZFbxMatrix bind;
            const bool skinned = c->mesh() && kzAiSkinBind(c->mesh(), bind);
            const KZFbxMatrix world = skinned ? kzColladaZUp() : c->evaluateGlobalTransform();
            n->mTransformation = kzAiMatrix(above.inverse() * world);
            if (const KZFbxMesh *m = c->mesh())
                addMeshes(c, m, n, skinned ? kzColladaZUp().inverse() * bind : KZFbxMatrix());
            addChildren(c, n, world);
            children.push_back(n);
        }
        if (children.empty())
            return;
        to->mNumChildren = unsigned(children.size());
        to->mChildren = new aiNode *[children.size()];
        std::copy(children.begin(), children.end(), to->mChildren);
    }

    // The joint notes of node c below parent: a bone whose tail is on a child bone's head joins it;
    // one pointing at none gets its tail, as long as the scene's (else as the way to a child on its
    // axis, or as long as its parent bone: one unit for a bone without one).
    void addJoint(const KZFbxNode *parent, const KZFbxNode *c)
    {
        KZColladaJoint joint;
        joint.name = c->name;
        joint.bone = kzAiIsBone(c);
        if (joint.bone) {
            const KZFbxMatrix global = c->evaluateGlobalTransform();
            const KZFbxNode *joined = kzAiJoinedChild(c);
            joint.connect = kzAiIsBone(parent) && kzAiJoinedChild(parent) == c;
            double length = kzAiIsBone(parent) ? m_boneLength.value(parent, 1.0) : 1.0;
            if (joined) {
                const KZFbxVector4 a = global.getT(), b = joined->evaluateGlobalTransform().getT();
                length = std::hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
            }
            if (kzAiTailLength(c) > 0.0)
                length = kzAiTailLength(c);
            m_boneLength.insert(c, length);
            const double y[3] = {global(0, 1), global(1, 1), global(2, 1)};
            const double norm = std::hypot(y[0], y[1], y[2]);
            joint.hasTip = !joined && norm > 0.0;
            for (int k = 0; k < 3 && joint.hasTip; ++k)
                joint.tip[k] = y[k] / norm * length;
        }
        m_joints.push_back(joint);
    }

    // One Assimp mesh per material slot used, its vertices the slot's points, each once; its
    // corners' normals and UVs go to the slot's corner record. The points (and normals) go out
    // through the matrix bind.
    void addMeshes(const KZFbxNode *node, const KZFbxMesh *mesh, aiNode *target, const KZFbxMatrix &bind)
    {
        KZColladaSlotSource source;
        source.mesh = mesh;
        source.bind = bind;
        source.bindInverse = bind.inverse();
        for (int l = 0; l < mesh->layerCount(); ++l) {
            if (!source.uvs && mesh->layer(l)->uvs)
                source.uvs = mesh->layer(l)->uvs.get();
            if (!source.normals && mesh->layer(l)->normals)
                source.normals = mesh->layer(l)->normals.get();
        }
        const std::vector<const KZFbxShape *> shapes = morphShapes(mesh);
        const QByteArray baseName = mesh->name.isEmpty() ? node->name : mesh->name;
        std::vector<unsigned> meshIndices;
        for (const auto &entry : kzColladaPolygonsOfSlot(mesh)) {
            auto *out = new aiMesh;
            // Readers match morphs to their mesh by name: with morphs every part gets its own.
            const bool numbered = !shapes.empty() && !meshIndices.empty();
            out->mName = m_names.written(numbered ? baseName + '_' + QByteArray::number(int(meshIndices.size())) : baseName);
            const int slot = entry.first;
            const KZFbxMaterial *m = slot >= 0 && std::size_t(slot) < node->materials.size() ? node->materials[std::size_t(slot)] : nullptr;
            const auto known = m ? m_materialIndex.constFind(m) : m_materialIndex.constEnd();
            out->mMaterialIndex = known != m_materialIndex.constEnd() ? known.value() : defaultMaterial();
            auto corners = std::make_shared<KZColladaCorners>();
            std::vector<int> vertexOfPoint;
            kzColladaSlotMesh(source, entry.second, *out, *corners, vertexOfPoint);
            addBones(mesh, vertexOfPoint, source.bindInverse, out);
            meshIndices.push_back(unsigned(m_meshes.size()));
            m_meshes.push_back(out);
            m_corners.push_back(corners);
            addMorphTargets(shapes, vertexOfPoint, bind, unsigned(m_meshes.size() - 1));
        }
        if (meshIndices.empty())
            return;
        target->mNumMeshes = unsigned(meshIndices.size());
        target->mMeshes = new unsigned[meshIndices.size()];
        std::copy(meshIndices.begin(), meshIndices.end(), target->mMeshes);
    }

    // The full shape of every blend shape channel of the mesh, in channel order.
    static std::vector<const KZFbxShape *> morphShapes(const KZFbxMesh *mesh)
    {
        std::vector<const KZFbxShape *> shapes;
        for (const KZFbxBlendShape *blendShape : mesh->deformersOf<KZFbxBlendShape>())
            for (const KZFbxBlendShapeChannel *channel : blendShape->channels) {
                const KZFbxShape *full = nullptr;
                double fullest = -std::numeric_limits<double>::infinity();
                for (std::size_t t = 0; channel && t < channel->targets.size(); ++t) {
                    const double weight = t < channel->fullWeights.size() ? channel->fullWeights[t] : 100.0;
                    if (channel->targets[t] && weight > fullest) {
                        full = channel->targets[t];
                        fullest = weight;
                    }
                }
                if (full)
                    shapes.push_back(full);
            }
        return shapes;
    }

    // One target mesh per shape for the mesh at base: its copy with the shape's points (through
    // bind, as the base's). The targets hang on no node; writeCollada makes a morph of them.
    void addMorphTargets(const std::vector<const KZFbxShape *> &shapes, const std::vector<int> &vertexOfPoint,
                         const KZFbxMatrix &bind, unsigned base)
    {
        if (shapes.empty())
            return;
        const aiMesh *from = m_meshes[base];
        KZColladaMorph morph;
        morph.base = base;
        for (const KZFbxShape *shape : shapes) {
            auto *target = new aiMesh;
            // A target named as its mesh would be taken for that mesh by name-matching readers.
            const QByteArray name = m_names.real(from->mName) == shape->name ? shape->name + "-morph" : shape->name;
            target->mName = m_names.written(name);
            target->mPrimitiveTypes = from->mPrimitiveTypes;
            target->mMaterialIndex = from->mMaterialIndex;
            target->mNumVertices = from->mNumVertices;
            target->mVertices = new aiVector3D[from->mNumVertices];
            std::copy(from->mVertices, from->mVertices + from->mNumVertices, target->mVertices);
            if (from->mTextureCoords[0]) {
                target->mTextureCoords[0] = new aiVector3D[from->mNumVertices];
                std::copy(from->mTextureCoords[0], from->mTextureCoords[0] + from->mNumVertices, target->mTextureCoords[0]);
                target->mNumUVComponents[0] = from->mNumUVComponents[0];
            }
            target->mNumFaces = from->mNumFaces;
            target->mFaces = new aiFace[from->mNumFaces];
            for (unsigned f = 0; f < from->mNumFaces; ++f)
                target->mFaces[f] = from->mFaces[f];
            const std::size_t points = std::min(shape->controlPoints.size(), vertexOfPoint.size());
            for (std::size_t point = 0; point < points; ++point) {
                if (vertexOfPoint[point] < 0)
                    continue;
                const KZFbxVector4 p = bind.multT(shape->controlPoints[point]);
                target->mVertices[vertexOfPoint[point]] = aiVector3D(ai_real(p[0]), ai_real(p[1]), ai_real(p[2]));
            }
            morph.targets.push_back(unsigned(m_meshes.size()));
            m_meshes.push_back(target);
            m_corners.push_back(m_corners[base]);
        }
        m_morphs.push_back(std::move(morph));
    }

    void addBones(const KZFbxMesh *mesh, const std::vector<int> &vertexOfPoint, const KZFbxMatrix &bindInverse,
                  aiMesh *out) const
    {
        std::vector<aiBone *> bones;
        QSet<const KZFbxNode *> linked;
        KZFbxMatrix meshBind;
        for (const KZFbxSkin *skin : mesh->deformersOf<KZFbxSkin>())
            for (const KZFbxCluster *c : skin->clusters) {
                if (!c->link)
                    continue;
                if (linked.isEmpty())
                    meshBind = c->transform;
                linked.insert(c->link);
                std::vector<aiVertexWeight> weights;
                for (std::size_t i = 0; i < c->indices.size(); ++i) {
                    const int point = c->indices[i];
                    if (point < 0 || std::size_t(point) >= vertexOfPoint.size() || vertexOfPoint[std::size_t(point)] < 0)
                        continue;
                    weights.emplace_back(unsigned(vertexOfPoint[std::size_t(point)]), ai_real(c->weights[i]));
                }
                auto *bone = new aiBone;
                bone->mName = m_names.written(c->link->name);
                // The offset takes the written points (bind space) to the bone's space at binding
                // time.
                bone->mOffsetMatrix = kzAiMatrix(c->transformLink.inverse() * c->transform * bindInverse);
                bone->mNumWeights = unsigned(weights.size());
                bone->mWeights = new aiVertexWeight[std::max<std::size_t>(1, weights.size())];
                std::copy(weights.begin(), weights.end(), bone->mWeights);
                bones.push_back(bone);
            }
        // The other bones of the skeletons the skin uses join it without weights: COLLADA readers
        // take only a skin's bones for joints, and a root bone that holds no weight would be left
        // out of the skeleton.
        QSet<const KZFbxNode *> skeletons;
        for (const KZFbxNode *node : linked)
            skeletons.insert(kzAiSkeletonTop(node));
        for (const KZFbxNode *node : m_doc.allNodes()) {
            if (!kzAiIsBone(node) || linked.contains(node) || !skeletons.contains(kzAiSkeletonTop(node)))
                continue;
            auto *bone = new aiBone;
            bone->mName = m_names.written(node->name);
            bone->mOffsetMatrix = kzAiMatrix(bindOf(node, mesh).inverse() * meshBind * bindInverse);
            bone->mNumWeights = 0;
            bone->mWeights = new aiVertexWeight[1];
            bones.push_back(bone);
        }
        if (bones.empty())
            return;
        out->mNumBones = unsigned(bones.size());
        out->mBones = new aiBone *[bones.size()];
        std::copy(bones.begin(), bones.end(), out->mBones);
    }

    // Where a bone stood when the mesh was bound: its cluster's link matrix, else the document's
    // bind pose, else its node's place under the nearest ancestor bound so, else its node's.
    KZFbxMatrix bindOf(const KZFbxNode *node, const KZFbxMesh *mesh) const
    {
        std::vector<const KZFbxNode *> chain;
        KZFbxMatrix known;
        const KZFbxNode *from = nullptr;
        for (const KZFbxNode *n = node; n && !from; n = n->parent()) {
            if (knownBind(n, mesh, known))
                from = n;
            else
                chain.push_back(n);
        }
        if (!from)
            return node->evaluateGlobalTransform();
        KZFbxMatrix bound = known;
        const KZFbxNode *above = from;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            bound = bound * above->evaluateGlobalTransform().inverse() * (*it)->evaluateGlobalTransform();
            above = *it;
        }
        return bound;
    }

    bool knownBind(const KZFbxNode *node, const KZFbxMesh *mesh, KZFbxMatrix &bind) const
    {
        for (const KZFbxSkin *skin : mesh->deformersOf<KZFbxSkin>())
            for (const KZFbxCluster *c : skin->clusters)
                if (c && c->link == node) {
                    bind = c->transformLink;
                    return true;
                }
        for (const KZFbxPose *pose : m_doc.poses)
            if (pose && pose->bindPose)
                for (const KZFbxPose::Entry &e : pose->entries)
                    if (e.node == node && !e.local) {
                        bind = e.matrix;
                        return true;
                    }
        return false;
    }

    const KZFbxDocument &m_doc;
    mutable KZColladaNames m_names;
    std::vector<aiMaterial *> m_materials;
    int m_defaultMaterial = -1;
    QHash<const KZFbxMaterial *, unsigned> m_materialIndex;
    std::vector<aiMesh *> m_meshes;
    std::vector<std::shared_ptr<const KZColladaCorners>> m_corners;
    std::vector<KZColladaMorph> m_morphs;
    std::vector<KZColladaJoint> m_joints;
    QHash<const KZFbxNode *, double> m_boneLength;
};

// The ids of the geometries in the order they are written (one per scene mesh) and every id the
// text uses; false when the text cannot be read.
bool kzColladaIds(const QByteArray &text, QStringList &geometries, QSet<QString> &ids)
{
    QXmlStreamReader xml(text);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString id = xml.attributes().value(QLatin1String("id")).toString();
        if (!id.isEmpty())
            ids.insert(id);
        if (xml.name() == QLatin1String("geometry"))
            geometries << id;
    }
    return !xml.hasError();
}

QString kzColladaUniqueId(QSet<QString> &ids, const QString &wanted)
{
    QString id = wanted;
    for (int n = 1; ids.contains(id); ++n)
        id = wanted + QLatin1Char('_') + QString::number(n);
    ids.insert(id);
    return id;
}

// A source of float tuples: its params (one letter each) name the stride.
QByteArray kzColladaFloatSource(const QString &id, const std::vector<ai_real> &values, const char *params)
{
    const QByteArray name = id.toUtf8();
    const int stride = int(qstrlen(params));
    QByteArray out = "<source id=\"" + name + "\">\n<float_array id=\"" + name + "-array\" count=\""
                     + QByteArray::number(qulonglong(values.size())) + "\">";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += QByteArray::number(double(values[i]), 'g', 9);
    }
    out += "</float_array>\n<technique_common><accessor source=\"#" + name + "-array\" count=\""
           + QByteArray::number(qulonglong(values.size() / std::size_t(stride))) + "\" stride=\"" + QByteArray::number(stride) + "\">";
    for (int k = 0; k < stride; ++k)
        out += QByteArray("<param name=\"") + params[k] + "\" type=\"float\"/>";
    return out + "</accessor></technique_common>\n</source>\n";
}

// The mesh element of geometry id from its positions source (as Assimp wrote it) and its
// corners: the positions once each as the vertices, the normals and UVs as sources of their own,
// and one polylist whose corners name a vertex, a normal and a UV at offsets of their own.
QByteArray kzColladaMesh(const QString &id, const QByteArray &positions, const QByteArray &symbol,
                         const KZColladaCorners &corners, QSet<QString> &ids)
{
    QByteArray out = "<mesh>\n" + positions + "\n";
    const QString vertices = id + QStringLiteral("-vertices");
    QByteArray inputs = "<input semantic=\"VERTEX\" source=\"#" + vertices.toUtf8() + "\" offset=\"0\"/>\n";
    int offsets = 1;
    const bool normals = !corners.normal.empty(), uvs = !corners.uv.empty();
    if (normals) {
        const QString source = kzColladaUniqueId(ids, id + QStringLiteral("-normals"));
        std::vector<ai_real> values;
        values.reserve(corners.normals.size() * 3);
        for (const aiVector3D &n : corners.normals)
            values.insert(values.end(), {n.x, n.y, n.z});
        out += kzColladaFloatSource(source, values, "XYZ");
        inputs += "<input semantic=\"NORMAL\" source=\"#" + source.toUtf8() + "\" offset=\"" + QByteArray::number(offsets++) + "\"/>\n";
    }
    if (uvs) {
        const QString source = kzColladaUniqueId(ids, id + QStringLiteral("-map0"));
        std::vector<ai_real> values;
        values.reserve(corners.uvs.size() * 2);
        for (const aiVector2D &uv : corners.uvs)
            values.insert(values.end(), {uv.x, uv.y});
        out += kzColladaFloatSource(source, values, "ST");
        inputs += "<input semantic=\"TEXCOORD\" source=\"#" + source.toUtf8() + "\" offset=\"" + QByteArray::number(offsets++)
                  + "\" set=\"0\"/>\n";
    }
    out += "<vertices id=\"" + vertices.toUtf8() + "\"><input semantic=\"POSITION\" source=\"#" + id.toUtf8()
           + "-positions\"/></vertices>\n";
    out += "<polylist count=\"" + QByteArray::number(qulonglong(corners.counts.size())) + "\" material=\"" + symbol + "\">\n" + inputs;
    out += "<vcount>";
    for (unsigned count : corners.counts)
        out += QByteArray::number(count) + ' ';
    out += "</vcount>\n<p>";
    for (std::size_t k = 0; k < corners.vertex.size(); ++k) {
        out += QByteArray::number(corners.vertex[k]) + ' ';
        if (normals)
            out += QByteArray::number(corners.normal[k]) + ' ';
        if (uvs)
            out += QByteArray::number(corners.uv[k]) + ' ';
    }
    return out + "</p>\n</polylist>\n";
}

// Rewrites the mesh of every geometry of the text Assimp wrote (one per scene mesh, in order)
// from its corners, keeping Assimp's positions and the material symbol of its primitives. False
// when the text is not as Assimp writes it.
bool kzColladaWriteCorners(QByteArray &text, const std::vector<std::shared_ptr<const KZColladaCorners>> &corners)
{
    QStringList geometries;
    QSet<QString> ids;
    if (!kzColladaIds(text, geometries, ids) || geometries.size() != int(corners.size()))
        return false;
    QByteArray out;
    out.reserve(text.size() + text.size() / 2);
    int from = 0;
    for (int g = 0; g < geometries.size(); ++g) {
        const QByteArray id = geometries[g].toUtf8();
        const int at = text.indexOf("<geometry id=\"" + id + '"', from);
        const int mesh = at < 0 ? -1 : text.indexOf("<mesh>", at);
        const int meshEnd = mesh < 0 ? -1 : text.indexOf("</mesh>", mesh);
        const int positions = mesh < 0 ? -1 : text.indexOf("<source id=\"" + id + "-positions\"", mesh);
        const int positionsEnd = positions < 0 ? -1 : text.indexOf("</source>", positions);
        if (meshEnd < 0 || positions < 0 || positionsEnd < 0 || positionsEnd > meshEnd)
            return false;
        QByteArray symbol = "defaultMaterial";
        const int material = text.indexOf(" material=\"", positionsEnd);
        if (material >= 0 && material < meshEnd) {
            const int start = material + int(qstrlen(" material=\""));
            symbol = text.mid(start, text.indexOf('"', start) - start);
        }
        out += text.mid(from, mesh - from);
        out += kzColladaMesh(geometries[g], text.mid(positions, positionsEnd + int(qstrlen("</source>")) - positions), symbol,
                             *corners[std::size_t(g)], ids);
        from = meshEnd;
    }
    out += text.mid(from);
    text = out;
    return true;
}

// A source of one value per target: the targets' ids, or their weights (all 0: the rest shape).
QString kzColladaMorphSource(const QString &id, int count, const QString &values, bool weights)
{
    const QString array = id + QStringLiteral("-array");
    return QStringLiteral("<source id=\"%1\">\n<%2 id=\"%3\" count=\"%4\">%5</%2>\n"
                          "<technique_common><accessor source=\"#%3\" count=\"%4\" stride=\"1\">"
                          "<param name=\"%6\" type=\"%7\"/></accessor></technique_common>\n</source>\n")
        .arg(id, weights ? QStringLiteral("float_array") : QStringLiteral("IDREF_array"), array)
        .arg(count)
        .arg(values, weights ? QStringLiteral("MORPH_WEIGHT") : QStringLiteral("IDREF"),
             weights ? QStringLiteral("float") : QStringLiteral("IDREF"));
}

// Adds a morph controller per mesh with morphs to the text Assimp wrote: its targets are the
// target meshes' geometries, and a mesh without skin is instanced through it. A skinned mesh's
// skin keeps its geometry as source (readers do not all follow a skin onto a morph), and the
// morph stands beside it in the library.
bool kzAddColladaMorphs(QByteArray &text, const std::vector<KZColladaMorph> &morphs, unsigned meshCount)
{
    QStringList geometries;
    QSet<QString> ids;
    if (!kzColladaIds(text, geometries, ids) || geometries.size() != int(meshCount))
        return false;
    QByteArray controllers;
    for (const KZColladaMorph &morph : morphs) {
        const QString base = geometries.value(int(morph.base));
        QStringList targets;
        for (unsigned t : morph.targets)
            targets << geometries.value(int(t));
        const QString id = kzColladaUniqueId(ids, base + QStringLiteral("-morph"));
        const QString targetsId = kzColladaUniqueId(ids, id + QStringLiteral("-targets"));
        const QString weightsId = kzColladaUniqueId(ids, id + QStringLiteral("-weights"));
        QStringList zeros;
        for (int t = 0; t < targets.size(); ++t)
            zeros << QStringLiteral("0");
        controllers += QStringLiteral("<controller id=\"%1\" name=\"%1\">\n<morph source=\"#%2\" method=\"NORMALIZED\">\n")
                           .arg(id, base)
                           .toUtf8();
        controllers += kzColladaMorphSource(targetsId, targets.size(), targets.join(QLatin1Char(' ')), false).toUtf8();
        controllers += kzColladaMorphSource(weightsId, targets.size(), zeros.join(QLatin1Char(' ')), true).toUtf8();
        controllers += QStringLiteral("<targets>\n<input semantic=\"MORPH_TARGET\" source=\"#%1\"/>\n"
                                      "<input semantic=\"MORPH_WEIGHT\" source=\"#%2\"/>\n</targets>\n</morph>\n</controller>\n")
                           .arg(targetsId, weightsId)
                           .toUtf8();
        const QByteArray instance = "<instance_geometry url=\"#" + base.toUtf8() + "\">";
        const int at = text.indexOf(instance);
        const int end = at >= 0 ? text.indexOf("</instance_geometry>", at) : -1;
        if (end >= 0) {
            text.replace(end, int(qstrlen("</instance_geometry>")), "</instance_controller>");
            text.replace(at, instance.size(), "<instance_controller url=\"#" + id.toUtf8() + "\">");
        }
    }
    const int library = text.indexOf("</library_controllers>");
    if (library < 0)
        return false;
    text.insert(library, controllers);
    return true;
}

// Adds Blender's notes to the joint nodes of the text Assimp wrote: each node met is matched to
// the next entry of joints with its name (the scene's root may be written or not).
void kzAddColladaJointNotes(QByteArray &text, const std::vector<KZColladaJoint> &joints)
{
    QString xml = QString::fromUtf8(text);
    QXmlStreamReader reader(xml);
    std::vector<int> open; // per open node: its entry, -1 for none
    std::vector<std::pair<int, QString>> notes; // where each goes (before its node's end tag)
    std::size_t next = 0;
    const QString end = QStringLiteral("</node>");
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("node")) {
            const QByteArray name = reader.attributes().value(QLatin1String("name")).toString().toUtf8();
            std::size_t at = next;
            while (at < joints.size() && joints[at].name != name)
                ++at;
            open.push_back(at < joints.size() ? int(at) : -1);
            next = at < joints.size() ? at + 1 : next;
        } else if (reader.isEndElement() && reader.name() == QLatin1String("node") && !open.empty()) {
            const int entry = open.back();
            open.pop_back();
            const int offset = int(reader.characterOffset()) - end.size();
            if (entry < 0 || !joints[std::size_t(entry)].bone || xml.midRef(offset, end.size()) != end)
                continue;
            const KZColladaJoint &joint = joints[std::size_t(entry)];
            QString note = QStringLiteral("<extra><technique profile=\"blender\">");
            if (joint.connect)
                note += QStringLiteral("<connect sid=\"connect\" type=\"bool\">1</connect>");
            if (joint.hasTip)
                for (int k = 0; k < 3; ++k)
                    note += QStringLiteral("<tip_%1 sid=\"tip_%1\" type=\"float\">%2</tip_%1>")
                                .arg(QLatin1Char("xyz"[k]))
                                .arg(joint.tip[k], 0, 'g', 9);
            notes.emplace_back(offset, note + QStringLiteral("</technique></extra>\n"));
        }
    }
    if (reader.hasError())
        return;
    // The notes go in with one pass over the text: an insertion each would move the rest of it.
    std::stable_sort(notes.begin(), notes.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QString out;
    out.reserve(xml.size() + int(notes.size()) * 160);
    int from = 0;
    for (const auto &note : notes) {
        out += xml.midRef(from, note.first - from);
        out += note.second;
        from = note.first;
    }
    out += xml.midRef(from);
    text = out.toUtf8();
}

// Assimp 5.2's COLLADA exporter looks up every node among all bones and every bone among all
// nodes (and walks up each bone's chain the same way), which grows with the square of the bones.
// The exporter is given the meshes without their bones; this writes what it would have written
// for them into its text, with lookups by name: the joint nodes' sid and type, each skinned
// mesh's instance as a controller instance with its skeleton, and the skin controllers.
class KZColladaSkins
{
public:
    // Takes the bones off the scene's meshes until the end of its life.
    explicit KZColladaSkins(aiScene &scene) : m_scene(scene)
    {
        for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
            aiMesh *mesh = scene.mMeshes[m];
            m_bones.push_back({mesh->mBones, mesh->mNumBones});
            mesh->mBones = nullptr;
            mesh->mNumBones = 0;
        }
    }
    ~KZColladaSkins()
    {
        for (unsigned m = 0; m < m_scene.mNumMeshes && m < m_bones.size(); ++m) {
            m_scene.mMeshes[m]->mBones = m_bones[m].first;
            m_scene.mMeshes[m]->mNumBones = m_bones[m].second;
        }
    }
    KZColladaSkins(const KZColladaSkins &) = delete;
    KZColladaSkins &operator=(const KZColladaSkins &) = delete;

    // Writes the skins into the text the exporter wrote; false when it is not as expected.
    bool write(QByteArray &text)
    {
        bool any = false;
        for (const auto &bones : m_bones)
            any = any || bones.second > 0;
        if (!any)
            return true;
        collectNodes();
        return readIds(text) && writeNodes(text) && writeControllers(text);
    }

private:
    static std::string nameOf(const aiString &name) { return std::string(name.C_Str(), name.length); }
    bool isBone(const aiNode *node) const { return node && m_boneNames.count(nameOf(node->mName)) > 0; }
    const aiMesh *mesh(unsigned m) const { return m_scene.mMeshes[m]; }
    bool written(unsigned m) const { return mesh(m)->mNumFaces > 0 && mesh(m)->mNumVertices > 0; }
    bool skinned(unsigned m) const { return m_bones[m].second > 0 && written(m); }

    // The nodes in the order they are written (depth first, each before its children), the bone
    // names, the first node of each name and the top of each node's chain of bone parents.
    void collectNodes()
    {
        for (const auto &bones : m_bones)
            for (unsigned b = 0; b < bones.second; ++b)
                m_boneNames.insert(nameOf(bones.first[b]->mName));
        std::vector<const aiNode *> stack{m_scene.mRootNode};
        while (!stack.empty()) {
            const aiNode *node = stack.back();
            stack.pop_back();
            m_order.push_back(node);
            m_firstOfName.emplace(nameOf(node->mName), node);
            m_top[node] = node->mParent && isBone(node->mParent) ? m_top[node->mParent] : node;
            for (unsigned c = node->mNumChildren; c-- > 0;)
                stack.push_back(node->mChildren[c]);
        }
    }

    // The ids of the nodes, of the scene and of the geometries, from the text.
    bool readIds(const QByteArray &text)
    {
        const QByteArray sceneOpening = "<visual_scene id=\"";
        const int sceneAt = text.indexOf(sceneOpening);
        if (sceneAt < 0)
            return false;
        const QByteArray sceneId = attribute(text, sceneAt + sceneOpening.size());
        std::vector<std::pair<int, QByteArray>> tags;
        for (int at = text.indexOf("<node id=\"", sceneAt); at >= 0; at = text.indexOf("<node id=\"", at + 1))
            tags.emplace_back(at, attribute(text, at + int(qstrlen("<node id=\""))));
        const bool rootWritten = tags.size() == m_order.size();
        if (!rootWritten && tags.size() + 1 != m_order.size())
            return false;
        if (!rootWritten)
            m_idOf[m_scene.mRootNode] = sceneId;
        for (std::size_t k = 0; k < tags.size(); ++k) {
            const aiNode *node = m_order[rootWritten ? k : k + 1];
            m_idOf[node] = tags[k].second;
            m_tagAt[node] = tags[k].first;
        }
        for (int at = text.indexOf("<geometry id=\""); at >= 0; at = text.indexOf("<geometry id=\"", at + 1)) {
            const QByteArray id = attribute(text, at + int(qstrlen("<geometry id=\"")));
            const int name = text.indexOf("name=\"", at);
            m_geometries.emplace_back(id, name < 0 ? QByteArray() : attribute(text, name + int(qstrlen("name=\""))));
        }
        std::size_t count = 0;
        for (unsigned m = 0; m < m_scene.mNumMeshes; ++m)
            m_geometryOf.push_back(written(m) ? count++ : m_geometries.size());
        return m_geometries.size() == count;
    }

    static QByteArray attribute(const QByteArray &text, int from)
    {
        const int end = text.indexOf('"', from);
        return end < 0 ? QByteArray() : text.mid(from, end - from);
    }

    // The geometry id and name of mesh m (which is written).
    const std::pair<QByteArray, QByteArray> &geometry(unsigned m) const { return m_geometries[m_geometryOf[m]]; }

    // The node of the mesh's skeleton as the exporter finds it: the top of the chain of bone
    // parents of each bone's node; with several tops, the parent of the first (in address order)
    // that has one.
    const aiNode *skeletonRoot(unsigned m) const
    {
        std::set<const aiNode *> tops;
        for (unsigned b = 0; b < m_bones[m].second; ++b) {
            const auto node = m_firstOfName.find(nameOf(m_bones[m].first[b]->mName));
            if (node != m_firstOfName.end())
                tops.insert(m_top.at(node->second));
        }
        if (tops.size() <= 1)
            return tops.empty() ? nullptr : *tops.begin();
        for (const aiNode *top : tops)
            if (top->mParent)
                return top->mParent;
        return *tops.begin();
    }

    // The joint nodes get their sid and type; the instances of the skinned meshes become
    // controller instances naming their skeleton (the last skeleton root written before, when
    // none is found), in one pass over the text.
    bool writeNodes(QByteArray &text) const
    {
        QByteArray out;
        out.reserve(text.size() + text.size() / 8);
        int from = 0;
        QByteArray skeleton;
        for (const aiNode *node : m_order) {
            const auto tag = m_tagAt.find(node);
            if (tag == m_tagAt.end())
                continue;
            const bool joint = node->mName.length > 0 && isBone(node);
            if (joint && !isBone(node->mParent))
                skeleton = m_idOf.at(node);
            const QByteArray plain = "<node id=\"" + m_idOf.at(node) + "\" name=\"";
            if (joint) {
                if (text.mid(tag->second, plain.size()) != plain)
                    return false;
                const int type = text.indexOf("\" type=\"NODE\">", tag->second);
                if (type < 0)
                    return false;
                out.append(text.constData() + from, tag->second - from);
                out += "<node id=\"" + m_idOf.at(node) + "\" sid=\"" + m_idOf.at(node) + "\" name=\"";
                out.append(text.constData() + tag->second + plain.size(), type - tag->second - plain.size());
                out += "\" type=\"JOINT\">";
                from = type + int(qstrlen("\" type=\"NODE\">"));
            }
            for (unsigned k = 0; k < node->mNumMeshes; ++k) {
                const unsigned m = node->mMeshes[k];
                if (m >= m_scene.mNumMeshes || !skinned(m))
                    continue;
                if (const aiNode *root = skeletonRoot(m))
                    skeleton = m_idOf.count(root) ? m_idOf.at(root) : QByteArray();
                if (!writeInstance(text, out, from, std::max(from, tag->second), geometry(m).first, skeleton))
                    return false;
            }
        }
        out.append(text.constData() + from, text.size() - from);
        text = out;
        return true;
    }

    // Turns the geometry's next instance after after into a controller instance; out has the text
    // up to from.
    static bool writeInstance(const QByteArray &text, QByteArray &out, int &from, int after, const QByteArray &id,
                              const QByteArray &skeleton)
    {
        const QByteArray opening = "<instance_geometry url=\"#" + id + "\">\n";
        const int at = text.indexOf(opening, after);
        const int end = at < 0 ? -1 : text.indexOf("</instance_geometry>", at);
        if (end < 0)
            return false;
        const int next = at + opening.size();
        int indent = next;
        while (indent < text.size() && text.at(indent) == ' ')
            ++indent;
        out.append(text.constData() + from, at - from);
        out += "<instance_controller url=\"#" + id + "-skin\">\n";
        out += text.mid(next, indent - next) + "<skeleton>#" + skeleton + "</skeleton>\n";
        out.append(text.constData() + next, end - next);
        out += "</instance_controller>";
        from = end + int(qstrlen("</instance_geometry>"));
        return true;
    }

    static QByteArray number(ai_real value)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.*g", ASSIMP_AI_REAL_TEXT_PRECISION, double(value));
        return QByteArray(buffer);
    }

    // A float source as the exporter writes one (indent: its element's).
    static QByteArray floatSource(const QByteArray &indent, const QByteArray &id, const std::vector<ai_real> &values,
                                  int stride, const char *param)
    {
        QByteArray out = indent + "<source id=\"" + id + "\" name=\"" + id + "\">\n";
        out += indent + "  <float_array id=\"" + id + "-array\" count=\"" + QByteArray::number(qulonglong(values.size())) + "\"> ";
        for (ai_real value : values)
            out += number(value) + ' ';
        out += "</float_array>\n" + indent + "  <technique_common>\n";
        out += indent + "    <accessor count=\"" + QByteArray::number(qulonglong(values.size() / std::size_t(stride)))
               + "\" offset=\"0\" source=\"#" + id + "-array\" stride=\"" + QByteArray::number(stride) + "\">\n";
        out += indent + "      <param name=\"" + param + "\" type=\"" + (stride == 16 ? "float4x4" : "float") + "\" />\n";
        out += indent + "    </accessor>\n" + indent + "  </technique_common>\n" + indent + "</source>\n";
        return out;
    }

    // The weights' vertex counts and (joint, weight) pairs, per vertex in bone order.
    void vertexWeights(unsigned m, QByteArray &counts, QByteArray &pairs) const
    {
        aiBone **bones = m_bones[m].first;
        const unsigned boneCount = m_bones[m].second;
        std::vector<unsigned> influences(mesh(m)->mNumVertices, 0);
        for (unsigned b = 0; b < boneCount; ++b)
            for (unsigned w = 0; w < bones[b]->mNumWeights; ++w)
                ++influences[bones[b]->mWeights[w].mVertexId];
        std::vector<unsigned> start(influences.size() + 1, 0);
        for (std::size_t v = 0; v < influences.size(); ++v) {
            counts += QByteArray::number(influences[v]) + ' ';
            start[v + 1] = start[v] + influences[v];
        }
        std::vector<int> indices(2 * std::size_t(start.back()), -1);
        std::vector<unsigned> filled(influences.size(), 0);
        unsigned weight = 0;
        for (unsigned b = 0; b < boneCount; ++b)
            for (unsigned w = 0; w < bones[b]->mNumWeights; ++w, ++weight) {
                const unsigned v = bones[b]->mWeights[w].mVertexId;
                const std::size_t slot = 2 * std::size_t(start[v] + filled[v]++);
                indices[slot] = int(b);
                indices[slot + 1] = int(weight);
            }
        for (int index : indices)
            pairs += QByteArray::number(index) + ' ';
    }

    QByteArray controller(unsigned m, const QByteArray &indent) const
    {
        const QByteArray &id = geometry(m).first;
        const QByteArray &name = geometry(m).second;
        aiBone **bones = m_bones[m].first;
        const unsigned boneCount = m_bones[m].second;
        const QByteArray i1 = indent + "  ", i2 = i1 + "  ", i3 = i2 + "  ", i4 = i3 + "  ", i5 = i4 + "  ";
        QByteArray out = indent + "<controller id=\"" + id + "-skin\" name=\"skinCluster" + QByteArray::number(m) + "\">\n";
        out += i1 + "<skin source=\"#" + id + "\">\n" + i2 + "<bind_shape_matrix>\n";
        out += i3 + "1 0 0 0\n" + i3 + "0 1 0 0\n" + i3 + "0 0 1 0\n" + i3 + "0 0 0 1\n" + i2 + "</bind_shape_matrix>\n";
        out += i2 + "<source id=\"" + id + "-skin-joints\" name=\"" + name + "-skin-joints\">\n";
        out += i3 + "<Name_array id=\"" + id + "-skin-joints-array\" count=\"" + QByteArray::number(boneCount) + "\">";
        for (unsigned b = 0; b < boneCount; ++b) {
            const auto node = m_firstOfName.find(nameOf(bones[b]->mName));
            out += (node != m_firstOfName.end() && m_idOf.count(node->second) ? m_idOf.at(node->second) : QByteArray()) + ' ';
        }
        out += "</Name_array>\n" + i3 + "<technique_common>\n";
        out += i4 + "<accessor source=\"#" + id + "-skin-joints-array\" count=\"" + QByteArray::number(boneCount) + "\" stride=\"1\">\n";
        out += i5 + "<param name=\"JOINT\" type=\"Name\"></param>\n" + i4 + "</accessor>\n" + i3 + "</technique_common>\n" + i2 + "</source>\n";
        std::vector<ai_real> values;
        values.reserve(std::size_t(boneCount) * 16);
        for (unsigned b = 0; b < boneCount; ++b)
            for (unsigned r = 0; r < 4; ++r)
                values.insert(values.end(), bones[b]->mOffsetMatrix[r], bones[b]->mOffsetMatrix[r] + 4);
        out += floatSource(i2, id + "-skin-bind_poses", values, 16, "TRANSFORM");
        values.clear();
        for (unsigned b = 0; b < boneCount; ++b)
            for (unsigned w = 0; w < bones[b]->mNumWeights; ++w)
                values.push_back(bones[b]->mWeights[w].mWeight);
        out += floatSource(i2, id + "-skin-weights", values, 1, "WEIGHT");
        out += i2 + "<joints>\n" + i3 + "<input semantic=\"JOINT\" source=\"#" + id + "-skin-joints\"></input>\n";
        out += i3 + "<input semantic=\"INV_BIND_MATRIX\" source=\"#" + id + "-skin-bind_poses\"></input>\n" + i2 + "</joints>\n";
        out += i2 + "<vertex_weights count=\"" + QByteArray::number(mesh(m)->mNumVertices) + "\">\n";
        out += i3 + "<input semantic=\"JOINT\" source=\"#" + id + "-skin-joints\" offset=\"0\"></input>\n";
        out += i3 + "<input semantic=\"WEIGHT\" source=\"#" + id + "-skin-weights\" offset=\"1\"></input>\n";
        QByteArray counts, pairs;
        vertexWeights(m, counts, pairs);
        out += i3 + "<vcount>" + counts + "</vcount>\n" + i3 + "<v>" + pairs + "</v>\n" + i2 + "</vertex_weights>\n";
        return out + i1 + "</skin>\n" + indent + "</controller>\n";
    }

    // The controllers go into the exporter's (empty) controller library, in mesh order.
    bool writeControllers(QByteArray &text) const
    {
        const QByteArray closing = "</library_controllers>";
        const int at = text.indexOf(closing);
        if (at < 0)
            return false;
        int lineStart = at;
        while (lineStart > 0 && text.at(lineStart - 1) == ' ')
            --lineStart;
        const QByteArray indent = text.mid(lineStart, at - lineStart) + "  ";
        QByteArray controllers;
        for (unsigned m = 0; m < m_scene.mNumMeshes; ++m)
            if (skinned(m))
                controllers += controller(m, indent);
        text.insert(lineStart, controllers);
        return true;
    }

    aiScene &m_scene;
    std::vector<std::pair<aiBone **, unsigned>> m_bones;
    std::unordered_set<std::string> m_boneNames;
    std::vector<const aiNode *> m_order;
    std::unordered_map<std::string, const aiNode *> m_firstOfName;
    std::unordered_map<const aiNode *, const aiNode *> m_top;
    std::unordered_map<const aiNode *, QByteArray> m_idOf;
    std::unordered_map<const aiNode *, int> m_tagAt;
    std::vector<std::pair<QByteArray, QByteArray>> m_geometries;
    std::vector<std::size_t> m_geometryOf;  // per mesh, its geometry's entry (written meshes only)
};

} // namespace

namespace KZFbxAssimp {

QByteArray writeCollada(const KZFbxDocument &document, QString *error)
{
    KZColladaBuilder builder(document);
    std::unique_ptr<aiScene> scene(builder.build());
    QByteArray text;
    {
        // The exporter writes the meshes without their bones; the skins are written after it.
        KZColladaSkins skins(*scene);
        Assimp::Exporter exporter;
        const aiExportDataBlob *blob = exporter.ExportToBlob(scene.get(), "collada");
        if (!blob || !blob->data || blob->size == 0) {
            if (error)
                *error = QString::fromUtf8(exporter.GetErrorString()).simplified();
            return QByteArray();
        }
        text = QByteArray(static_cast<const char *>(blob->data), int(blob->size));
        if (!skins.write(text)) {
            if (error)
                *error = QStringLiteral("the skins could not be written");
            return QByteArray();
        }
    }
    if (!kzColladaWriteCorners(text, builder.corners())) {
        if (error)
            *error = QStringLiteral("the meshes could not be written");
        return QByteArray();
    }
    if (!builder.morphs().empty() && !kzAddColladaMorphs(text, builder.morphs(), scene->mNumMeshes)) {
        if (error)
            *error = QStringLiteral("the morphs could not be written");
        return QByteArray();
    }
    builder.names().restore(text);
    kzAddColladaJointNotes(text, builder.joints());
    return text;
}

} // namespace KZFbxAssimp
