// The glTF reading passes over tinygltf. This is the one file that compiles the library
// (TINYGLTF_IMPLEMENTATION); it is kept out of unity builds and no header includes the library.

#include "io/gltf/kzgltfreader.h"

#include "scene/kzimageload.h"
#include "scene/kztextureitem.h"

#include <QBuffer>

#include <QMatrix4x4>
#include <QQuaternion>
#include <QVector3D>
#include <QtDebug>
#include <QtNumeric>

#include <stdexcept>

// A broken assumption inside the JSON library (a value of an unexpected kind met in a crafted
// document) refuses the document instead of stopping the program.
#define RAPIDJSON_ASSERT(x)                                                                          \
    do {                                                                                             \
        if (!(x))                                                                                    \
            throw std::logic_error("the JSON does not have the expected form");                     \
    } while (false)
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/rapidjson.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_USE_RAPIDJSON
#define TINYGLTF_NO_INCLUDE_RAPIDJSON
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

namespace kzgltf {

namespace {

// A refusal of the document, caught by readGLB.
struct GltfRefusal : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const std::string &reason)
{
    throw GltfRefusal(reason);
}

const quint32 glbMagic = 0x46546C67;      // "glTF"
const quint32 glbJsonChunk = 0x4E4F534A;  // "JSON"
// The most vertices the meshes' copies may have together, far beyond any memory budget.
const qint64 gltfMostPlacedVertices = qint64(1) << 28;
// Deeper JSON than any glTF document needs; the library's parser recurses per level.
const int gltfMaxJsonDepth = 64;

quint32 readLittle32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

void writeLittle32(char *p, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (8 * i)) & 0xff);
}

// --- File system: nothing outside the bytes is read -------------------------------------------

bool gltfNoFileExists(const std::string &, void *)
{
    return false;
}

std::string gltfKeepPath(const std::string &path, void *)
{
    return path;
}

bool gltfNoFileRead(std::vector<unsigned char> *, std::string *err, const std::string &path, void *)
{
    if (err)
        *err += "external file not read: " + path + "\n";
    return false;
}

bool gltfNoFileWrite(std::string *, const std::string &, const std::vector<unsigned char> &, void *)
{
    return false;
}

// Images never reach the library's loader: the pre-scan replaces them (see ImageSource).
bool gltfNoImageLoad(tinygltf::Image *, const int, std::string *err, std::string *, int, int,
                     const unsigned char *, int, void *)
{
    if (err)
        *err += "unexpected image data\n";
    return false;
}

// --- The JSON pre-scan -------------------------------------------------------------------------

// Where an image's bytes come from, as the pre-scan found it.
struct ImageSource
{
    enum Kind { Refused, External, Data, View };
    Kind kind = Refused;
    std::string name;
    int bufferView = -1;
    std::vector<unsigned char> data;  // a decoded data: URI
};

// Counts nesting while the iterative parser walks the text; stops beyond the bound.
struct GltfDepthHandler : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, GltfDepthHandler>
{
    int depth = 0;
    bool tooDeep = false;
    bool Default() { return true; }
    bool StartObject() { return enter(); }
    bool EndObject(rapidjson::SizeType) { return leave(); }
    bool StartArray() { return enter(); }
    bool EndArray(rapidjson::SizeType) { return leave(); }
    bool enter()
    {
        if (++depth > gltfMaxJsonDepth) {
            tooDeep = true;
            return false;
        }
        return true;
    }
    bool leave()
    {
        --depth;
        return true;
    }
};

// Checks the JSON chunk and takes the images out of the library's hands: each image entry is
// replaced by one with an empty URI (which the library keeps as an empty image), and its source
// is returned. An image the library would refuse as a whole (neither or both of URI and buffer
// view, an undecodable data: URI) is marked refused instead of failing the document. The
// rewritten JSON goes back into the chunk, padded with spaces, or into a new container when it
// has grown. The asset's extras are kept as their JSON text.
std::vector<ImageSource> takeImages(QByteArray &glb, std::string *assetExtras)
{
    const quint32 jsonLength = readLittle32(glb.constData() + 12);
    const char *json = glb.constData() + 20;

    GltfDepthHandler depthHandler;
    rapidjson::Reader reader;
    rapidjson::MemoryStream depthStream(json, jsonLength);
    if (!reader.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag>(depthStream, depthHandler))
        refuse(depthHandler.tooDeep ? "the JSON is nested too deeply" : "the JSON chunk is malformed");

    // The library's normal precision, as the glTF library reads the rewritten text with: its
    // full-precision path reads a zero with a large exponent ("0e126", "0.000e200") as some other
    // number (RapidJSON 1.1 normalises a zero significand).
    rapidjson::Document document;
    document.Parse<rapidjson::kParseStopWhenDoneFlag>(json, jsonLength);
    if (document.HasParseError() || !document.IsObject())
        refuse("the JSON chunk is malformed");

    std::vector<ImageSource> sources;
    auto asset = document.FindMember("asset");
    if (asset != document.MemberEnd() && asset->value.IsObject()) {
        auto extras = asset->value.FindMember("extras");
        if (extras != asset->value.MemberEnd()) {
            rapidjson::StringBuffer text;
            rapidjson::Writer<rapidjson::StringBuffer> writer(text);
            extras->value.Accept(writer);
            *assetExtras = std::string(text.GetString(), text.GetSize());
        }
    }
    auto images = document.FindMember("images");
    if (images == document.MemberEnd() || !images->value.IsArray() || images->value.Empty())
        return sources;
    rapidjson::Document::AllocatorType &allocator = document.GetAllocator();
    for (rapidjson::Value &entry : images->value.GetArray()) {
        ImageSource source;
        if (!entry.IsObject()) {
            sources.push_back(std::move(source));
            continue;
        }
        auto name = entry.FindMember("name");
        if (name != entry.MemberEnd() && name->value.IsString())
            source.name.assign(name->value.GetString(), name->value.GetStringLength());
        auto uri = entry.FindMember("uri");
        auto view = entry.FindMember("bufferView");
        const bool hasUri = uri != entry.MemberEnd();
        const bool hasView = view != entry.MemberEnd();
        if (hasView && !hasUri) {
            if (!view->value.IsInt() || view->value.GetInt() < 0)
                refuse("an image names a buffer view by something other than an index");
            source.kind = ImageSource::View;
            source.bufferView = view->value.GetInt();
        } else if (hasUri && !hasView && uri->value.IsString()) {
            const std::string text(uri->value.GetString(), uri->value.GetStringLength());
            if (tinygltf::IsDataURI(text)) {
                std::string mime;
                if (tinygltf::DecodeDataURI(&source.data, mime, text, 0, false))
                    source.kind = ImageSource::Data;
            } else {
                source.kind = ImageSource::External;
            }
        }
        entry.SetObject();
        entry.AddMember("uri", rapidjson::Value(rapidjson::kStringType), allocator);
        sources.push_back(std::move(source));
    }

    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    const size_t size = text.GetSize();
    if (size <= jsonLength) {
        char *chunk = glb.data() + 20;
        std::memcpy(chunk, text.GetString(), size);
        std::memset(chunk + size, ' ', jsonLength - size);
        return sources;
    }
    // Grown: a new container with the longer JSON chunk and the rest as it was.
    const quint32 padded = quint32((size + 3) & ~size_t(3));
    const qint64 rest = glb.size() - 20 - qint64(jsonLength);
    if (qint64(padded) + rest + 20 > qint64(std::numeric_limits<int>::max()))
        refuse("the file is too large");
    QByteArray rebuilt(int(20 + padded + rest), ' ');
    std::memcpy(rebuilt.data(), glb.constData(), 12);
    writeLittle32(rebuilt.data() + 8, quint32(rebuilt.size()));
    writeLittle32(rebuilt.data() + 12, padded);
    writeLittle32(rebuilt.data() + 16, glbJsonChunk);
    std::memcpy(rebuilt.data() + 20, text.GetString(), size);
    std::memcpy(rebuilt.data() + 20 + padded, glb.constData() + 20 + jsonLength, size_t(rest));
    glb = rebuilt;
    return sources;
}

// --- Accessors ---------------------------------------------------------------------------------

// The elements of one accessor, checked against its view and buffer.
struct ElementSpan
{
    const unsigned char *data = nullptr;  // the first element
    size_t stride = 0;
    size_t count = 0;
    int componentType = 0;
    int components = 0;
    bool normalized = false;
};

std::string accessorName(int index)
{
    return "accessor " + std::to_string(index);
}

// The byte range of a buffer view, checked against its buffer.
const unsigned char *viewBytes(const tinygltf::Model &document, int viewIndex, size_t *length)
{
    if (viewIndex < 0 || size_t(viewIndex) >= document.bufferViews.size())
        refuse("buffer view " + std::to_string(viewIndex) + " does not exist");
    const tinygltf::BufferView &view = document.bufferViews[size_t(viewIndex)];
    if (view.buffer < 0 || size_t(view.buffer) >= document.buffers.size())
        refuse("buffer view " + std::to_string(viewIndex) + " names no buffer");
    const std::vector<unsigned char> &buffer = document.buffers[size_t(view.buffer)].data;
    if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset)
        refuse("buffer view " + std::to_string(viewIndex) + " reaches past its buffer");
    *length = view.byteLength;
    return buffer.data() + view.byteOffset;
}

ElementSpan elementSpan(const tinygltf::Model &document, int index)
{
    if (index < 0 || size_t(index) >= document.accessors.size())
        refuse(accessorName(index) + " does not exist");
    const tinygltf::Accessor &accessor = document.accessors[size_t(index)];
    if (accessor.sparse.isSparse)
        refuse(accessorName(index) + " is sparse");
    if (accessor.bufferView < 0)
        refuse(accessorName(index) + " has no buffer view");
    size_t viewLength = 0;
    const unsigned char *view = viewBytes(document, accessor.bufferView, &viewLength);
    const int componentSize = tinygltf::GetComponentSizeInBytes(quint32(accessor.componentType));
    const int components = tinygltf::GetNumComponentsInType(quint32(accessor.type));
    if (componentSize <= 0 || components <= 0)
        refuse(accessorName(index) + " has an unknown component type or type");
    const size_t elementSize = size_t(componentSize) * size_t(components);
    const size_t declaredStride = size_t(document.bufferViews[size_t(accessor.bufferView)].byteStride);
    const size_t stride = declaredStride ? declaredStride : elementSize;
    if (stride < elementSize)
        refuse(accessorName(index) + " has elements wider than its view's stride");
    ElementSpan span;
    span.count = accessor.count;
    span.stride = stride;
    span.componentType = accessor.componentType;
    span.components = components;
    span.normalized = accessor.normalized;
    if (accessor.byteOffset > viewLength)
        refuse(accessorName(index) + " starts past its view");
    span.data = view + accessor.byteOffset;
    if (span.count == 0)
        return span;
    const size_t room = viewLength - accessor.byteOffset;
    if (room < elementSize || (span.count - 1) > (room - elementSize) / stride)
        refuse(accessorName(index) + " reaches past its view");
    return span;
}

// One component as a float; integers as their value, or scaled into 0..1 / -1..1 when normalized.
float componentValue(const unsigned char *p, int type, bool normalized)
{
    switch (type) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        return normalized ? float(*p) / 255.0f : float(*p);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const float v = float(static_cast<signed char>(*p));
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        quint16 v;
        std::memcpy(&v, p, 2);
        return normalized ? float(v) / 65535.0f : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        qint16 v;
        std::memcpy(&v, p, 2);
        return normalized ? std::max(float(v) / 32767.0f, -1.0f) : float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        quint32 v;
        std::memcpy(&v, p, 4);
        return float(v);
    }
    case TINYGLTF_COMPONENT_TYPE_INT: {
        qint32 v;
        std::memcpy(&v, p, 4);
        return float(v);
    }
    default:
        return float(qQNaN());
    }
}

// An attribute as components floats per element, read straight from the buffer.
std::vector<float> readFloats(const tinygltf::Model &document, int index, int components, const char *what)
{
    const ElementSpan span = elementSpan(document, index);
    if (span.components != components)
        refuse(std::string(what) + " " + accessorName(index) + " has the wrong type");
    if (span.componentType == TINYGLTF_COMPONENT_TYPE_DOUBLE)
        refuse(std::string(what) + " " + accessorName(index) + " has an unknown component type");
    std::vector<float> values(span.count * size_t(components));
    const size_t elementSize = size_t(components) * 4;
    if (span.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && span.stride == elementSize) {
        if (!values.empty())
            std::memcpy(values.data(), span.data, values.size() * 4);
        return values;
    }
    const int componentSize = tinygltf::GetComponentSizeInBytes(quint32(span.componentType));
    float *out = values.data();
    for (size_t i = 0; i < span.count; ++i) {
        const unsigned char *element = span.data + i * span.stride;
        for (int c = 0; c < components; ++c)
            *out++ = componentValue(element + c * componentSize, span.componentType, span.normalized);
    }
    return values;
}

std::vector<quint32> readIndices(const tinygltf::Model &document, int index)
{
    const ElementSpan span = elementSpan(document, index);
    if (span.components != 1)
        refuse("index " + accessorName(index) + " is not a list of scalars");
    std::vector<quint32> values(span.count);
    switch (span.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
        for (size_t i = 0; i < span.count; ++i)
            values[i] = span.data[i * span.stride];
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
        for (size_t i = 0; i < span.count; ++i) {
            quint16 v;
            std::memcpy(&v, span.data + i * span.stride, 2);
            values[i] = v;
        }
        break;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        if (span.stride == 4) {
            if (!values.empty())
                std::memcpy(values.data(), span.data, values.size() * 4);
        } else {
            for (size_t i = 0; i < span.count; ++i)
                std::memcpy(&values[i], span.data + i * span.stride, 4);
        }
        break;
    default:
        refuse("index " + accessorName(index) + " has a component type indices cannot have");
    }
    return values;
}

int attribute(const tinygltf::Primitive &primitive, const char *name)
{
    auto it = primitive.attributes.find(name);
    return it == primitive.attributes.end() ? -1 : it->second;
}

// One unsigned byte, short or int component, exactly.
quint32 unsignedValue(const unsigned char *p, int type)
{
    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE)
        return *p;
    if (type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
        quint16 v;
        std::memcpy(&v, p, 2);
        return v;
    }
    quint32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Why a primitive's skin cannot be used, logged when its weights are dropped.
void dropSkinWeights(ImportPrimitive &prim, const std::string &meshName, const std::string &reason)
{
    prim.joints = std::vector<quint32>();
    prim.weights = std::vector<float>();
    qDebug().noquote() << "ERROR"
                       << QString::fromStdString("skin weights of mesh \"" + meshName + "\" dropped: " + reason);
}

// JOINTS_0 and WEIGHTS_0 of a primitive: four unsigned joints and four weights (floats, or
// normalized unsigned bytes or shorts) per vertex, one element each per position. The accessors
// themselves are checked as every other (a view they reach past refuses the document); a skin
// that does not fit the primitive (another count, another type, a weight that is no finite
// number or is negative) is dropped with a line in the log, and the mesh comes in unbound. Joint
// numbers are checked against the skin once the nodes say which skin the mesh has.
void readSkinWeights(const tinygltf::Model &document, const tinygltf::Primitive &primitive,
                     const std::string &meshName, ImportPrimitive &prim)
{
    const int joints = attribute(primitive, "JOINTS_0");
    const int weights = attribute(primitive, "WEIGHTS_0");
    if (joints < 0 && weights < 0)
        return;
    ElementSpan jointSpan;
    ElementSpan weightSpan;
    if (joints >= 0)
        jointSpan = elementSpan(document, joints);
    if (weights >= 0)
        weightSpan = elementSpan(document, weights);
    if (joints < 0 || weights < 0)
        return dropSkinWeights(prim, meshName, joints < 0 ? "no JOINTS_0" : "no WEIGHTS_0");
    const size_t vertexCount = size_t(prim.vertexCount());
    const int jointType = jointSpan.componentType;
    if (jointSpan.components != 4
        || (jointType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && jointType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
            && jointType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
        return dropSkinWeights(prim, meshName, "JOINTS_0 is not a VEC4 of unsigned integers");
    const int weightType = weightSpan.componentType;
    const bool normalizedInteger = weightSpan.normalized
                                   && (weightType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE
                                       || weightType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT);
    if (weightSpan.components != 4 || (weightType != TINYGLTF_COMPONENT_TYPE_FLOAT && !normalizedInteger))
        return dropSkinWeights(prim, meshName, "WEIGHTS_0 is not a VEC4 of floats or normalized unsigned integers");
    if (jointSpan.count != vertexCount || weightSpan.count != vertexCount)
        return dropSkinWeights(prim, meshName,
                               "JOINTS_0 has " + std::to_string(jointSpan.count) + " and WEIGHTS_0 "
                                   + std::to_string(weightSpan.count) + " elements for "
                                   + std::to_string(vertexCount) + " positions");
    if (vertexCount == 0)
        return;
    const int jointSize = tinygltf::GetComponentSizeInBytes(quint32(jointType));
    const int weightSize = tinygltf::GetComponentSizeInBytes(quint32(weightType));
    prim.joints.resize(vertexCount * 4);
    prim.weights.resize(vertexCount * 4);
    for (size_t v = 0; v < vertexCount; ++v) {
        const unsigned char *joint = jointSpan.data + v * jointSpan.stride;
        const unsigned char *weight = weightSpan.data + v * weightSpan.stride;
        for (size_t k = 0; k < 4; ++k) {
            prim.joints[v * 4 + k] = unsignedValue(joint + k * size_t(jointSize), jointType);
            const float w = componentValue(weight + k * size_t(weightSize), weightType, weightSpan.normalized);
            if (!std::isfinite(w) || w < 0.0f)
                return dropSkinWeights(prim, meshName,
                                       "WEIGHTS_0 has a weight that is no finite number or is negative");
            prim.weights[v * 4 + k] = w;
        }
    }
}

// --- The passes --------------------------------------------------------------------------------

void readGLTFMeshes(const tinygltf::Model &document, ImportModel &model)
{
    for (const tinygltf::Mesh &mesh : document.meshes) {
        ImportMesh &record = model.mesh(model.addMesh());
        if (!mesh.primitives.empty())
            record.name = mesh.name;
        record.primitives.reserve(mesh.primitives.size());
        for (const tinygltf::Primitive &primitive : mesh.primitives) {
            record.primitives.emplace_back();
            ImportPrimitive &prim = record.primitives.back();
            prim.name = mesh.name;
            if (primitive.material >= 0 && size_t(primitive.material) >= document.materials.size())
                refuse("a primitive names material " + std::to_string(primitive.material) + ", which does not exist");
            prim.material = primitive.material < 0 ? -1 : primitive.material;
            const int position = attribute(primitive, "POSITION");
            if (position >= 0) {
                prim.positions = readFloats(document, position, 3, "POSITION");
                // An infinite or undefined position would spoil every bound and pick of the mesh.
                for (float value : prim.positions)
                    if (!std::isfinite(value))
                        refuse("mesh \"" + mesh.name + "\" has a position that is not a finite number");
            }
            const int uv = attribute(primitive, "TEXCOORD_0");
            if (uv >= 0)
                prim.uv0 = readFloats(document, uv, 2, "TEXCOORD_0");
            if (primitive.indices >= 0) {
                prim.indices = readIndices(document, primitive.indices);
                prim.indices.resize(prim.indices.size() / 3 * 3);
                const quint32 vertices = quint32(prim.vertexCount());
                for (quint32 i : prim.indices)
                    if (i >= vertices)
                        refuse("index " + std::to_string(i) + " names no vertex of mesh \"" + mesh.name + "\"");
            } else {
                // Without indices the vertices in order make the triangles (their count is that of
                // the position accessor, which the buffer bounds).
                prim.indices.resize(size_t(prim.vertexCount()) / 3 * 3);
                for (size_t i = 0; i < prim.indices.size(); ++i)
                    prim.indices[i] = quint32(i);
            }
            // Read for their checks only: the scene does not use them.
            const int normal = attribute(primitive, "NORMAL");
            if (normal >= 0)
                readFloats(document, normal, 3, "NORMAL");
            const int uv1 = attribute(primitive, "TEXCOORD_1");
            if (uv1 >= 0)
                readFloats(document, uv1, 2, "TEXCOORD_1");
            record.hasSecondUVs = record.hasSecondUVs || uv1 >= 0;
            const int color = attribute(primitive, "COLOR_0");
            if (color >= 0)
                elementSpan(document, color);
            readSkinWeights(document, primitive, mesh.name, prim);
            record.hasMorphTargets = record.hasMorphTargets || !primitive.targets.empty();
        }
    }
}

void readGLTFImages(const tinygltf::Model &document, std::vector<ImageSource> &sources, ImportModel &model)
{
    qDebug() << "imagesSize" << int(document.images.size());
    model.images.resize(document.images.size());
    for (size_t i = 0; i < model.images.size(); ++i) {
        ImportImage &image = model.images[i];
        ImageSource &source = sources[i];
        image.name = fileNameOf(source.name);
        switch (source.kind) {
        case ImageSource::Refused:
            image.reset();
            continue;
        case ImageSource::External:
            break;
        case ImageSource::Data:
            image.bytes = QByteArray(reinterpret_cast<const char *>(source.data.data()), int(source.data.size()));
            source.data = std::vector<unsigned char>();
            break;
        case ImageSource::View: {
            size_t length = 0;
            const unsigned char *bytes = viewBytes(document, source.bufferView, &length);
            if (length > size_t(std::numeric_limits<int>::max()))
                refuse("an image is too large");
            image.bytes = QByteArray(reinterpret_cast<const char *>(bytes), int(length));
            break;
        }
        }
        if (!image.bytes.isEmpty()) {
            // Bounded: the header's size decides before anything is decoded.
            QBuffer buffer(&image.bytes);
            buffer.open(QIODevice::ReadOnly);
            const QString label = image.name.empty() ? QStringLiteral("glTF image %1").arg(i)
                                                     : QString::fromStdString(image.name);
            const kzimage::Loaded loaded = kzimage::read(&buffer, label, QByteArray(), textureImageRoom());
            reportImageLoad(loaded);
            image.image = loaded.image;
        }
        if (!image.image.isNull())
            qDebug() << "width: height" << image.image.width() << ":" << image.image.height();
    }
}

int textureImage(const tinygltf::Model &document, int texture)
{
    if (texture < 0)
        return -1;
    if (size_t(texture) >= document.textures.size())
        refuse("a material names texture " + std::to_string(texture) + ", which does not exist");
    const int source = document.textures[size_t(texture)].source;
    if (source >= 0 && size_t(source) >= document.images.size())
        refuse("texture " + std::to_string(texture) + " names image " + std::to_string(source)
               + ", which does not exist");
    return source < 0 ? -1 : source;
}

void nameImage(ImportModel &model, int image, const std::string &name)
{
    if (image >= 0 && model.images[size_t(image)].name.empty())
        model.images[size_t(image)].name = name;
}

void readGLTFMaterials(const tinygltf::Model &document, ImportModel &model)
{
    qDebug() << "materialsSize" << int(document.materials.size());
    qDebug() << "imagesSize" << int(document.images.size());
    for (const tinygltf::Material &material : document.materials) {
        model.materials.emplace_back();
        ImportMaterial &record = model.materials.back();
        qDebug() << QString::fromStdString(material.name);
        record.name = material.name;
        record.baseColorImage = textureImage(document, material.pbrMetallicRoughness.baseColorTexture.index);
        record.baseColorUVs = material.pbrMetallicRoughness.baseColorTexture.texCoord;
        record.normalImage = textureImage(document, material.normalTexture.index);
        record.emissiveImage = textureImage(document, material.emissiveTexture.index);
        record.metallicRoughnessImage = textureImage(document, material.pbrMetallicRoughness.metallicRoughnessTexture.index);
        record.occlusionImage = textureImage(document, material.occlusionTexture.index);
        const std::vector<double> &factor = material.pbrMetallicRoughness.baseColorFactor;
        for (size_t k = 0; k < 4 && factor.size() == 4; ++k)
            record.baseColor[k] = std::isfinite(factor[k]) ? float(std::clamp(factor[k], 0.0, 1.0)) : 1.0f;
    }
    for (const ImportMaterial &m : model.materials) {
        if (m.name.empty())
            continue;
        nameImage(model, m.baseColorImage, m.name + "_baseColor");
        nameImage(model, m.emissiveImage, m.name + "_emissive");
        nameImage(model, m.normalImage, m.name + "_normal");
        nameImage(model, m.metallicRoughnessImage,
                  m.name + (m.occlusionImage == m.metallicRoughnessImage ? "_occlusionRoughnessMetallic"
                                                                          : "_roughnessMetallic"));
        nameImage(model, m.occlusionImage, m.name + "_occlusion");
    }
    for (size_t i = 0; i < model.images.size(); ++i)
        nameImage(model, int(i), "image_" + std::to_string(i));
}

// A node's transform relative to its parent: its matrix unless that is the identity, else its
// translation, rotation and scale (applied in the order scale, rotation, translation).
QMatrix4x4 localMatrix(const tinygltf::Node &node)
{
    QMatrix4x4 m;
    bool identity = true;
    for (size_t k = 0; k < node.matrix.size() && node.matrix.size() == 16; ++k)
        identity = identity && node.matrix[k] == ((k % 5) == 0 ? 1.0 : 0.0);
    if (!identity) {
        float *out = m.data();  // column-major, as glTF stores it
        for (int k = 0; k < 16; ++k)
            out[k] = float(node.matrix[size_t(k)]);
        return m;
    }
    if (node.translation.size() == 3)
        m.translate(float(node.translation[0]), float(node.translation[1]), float(node.translation[2]));
    if (node.rotation.size() == 4) {
        const QQuaternion q(float(node.rotation[3]), float(node.rotation[0]), float(node.rotation[1]),
                            float(node.rotation[2]));
        if (q.lengthSquared() > 0.0f)
            m.rotate(q.normalized());
    }
    if (node.scale.size() == 3)
        m.scale(float(node.scale[0]), float(node.scale[1]), float(node.scale[2]));
    return m;
}

// Every node's origin in the document's space, parents first from the root down.
void placeGLTFNodes(const tinygltf::Model &document, ImportModel &model)
{
    std::vector<std::pair<int, QMatrix4x4>> stack{{0, QMatrix4x4()}};
    while (!stack.empty()) {
        const auto [n, parentWorld] = stack.back();
        stack.pop_back();
        ImportNode &node = model.nodes[size_t(n)];
        const QMatrix4x4 world = n == 0 ? parentWorld : parentWorld * localMatrix(document.nodes[size_t(n - 1)]);
        for (int k = 0; k < 3; ++k)
            node.position[k] = world(k, 3);
        std::copy(world.constData(), world.constData() + 16, node.world);
        for (int c = node.firstChild; c >= 0; c = model.nodes[size_t(c)].nextSibling)
            stack.emplace_back(c, world);
    }
}

void readGLTFNodes(const tinygltf::Model &document, ImportModel &model)
{
    model.nodes.clear();
    const size_t count = document.nodes.size();
    if (count == 0)
        return;
    model.nodes.resize(count + 1);
    for (size_t i = 0; i < count; ++i) {
        const tinygltf::Node &node = document.nodes[i];
        ImportNode &record = model.nodes[i + 1];
        record.name = node.name;
        record.index = int(i + 1);
        bool identity = true;
        if (node.matrix.size() == 16) {
            for (int k = 0; k < 16; ++k)
                identity = identity && node.matrix[size_t(k)] == ((k % 5) == 0 ? 1.0 : 0.0);
        }
        if (!identity) {
            qDebug() << "TRANSFORMATION_MATRIX";
            // Only the placement is used: the matrix's translation column.
            for (int k = 0; k < 3; ++k)
                record.translation[k] = float(node.matrix[size_t(12 + k)]);
        } else {
            if (node.translation.size() == 3) {
                for (int k = 0; k < 3; ++k)
                    record.translation[k] = float(node.translation[size_t(k)]);
            }
            const std::vector<double> &s = node.scale;
            const std::vector<double> &r = node.rotation;
            qDebug() << "translation" << record.translation[0] << record.translation[1] << record.translation[2]
                     << "scale" << (s.size() == 3 ? s[0] : 1.0) << (s.size() == 3 ? s[1] : 1.0)
                     << (s.size() == 3 ? s[2] : 1.0) << "rotation" << (r.size() == 4 ? -r[3] : -1.0)
                     << (r.size() == 4 ? r[0] : 0.0) << (r.size() == 4 ? r[1] : 0.0) << (r.size() == 4 ? r[2] : 0.0);
        }
        if (node.mesh >= 0) {
            if (size_t(node.mesh) >= document.meshes.size())
                refuse("node " + std::to_string(i) + " names mesh " + std::to_string(node.mesh) + ", which does not exist");
            record.mesh = node.mesh;
        }
        if (node.skin >= 0) {
            if (size_t(node.skin) >= document.skins.size())
                refuse("node " + std::to_string(i) + " names skin " + std::to_string(node.skin)
                       + ", which does not exist");
            record.skin = node.skin;
        }
    }
    // Children: each node has one parent at most, named once.
    for (size_t i = 0; i < count; ++i) {
        int previous = -1;
        for (int child : document.nodes[i].children) {
            if (child < 0 || size_t(child) >= count)
                refuse("node " + std::to_string(i) + " names child " + std::to_string(child) + ", which does not exist");
            ImportNode &c = model.nodes[size_t(child) + 1];
            if (c.parent != -1)
                refuse("node " + std::to_string(child) + " is a child twice");
            c.parent = int(i + 1);
            if (previous < 0)
                model.nodes[i + 1].firstChild = child + 1;
            else
                model.nodes[size_t(previous)].nextSibling = child + 1;
            previous = child + 1;
        }
    }
    ImportNode &root = model.nodes[0];
    root.name = "root";
    int previous = -1;
    for (size_t n = 1; n <= count; ++n) {
        if (model.nodes[n].parent != -1)
            continue;
        model.nodes[n].parent = 0;
        if (previous < 0)
            root.firstChild = int(n);
        else
            model.nodes[size_t(previous)].nextSibling = int(n);
        previous = int(n);
    }
    // Every node must hang below the root: one that does not lies on a loop of its own ancestors.
    std::vector<char> reached(count + 1, 0);
    std::vector<int> stack{0};
    reached[0] = 1;
    while (!stack.empty()) {
        const int n = stack.back();
        stack.pop_back();
        for (int c = model.nodes[size_t(n)].firstChild; c >= 0; c = model.nodes[size_t(c)].nextSibling) {
            reached[size_t(c)] = 1;
            stack.push_back(c);
        }
    }
    for (size_t n = 1; n <= count; ++n)
        if (!reached[n])
            refuse("node " + std::to_string(n - 1) + " is its own ancestor");
    placeGLTFNodes(document, model);
}

// The bind pose of the skin's joints: each joint's origin is the translation of the inverse of its
// inverse bind matrix. A joint keeps the first skin's; a matrix that cannot be inverted gives none.
void readGLTFBindPose(const tinygltf::Model &document, const tinygltf::Skin &skin, ImportModel &model)
{
    if (skin.inverseBindMatrices < 0)
        return;
    const std::vector<float> matrices = readFloats(document, skin.inverseBindMatrices, 16, "inverseBindMatrices");
    const size_t count = std::min(skin.joints.size(), matrices.size() / 16);
    for (size_t j = 0; j < count; ++j) {
        ImportNode &node = model.nodes[size_t(skin.joints[j]) + 1];
        if (node.hasBindPosition)
            continue;
        QMatrix4x4 inverseBind;
        std::copy(matrices.begin() + std::ptrdiff_t(j * 16), matrices.begin() + std::ptrdiff_t(j * 16 + 16),
                  inverseBind.data());
        bool invertible = false;
        const QMatrix4x4 bind = inverseBind.inverted(&invertible);
        if (!invertible)
            continue;
        float origin[3] = {bind(0, 3), bind(1, 3), bind(2, 3)};
        if (!std::isfinite(origin[0]) || !std::isfinite(origin[1]) || !std::isfinite(origin[2]))
            continue;
        std::copy(origin, origin + 3, node.bindPosition);
        node.hasBindPosition = true;
    }
}

// A node below a joint that has no mesh and has children becomes a bone. Walked with a stack
// (the hierarchy can be deep); children are visited in order.
void markSkeletonNodes(ImportModel &model, int position, bool inherited)
{
    std::vector<std::pair<int, bool>> stack{{position, inherited}};
    while (!stack.empty()) {
        const auto [n, below] = stack.back();
        stack.pop_back();
        ImportNode &node = model.nodes[size_t(n)];
        const bool wasBone = node.isBone;
        if (!node.isBone && node.mesh < 0 && node.firstChild >= 0)
            node.isBone = below;
        std::vector<int> children;
        for (int c = node.firstChild; c >= 0; c = model.nodes[size_t(c)].nextSibling)
            children.push_back(c);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack.emplace_back(*it, below || wasBone);
    }
}

void readGLTFSkins(const tinygltf::Model &document, ImportModel &model)
{
    model.skins.clear();
    if (document.skins.empty())
        return;
    for (const tinygltf::Skin &skin : document.skins) {
        model.skins.emplace_back();
        ImportSkin &record = model.skins.back();
        record.name = skin.name;
        for (int joint : skin.joints) {
            if (joint < 0 || size_t(joint) >= document.nodes.size())
                refuse("skin \"" + skin.name + "\" names joint " + std::to_string(joint) + ", which is no node");
            record.joints.push_back(joint);
        }
        readGLTFBindPose(document, skin, model);
    }
    for (const ImportSkin &skin : model.skins)
        for (int joint : skin.joints)
            model.nodes[size_t(joint) + 1].isBone = true;
    if (model.nodes.empty())
        return;
    const bool inherited = model.nodes[0].isBone;
    for (int c = model.nodes[0].firstChild; c >= 0; c = model.nodes[size_t(c)].nextSibling)
        markSkeletonNodes(model, c, inherited);
    // A bone without a place would spoil every bound and pose of its skeleton.
    for (const ImportNode &node : model.nodes) {
        const float *head = node.hasBindPosition ? node.bindPosition : node.position;
        if (node.isBone && !(std::isfinite(head[0]) && std::isfinite(head[1]) && std::isfinite(head[2])))
            refuse("node \"" + node.name + "\" has a transform that is not a finite number");
    }
}

// Gives each mesh the skin of the first node that shows it with one, and keeps the weights of its
// primitives only where every joint they weight is one of that skin's; a mesh without a skin
// keeps none.
void bindGLTFMeshesToSkins(ImportModel &model)
{
    for (const ImportNode &node : model.nodes) {
        if (node.mesh >= 0 && node.skin >= 0 && model.mesh(node.mesh).skin < 0)
            model.mesh(node.mesh).skin = node.skin;
    }
    for (ImportMesh &mesh : model.meshes) {
        const size_t jointCount = mesh.skin >= 0 ? model.skins[size_t(mesh.skin)].joints.size() : 0;
        for (ImportPrimitive &prim : mesh.primitives) {
            if (!prim.hasSkin())
                continue;
            if (mesh.skin < 0) {
                prim.joints = std::vector<quint32>();
                prim.weights = std::vector<float>();
                continue;
            }
            // A slot without weight names nothing, whatever its joint number.
            for (size_t k = 0; k < prim.joints.size(); ++k) {
                if (prim.joints[k] >= jointCount && prim.weights[k] > 0.0f) {
                    dropSkinWeights(prim, mesh.name,
                                    "JOINTS_0 names joint " + std::to_string(prim.joints[k]) + " of a skin of "
                                        + std::to_string(jointCount) + " joints");
                    break;
                }
            }
        }
    }
}

// Gives each mesh without a skin one copy per node that shows it, in document order, and checks
// that each node's transform takes the mesh's positions to finite places. A skinned mesh stays
// one copy as stored, in the pose its skin was bound in (the format ignores its node's transform).
void placeGLTFMeshes(ImportModel &model)
{
    for (const ImportNode &node : model.nodes)
        if (node.mesh >= 0 && model.mesh(node.mesh).skin < 0)
            model.mesh(node.mesh).nodes.push_back(int(&node - model.nodes.data()));
    // Many nodes can show one large mesh: the copies are bounded before their positions are
    // mapped (the import then weighs what fits the memory budget).
    qint64 placedVertices = 0;
    for (const ImportMesh &mesh : model.meshes)
        for (const ImportPrimitive &prim : mesh.primitives)
            placedVertices += qint64(mesh.copies()) * prim.vertexCount();
    if (placedVertices > gltfMostPlacedVertices)
        refuse("its nodes show " + std::to_string(placedVertices) + " vertices in all, more than "
               + std::to_string(gltfMostPlacedVertices) + " can be imported");
    std::vector<float> placed;
    for (const ImportMesh &mesh : model.meshes) {
        for (int n : mesh.nodes) {
            const ImportNode &node = model.nodes[size_t(n)];
            for (const ImportPrimitive &prim : mesh.primitives)
                if (!placePositions(node, prim.positions, &placed))
                    refuse("node \"" + node.name + "\" places mesh \"" + mesh.name
                           + "\" at a position that is not a finite number");
        }
    }
}

void checkContainer(const QByteArray &glb)
{
    if (glb.size() < 20 || readLittle32(glb.constData()) != glbMagic)
        refuse("not a GLB container");
    if (readLittle32(glb.constData() + 4) != 2)
        refuse("GLB version " + std::to_string(readLittle32(glb.constData() + 4)) + " is not supported");
    const quint32 jsonLength = readLittle32(glb.constData() + 12);
    if (readLittle32(glb.constData() + 16) != glbJsonChunk || jsonLength == 0
        || quint64(jsonLength) + 20 > quint64(glb.size()))
        refuse("the GLB container has no complete JSON chunk");
}

} // namespace

bool placePositions(const ImportNode &node, const std::vector<float> &stored, std::vector<float> *out)
{
    QMatrix4x4 world;
    std::copy(node.world, node.world + 16, world.data());
    out->resize(stored.size());
    for (size_t v = 0; v + 2 < stored.size(); v += 3) {
        const QVector3D p = world.map(QVector3D(stored[v], stored[v + 1], stored[v + 2]));
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z()))
            return false;
        (*out)[v] = p.x();
        (*out)[v + 1] = p.y();
        (*out)[v + 2] = p.z();
    }
    return true;
}

std::string fileNameOf(const std::string &text)
{
    const size_t cut = text.find_last_of("/\\");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

bool readGLB(QByteArray bytes, ImportModel &model, QString *reason)
{
    try {
        checkContainer(bytes);
        std::vector<ImageSource> sources = takeImages(bytes, &model.assetExtras);

        tinygltf::TinyGLTF loader;
        loader.SetFsCallbacks({&gltfNoFileExists, &gltfKeepPath, &gltfNoFileRead, &gltfNoFileWrite, nullptr});
        loader.SetImageLoader(&gltfNoImageLoad, nullptr);
        tinygltf::Model document;
        std::string error;
        std::string warning;
        if (!loader.LoadBinaryFromMemory(&document, &error, &warning,
                                         reinterpret_cast<const unsigned char *>(bytes.constData()),
                                         unsigned(bytes.size()), std::string()))
            refuse(error.empty() ? std::string("the document could not be read") : error);
        if (document.images.size() != sources.size())
            refuse("the image list could not be read");
        bytes = QByteArray();  // the library holds its own copy of the buffers

        readGLTFMeshes(document, model);
        readGLTFImages(document, sources, model);
        readGLTFMaterials(document, model);
        readGLTFNodes(document, model);
        readGLTFSkins(document, model);
        bindGLTFMeshesToSkins(model);
        placeGLTFMeshes(model);

        for (const std::string &used : document.extensionsUsed)
            model.vrm = model.vrm || used == "VRM";
        model.extensionCount = int(document.extensions.size());
        return true;
    } catch (const GltfRefusal &refusal) {
        if (reason)
            *reason = QString::fromStdString(refusal.what()).trimmed();
    } catch (const std::bad_alloc &) {
        if (reason)
            *reason = QStringLiteral("out of memory");
    } catch (const std::exception &e) {
        if (reason)
            *reason = QString::fromStdString(e.what()).trimmed();
    }
    return false;
}

} // namespace kzgltf
