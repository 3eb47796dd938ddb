/*
 * Entries are built bottom up: bytes become a buffer view, a view an accessor, accessors a
 * primitive and primitives a mesh, each add call returning the index that the next one takes.
 * Those indices are positions in the arrays of the shared JSON document, so removing or reordering
 * entries would break references already handed out. Nodes and scenes have no helper here, and
 * callers set them in the JSON directly. Serialising comes last and works on copies, so the
 * builder can be extended and written again.
 */
#pragma once

// Writes GLB containers for the glTF tests and the import benchmark: a JSON document built as a
// QJsonObject and one binary chunk that buffer views and accessors point into. Header-only.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>

#include <cstring>

namespace kztest {

enum GlbComponent : int {
    GlbUByte = 5121,
    GlbUShort = 5123,
    GlbUInt = 5125,
    GlbFloat = 5126,
};

class GlbBuilder
{
public:
    GlbBuilder() { json[QStringLiteral("asset")] = QJsonObject{{QStringLiteral("version"), QStringLiteral("2.0")}}; }

    QJsonObject json;
    QByteArray bin;

    // Appends bytes to the binary chunk (4-byte aligned) as a new buffer view.
    int addView(const QByteArray &bytes, int stride = 0)
    {
        // The padding must go in before the offset is taken: with 5 bytes held, the chunk grows to
        // 8 and the view starts at 8. The padding belongs to no view's byteLength.
        while (bin.size() % 4)
            bin.append('\0');
        QJsonObject view{{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
        if (stride)
            view["byteStride"] = stride;
        bin.append(bytes);
        return append("bufferViews", view);
    }
    int addAccessor(int view, int componentType, int count, const QString &type, int byteOffset = 0)
    {
        QJsonObject accessor{{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
        if (byteOffset)
            accessor["byteOffset"] = byteOffset;
        return append("accessors", accessor);
    }
    template <typename T>
    static QByteArray bytesOf(const QVector<T> &values)
    {
        // Copies the values in their memory layout, so the result outlives the vector.
        return QByteArray(reinterpret_cast<const char *>(values.constData()), int(values.size() * int(sizeof(T))));
    }
    int addFloats(const QVector<float> &values, const QString &type, int components)
    {
        // The count is in elements, not floats: 9 floats of 3 components give 3.
        return addAccessor(addView(bytesOf(values)), GlbFloat, values.size() / components, type);
    }
    int addIndices(const QVector<quint32> &values, int componentType = GlbUInt)
    {
        QByteArray bytes;
        for (quint32 v : values) {
            // Each index must fit the chosen type, as the cast keeps only the low bits: 300 stored
            // as GlbUByte would become 44.
            if (componentType == GlbUByte)
                bytes.append(char(v));
            else if (componentType == GlbUShort)
                bytes.append(bytesOf(QVector<quint16>{quint16(v)}));
            else
                bytes.append(bytesOf(QVector<quint32>{v}));
        }
        return addAccessor(addView(bytes), componentType, values.size(), QStringLiteral("SCALAR"));
    }
    // A PNG of the given size and colour, stored in the binary chunk.
    int addPngImage(const QString &name, QSize size = QSize(2, 2), QColor colour = Qt::red)
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QJsonObject entry{{"bufferView", addView(png)}, {"mimeType", "image/png"}};
        if (!name.isEmpty())
            entry["name"] = name;
        return append("images", entry);
    }
    int addTexture(int image) { return append("textures", QJsonObject{{"source", image}}); }
    int addMaterial(const QString &name, int baseColorTexture = -1)
    {
        QJsonObject material;
        if (!name.isEmpty())
            material["name"] = name;
        // Index 0 is a valid texture, so only a negative one means none.
        if (baseColorTexture >= 0)
            material["pbrMetallicRoughness"] = QJsonObject{{"baseColorTexture", QJsonObject{{"index", baseColorTexture}}}};
        return append("materials", material);
    }
    // A primitive over a triangle list: positions (x, y, z each), UVs (may be empty), indices.
    QJsonObject primitive(const QVector<float> &positions, const QVector<float> &uvs, const QVector<quint32> &indices,
                          int material = -1)
    {
        // Stores its data in the builder at once, but the returned object joins the document only
        // when passed to addMesh.
        QJsonObject attributes{{"POSITION", addFloats(positions, "VEC3", 3)}};
        if (!uvs.isEmpty())
            attributes["TEXCOORD_0"] = addFloats(uvs, "VEC2", 2);
        QJsonObject prim{{"attributes", attributes}, {"indices", addIndices(indices)}};
        if (material >= 0)
            prim["material"] = material;
        return prim;
    }
    int addMesh(const QString &name, const QJsonArray &primitives)
    {
        return append("meshes", QJsonObject{{"name", name}, {"primitives", primitives}});
    }
    int append(const QString &list, const QJsonValue &value)
    {
        // The array is a copy, so it has to be written back. A list not there yet reads as empty,
        // and its first entry gets index 0.
        QJsonArray array = json.value(list).toArray();
        array.append(value);
        json[list] = array;
        return array.size() - 1;
    }

    QByteArray glb(quint32 version = 2) const
    {
        QJsonObject document = json;
        // The length is the unpadded one: 5 bytes are declared as 5, though the chunk is padded to
        // 8. Without binary data no buffer is declared.
        if (!bin.isEmpty())
            document["buffers"] = QJsonArray{QJsonObject{{"byteLength", bin.size()}}};
        return container(QJsonDocument(document).toJson(QJsonDocument::Compact), bin, version);
    }
    static QByteArray container(QByteArray text, QByteArray data, quint32 version = 2)
    {
        // Spaces keep the padded JSON parseable, where zero bytes would not.
        while (text.size() % 4)
            text.append(' ');
        while (data.size() % 4)
            data.append('\0');
        QByteArray out;
        const auto put = [&out](quint32 v) { out.append(reinterpret_cast<const char *>(&v), 4); };
        out.append("glTF", 4);
        put(version);
        // The total counts the 12-byte header and 8 bytes before each chunk: 20 bytes of text and
        // 8 of data give 56, the text alone 40.
        put(quint32(12 + 8 + text.size() + (data.isEmpty() ? 0 : 8 + data.size())));
        put(quint32(text.size()));
        put(0x4E4F534A);
        out.append(text);
        if (!data.isEmpty()) {
            put(quint32(data.size()));
            put(0x004E4942);
            out.append(data);
        }
        return out;
    }
};

} // namespace kztest
