/*
 * Turns a live environment's flags into a record and back, and writes and reads a whole document
 * as one binary stream. The stream has no field tags, so the writers and the parsers must agree on
 * the order, width and version gate of each field; a change on one side needs the same change on
 * the other. The header comes first because its version decides which later fields exist. Parsing
 * runs as a chain that stops at the first failure, with section, record and field names given to
 * the shared KZRecordReader for its message. The schematic comes last because it carries no length
 * and runs to the end of the data.
 */
#include "io/kzdocumentrecords.h"

#include "io/kzrecordreader.h"
#include "io/kzrecordwriter.h"
#include "scene/kzenvironment.h"
#include "scene/kznodetype.h"
#include "schematic/kzschematicitems.h"

#include <QBuffer>
#include <QDataStream>
#include <QImageWriter>

#include <cmath>

// ---- Environment and grids --------------------------------------------------------------------

KZEnvironmentRecord KZEnvironmentRecord::capture(const KZEnvironment &environment, int outlineSize,
                                                 bool modifierFilter, quint32 snapOptions)
{
    // The outline size, modifier filter and snap options come from the arguments, not from the
    // environment. The snap bits are cast to the signed type in which the record stores and
    // streams them.
    KZEnvironmentRecord r;
    r.outlineSize = outlineSize;
    for (int i = 0; i < KZEnvironment::FlagCount; ++i)
        r.flags[i] = environment.flag(KZEnvironment::Flag(i));
    r.modifierFilter = modifierFilter;
    r.snapOptions = qint32(snapOptions);
    return r;
}

// Restores the flags alone. The outline size, modifier filter and snap options stay in the record,
// so a caller that wants them back has to take them from there.
void KZEnvironmentRecord::applyTo(KZEnvironment &environment) const
{
    for (int i = 0; i < KZEnvironment::FlagCount; ++i)
        environment.setFlag(KZEnvironment::Flag(i), flags[i]);
}

namespace kzrecord {

namespace {

// Layout: size mode, a 32-bit count, then one 64-bit id per tile, in the order of the list.
// parseTiles reads the same layout back.
void writeTiles(QDataStream &out, const KZTileOrderRecord &tiles)
{
    out << tiles.sizeMode << qint32(tiles.tiles.size());
    for (quint64 id : tiles.tiles)
        out << id;
}

bool parseTiles(KZRecordReader &in, KZTileOrderRecord &tiles)
{
    // The 8 given to readCount is the size of one id, so the count is held against the bytes that
    // remain before the resize allocates for it. A count of 1000 needs at least 8000 more bytes.
    qint32 count = 0;
    if (!in.readI32(tiles.sizeMode, "tile size mode") || !in.readCount(count, 8, "tile count"))
        return false;
    tiles.tiles.resize(count);
    for (quint64 &id : tiles.tiles)
        if (!in.readU64(id, "tile id"))
            return false;
    return true;
}

// Fills eight places that carry no data: four integers, then four floats, all -1. They have to be
// written because parseReservedEight steps over them field by field, and leaving one out would
// shift everything after it.
void writeReservedEight(QDataStream &out)
{
    for (int i = 0; i < 4; ++i)
        out << qint32(-1);
    for (int i = 0; i < 4; ++i)
        out << -1.0f;
}

bool parseReservedEight(KZRecordReader &in)
{
    // Both variables are scratch: the values are dropped and not compared with -1, so other
    // contents are accepted as long as the bytes are there.
    qint32 value = 0;
    float reserved = 0.0f;
    for (int i = 0; i < 4; ++i)
        if (!in.readI32(value, "texture reserved"))
            return false;
    for (int i = 0; i < 4; ++i)
        if (!in.readF32(reserved, "texture reserved"))
            return false;
    return true;
}

// One block record of the schematic stream, after its tag: selection, node id, position, then its
// ports (id, name, output flag, kind, shown flag, port node).
bool parseSchematicBlock(KZRecordReader &in)
{
    // These locals are overwritten again and again, since the block is walked to prove that it is
    // complete, not to keep its values. The caller later takes the raw bytes as a whole.
    bool flag = false;
    quint64 id = 0;
    float coordinate = 0.0f;
    qint32 count = 0;
    // A port takes at least 26 bytes: id 8, empty name 4, output flag 1, kind 4, shown flag 1 and
    // port node 8. A count that could not fit in the rest is refused before the loop starts.
    if (!in.readBool(flag, "block selected") || !in.readU64(id, "block node")
        || !in.readF32(coordinate, "block position") || !in.readF32(coordinate, "block position")
        || !in.readCount(count, 8 + 4 + 1 + 4 + 1 + 8, "port count"))
        return false;
    QString name;
    qint32 kind = 0;
    for (qint32 i = 0; i < count; ++i)
        if (!in.readU64(id, "port id") || !in.readString(name, "port name") || !in.readBool(flag, "port output")
            || !in.readI32(kind, "port kind") || !in.readBool(flag, "port shown") || !in.readU64(id, "port node"))
            return false;
    return true;
}

// The schematic stream runs to the end of the file with neither a count nor an end mark. Its
// records, a tag and a block or a connection, are checked for their whole length: one cut short
// is damage. The stream ends before a tag that names no record, or with fewer bytes left than a
// tag; what follows is not part of the document. The record takes the whole rest, and in
// wholeBytes the length of its leading records.
bool parseSchematic(KZRecordReader &in, QByteArray &stream, qint64 &wholeBytes)
{
    // The device must be able to seek: the stream is walked once to check it, then rewound to
    // start and read again as raw bytes.
    QIODevice *device = in.stream().device();
    const qint64 start = in.offset();
    int blocks = 0;
    int connections = 0;
    while (in.bytesLeft() >= 4) {
        // Kept so that a tag which names no record can be given back to the stream.
        const qint64 at = in.offset();
        qint32 tag = 0;
        if (!in.readI32(tag, "schematic tag"))
            return false;
        // A block without ports takes 25 bytes with its tag when floats have 4 bytes: 4 + 1 + 8 +
        // 2 * 4 + 4. A connection takes 20: the tag and two port ids.
        if (tag == QNEBlock::Type) {
            in.setRecord(KZRecordReader::tr("block %1").arg(blocks++));
            if (!parseSchematicBlock(in))
                return false;
        } else if (tag == QNEConnection::Type) {
            in.setRecord(KZRecordReader::tr("connection %1").arg(connections++));
            quint64 port = 0;
            if (!in.readU64(port, "connection start port") || !in.readU64(port, "connection end port"))
                return false;
        } else {
            // Steps back over the tag just read, so that its four bytes are not counted in
            // wholeBytes.
            device->seek(at);
            break;
        }
    }
    // For one connection followed by three stray bytes the loop ends with 20 here, while stream
    // below receives all 23 bytes. The record name is cleared so that a failure in the final read
    // is not blamed on the last block or connection.
    wholeBytes = in.offset() - start;
    in.setRecord(QString());
    return device->seek(start) && in.readRest(stream, "schematic stream");
}

} // namespace

void writeHeader(QDataStream &out, double version)
{
    prepareStream(out);
    // The version goes out as a double, before any change of precision, because parseHeader reads
    // it in double precision whatever the version is. From 2.0 on, the floating-point values after
    // the header take 4 bytes instead of 8.
    out << QStringLiteral("kzm") << version;
    if (float(version) >= 2.0f)
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

bool parseHeader(KZRecordReader &in, QString &magic, double &version)
{
    in.setSection(KZRecordReader::tr("header"));
    in.setRecord(QString());
    // Set explicitly because the version itself is what tells the precision of the rest, so it
    // cannot depend on how the stream was left.
    in.stream().setFloatingPointPrecision(QDataStream::DoublePrecision);
    // The magic is not compared: a stream with another magic but the same layout is read.
    if (!in.readString(magic, "magic") || !in.readF64(version, "version"))
        return false;
    // A NaN would compare false at every version gate and an infinity would pass every lower
    // bound, so neither can choose a layout.
    if (!std::isfinite(version))
        return in.fail(KZRecordReader::tr("the version is not a number"));
    // Must happen before the other parsers run, since their from() and after() questions depend on
    // it. It is narrowed to float to match the float constants of the gates.
    in.setVersion(float(version));
    return true;
}

void writeEnvironment(QDataStream &out, const KZEnvironmentRecord &e, float version)
{
    // The four true values fill reserved places; parseEnvironment reads and drops them.
    out << e.outlineSize << true << true << true << true;
    for (int i = 1; i <= 5; ++i)
        out << e.flags[i];
    // The flags do not follow their index order in the stream: 1 to 5, then from 2.0 on 6 to 9, 0,
    // the modifier filter, 10 and a reserved false. Looping over all of them in order would break
    // the layout.
    if (version >= 2.0f) {
        for (int i = 6; i <= 9; ++i)
            out << e.flags[i];
        out << e.flags[0] << e.modifierFilter << e.flags[10] << false;
    }
    if (version >= 2.8f)
        out << e.snapOptions;
}

bool parseEnvironment(KZRecordReader &in, KZEnvironmentRecord &e)
{
    // Takes the reserved values. Fields the version does not have are left alone, so in a file
    // before 2.0 the flags 0, 6, 7 and 10 and the modifier filter keep whatever e held on entry.
    bool ignored = false;
    if (!in.readI32(e.outlineSize, "outline size"))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!in.readBool(ignored, "environment reserved"))
            return false;
    for (int i = 1; i <= 5; ++i)
        if (!in.readBool(e.flags[i], "environment flag"))
            return false;
    if (in.from(2.0f)) {
        for (int i = 6; i <= 9; ++i)
            if (!in.readBool(e.flags[i], "environment flag"))
                return false;
        if (!in.readBool(e.flags[0], "environment flag") || !in.readBool(e.modifierFilter, "modifier filter")
            || !in.readBool(e.flags[10], "environment flag") || !in.readBool(ignored, "environment reserved"))
            return false;
    }
    // Before 2.6 flags 8 and 9 are forced on, even though files from 2.0 already store them. A 2.4
    // file with flag 8 stored as false therefore gives true, and writing such a version does not
    // preserve a cleared flag.
    if (!in.from(2.6f))
        e.flags[8] = e.flags[9] = true;
    return !in.from(2.8f) || in.readI32(e.snapOptions, "snap options");
}

void writeCamera(QDataStream &out, const KZCameraRecord &c, float version)
{
    out << c.nodeType << c.viewKind << c.name << c.width << c.height << c.ortho << c.fieldOfView;
    writeVector(out, c.panOffset);
    writeVector(out, c.target);
    writeVector(out, c.rotation);
    out << c.distance;
    if (version >= 1.1f)
        out << c.reverse;
    if (version >= 1.7f)
        writeVector(out, c.pivotShift);
    if (version >= 1.9f)
        out << c.orthoScale;
    // The gates are not in ascending order: these options exist since 1.1 but stand after the
    // fields of 1.7 and 1.9. In a 1.1 file they follow the reverse flag directly; in a 1.9 file
    // the pivot shift and the orthographic scale come between.
    if (version >= 1.1f)
        out << c.options.showVertices << c.options.showEdges << c.options.showFaces << c.options.frontMode
            << c.options.showGrid;
}

bool parseCamera(KZRecordReader &in, KZCameraRecord &c)
{
    if (!in.readI32(c.nodeType, "camera type code"))
        return false;
    // Checked before anything else is read, so that a stream which is out of step fails here with
    // a clear message instead of giving a camera full of unrelated bytes.
    if (quint32(c.nodeType) != N_CAMERA)
        return in.fail(KZRecordReader::tr("camera type code %1 is not a camera's").arg(c.nodeType));
    // The && and || order is the stream order, and a gated field is read only when its version
    // test passes; otherwise nothing is consumed and the record keeps its value.
    if (!in.readI32(c.viewKind, "view kind") || !in.readString(c.name, "camera name")
        || !in.readF32(c.width, "viewport width") || !in.readF32(c.height, "viewport height")
        || !in.readBool(c.ortho, "orthographic") || !in.readF32(c.fieldOfView, "field of view")
        || !in.readVector(c.panOffset, "home point") || !in.readVector(c.target, "orbit target")
        || !in.readVector(c.rotation, "camera rotation") || !in.readF32(c.distance, "camera distance")
        || (in.from(1.1f) && !in.readBool(c.reverse, "reverse flag"))
        || (in.from(1.7f) && !in.readVector(c.pivotShift, "pivot offset"))
        || (in.from(1.9f) && !in.readF32(c.orthoScale, "orthographic size")))
        return false;
    KZViewOptions &o = c.options;
    if (in.from(1.1f)
        && !(in.readBool(o.showVertices, "view option") && in.readBool(o.showEdges, "view option")
             && in.readBool(o.showFaces, "view option") && in.readBool(o.frontMode, "view option")
             && in.readBool(o.showGrid, "view option")))
        return false;
    // The same check as the camera stream's own reader.
    const QString fault = c.valueFault();
    return fault.isEmpty() || in.fail(fault);
}

// The bytes QDataStream's operator<< writes for an image (a marker, then the PNG), with the PNG
// made in memory first: Qt's PNG writer leaks its row buffer when the device refuses a write, as a
// full disk does. A stored PNG (stored non-empty) is written as it is instead of the image.
static void writeStreamImage(QDataStream &out, const QImage &image, const QByteArray &stored = QByteArray())
{
    // Without a PNG to write, or for a stream format older than Qt 4.0, the operator itself has to
    // produce the bytes.
    if (out.version() < QDataStream::Qt_4_0 || (image.isNull() && stored.isEmpty())) {
        out << image;
        return;
    }
    QByteArray png = stored;
    if (png.isEmpty()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
    }
    // The PNG goes out raw because streaming the QByteArray would put a length in front of it,
    // which the image layout does not have.
    out << qint32(1);
    out.writeRawData(png.constData(), png.size());
}

void writeTextureEntry(QDataStream &out, const KZTextureEntryRecord &t, float version)
{
    out << t.type << t.id << t.name;
    // A type other than these two ends after its name, which is the form parseTextureEntry expects
    // for N_PROCTEXTURE.
    if (quint32(t.type) == N_FILETEXTURE) {
        out << t.path;
        if (version >= 4.2f)
            writeReservedEight(out);
    } else if (quint32(t.type) == N_EMBEDDEDTEXTURE) {
        // Unlike a file texture, which has the reserved eight from 4.2 on, an embedded one has
        // them in all versions, followed by a reserved zero.
        writeReservedEight(out);
        out << qint32(0);
        writeStreamImage(out, t.image, t.png);
    }
}

bool parseTextureEntry(KZRecordReader &in, KZTextureEntryRecord &t)
{
    if (!in.readI32(t.type, "texture type code") || !in.readU64(t.id, "texture id")
        || !in.readString(t.name, "texture name"))
        return false;
    switch (quint32(t.type)) {
    case N_FILETEXTURE:
        return in.readString(t.path, "texture path") && (!in.from(4.2f) || parseReservedEight(in));
    case N_EMBEDDEDTEXTURE: {
        qint32 reserved = 0;
        // The address of t.png goes along with the image so that the record can hold the encoded
        // bytes too; writeStreamImage prefers those to encoding the image again.
        return parseReservedEight(in) && in.readI32(reserved, "texture reserved")
               && in.readImage(t.image, "embedded image",
                               KZRecordReader::tr("Embedded texture \"%1\"").arg(t.name), &t.png);
    }
    case N_PROCTEXTURE:
        return true;
    default:
        // An entry stores no length, so one of unknown type cannot be skipped: where the next
        // entry starts is not known, and the whole read has to fail.
        return in.fail(KZRecordReader::tr("texture type code %1 is unknown").arg(t.type));
    }
}

void writeShaderEntry(QDataStream &out, const KZShaderEntryRecord &s, float version)
{
    out << s.type << s.id << s.name;
    // Other shader types consist of type, id and name alone; parseShaderEntry returns at the same
    // point for N_PBRSHADER.
    if (quint32(s.type) != N_BASICSHADER)
        return;
    out << s.diffuse << s.ambient << s.emissive << s.specular << s.shininess;
    for (int i = 0; i < 4; ++i)
        out << s.textures[i];
    // The 4.2 fields sit in front of the 1.2 fields, not at the end. A 4.2 shader thus has its
    // fifth texture slot apart from the first four, and swapping these two blocks would make
    // existing files unreadable.
    if (version >= 4.2f)
        out << s.textures[4] << s.multiBlend << s.outlineColor << s.outline << s.outlineWidth;
    if (version >= 1.2f)
        out << s.sphereMul << s.option << s.shadingType << qint32(0);
}

bool parseShaderEntry(KZRecordReader &in, KZShaderEntryRecord &s)
{
    if (!in.readI32(s.type, "shader type code") || !in.readU64(s.id, "shader id")
        || !in.readString(s.name, "shader name"))
        return false;
    if (quint32(s.type) == N_PBRSHADER)
        return true;
    if (quint32(s.type) != N_BASICSHADER)
        return in.fail(KZRecordReader::tr("shader type code %1 is unknown").arg(s.type));
    if (!in.readColor(s.diffuse, "diffuse colour") || !in.readColor(s.ambient, "ambient colour")
        || !in.readColor(s.emissive, "emissive colour") || !in.readColor(s.specular, "specular colour")
        || !in.readI32(s.shininess, "shininess"))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!in.readI32(s.textures[i], "texture slot"))
            return false;
    if (in.from(4.2f)
        && !(in.readI32(s.textures[4], "texture slot") && in.readI32(s.multiBlend, "shader option value")
             && in.readColor(s.outlineColor, "shader colour") && in.readBool(s.outline, "shader option flag")
             && in.readF32(s.outlineWidth, "shader option factor")))
        return false;
    // The last integer of the 1.2 fields is written as zero and dropped here, but it must be
    // consumed or the next shader would start four bytes early.
    qint32 reserved = 0;
    return !in.from(1.2f)
           || (in.readBool(s.sphereMul, "shader option flag") && in.readI32(s.option, "shader option value")
               && in.readI32(s.shadingType, "shader option value") && in.readI32(reserved, "shader reserved"));
}

void writeDocument(QDataStream &out, const KZDocumentRecord &d)
{
    // Narrowed so that the gates compare float with float. The constant 1.2f is slightly above the
    // double 1.2, so an unconverted 1.2 would miss its own gate; 2.6f is slightly below 2.6, so a
    // strict test would wrongly pass.
    const float version = float(d.version);
    writeHeader(out, d.version);
    out << d.projectName << d.information << d.thumbnail << d.lightColor;
    writeVector(out, d.lightVector);
    if (version >= 2.3f)
        out << d.modelName << d.modelNameEnglish << d.comment << d.commentEnglish;
    if (version >= 1.2f)
        writeEnvironment(out, d.environment, version);
    // Four placeholder texts; parseDocumentTexts reads and discards them.
    if (version >= 4.4f)
        for (int i = 0; i < 4; ++i)
            out << QStringLiteral("null");
    out << qint32(d.cameras.size());
    for (const KZCameraRecord &camera : d.cameras)
        writeCamera(out, camera, version);
    if (version >= 1.1f) {
        out << qint32(d.grids.size());
        for (const KZGridRecord &grid : d.grids)
            out << grid.plane << grid.axisLinesOff << grid.cells << grid.cellSize;
    }
    out << qint32(d.textures.size());
    for (const KZTextureEntryRecord &texture : d.textures)
        writeTextureEntry(out, texture, version);
    if (version >= 1.4f)
        writeTiles(out, d.textureTiles);
    out << qint32(d.shaders.size());
    for (const KZShaderEntryRecord &shader : d.shaders)
        writeShaderEntry(out, shader, version);
    if (version >= 1.4f)
        writeTiles(out, d.shaderTiles);
    out << qint32(d.nodes.size());
    for (const KZNodeRecord &node : d.nodes)
        writeNodeItem(out, node, version);
    // This gate and the next are strict, unlike the others: a 2.2 document has no display frames
    // and a 2.6 document lacks the reserved number. The parser uses after() in the same two
    // places.
    if (version > 2.2f) {
        out << qint32(d.displayFrames.size());
        for (const KZDisplayFrameRecord &frame : d.displayFrames) {
            out << frame.type << frame.id << frame.name << qint32(frame.items.size());
            for (const KZDisplayItemRecord &item : frame.items)
                out << item.type << item.id << item.name;
        }
    }
    if (version > 2.6f)
        out << qint32(0);
    if (version >= 1.1f)
        out << d.currentNode;
    if (version >= 1.5f)
        out << d.currentShader << d.currentTexture;
    if (version >= 2.1f)
        out << d.currentBone << d.currentBoneContainer;
    if (version >= 1.2f) {
        writeTransform(out, d.schematicTransform);
        if (version >= 1.3f) {
            writeRect(out, d.sceneRect);
            writeRect(out, d.viewSceneRect);
        }
        // Raw bytes without a length, so nothing may be written after them. All of d.schematic
        // goes out, including what followed its last whole record, and below 1.2 it is left out.
        out.writeRawData(d.schematic.constData(), d.schematic.size());
    }
}

namespace {

// One counted list of records: its section, its count field, the fewest bytes one entry takes (the
// count is checked against the bytes left before anything is made for it) and the name a failure
// gives an entry, with its index (none: the entry's parser names its own record).
struct KZRecordList
{
    QString section;
    // Not owned; the lists in this code pass string literals, which outlive the parsing.
    const char *countField;
    // A lower bound, not the exact size: optional fields are left out and texts count as empty.
    // Too high a value would refuse valid files whose entries are short.
    qint64 entryBytes;
    QString entryName;
};

// Reads the list's count, then each entry through parseEntry(in, entry), appended to entries.
// False with the reader's message on the first fault.
template<typename T, typename Parse>
bool parseRecordList(KZRecordReader &in, const KZRecordList &list, QVector<T> &entries, Parse parseEntry)
{
    in.setSection(list.section);
    qint32 count = 0;
    if (!in.readCount(count, list.entryBytes, list.countField))
        return false;
    // Earlier contents are replaced. When an entry fails, the list keeps the entries before it and
    // the partly read one, so after a false result the record is incomplete.
    entries.clear();
    for (qint32 i = 0; i < count; ++i) {
        if (!list.entryName.isEmpty())
            in.setRecord(list.entryName.arg(i));
        entries.append(T());
        if (!parseEntry(in, entries.last()))
            return false;
    }
    // Clears the entry's name, so that a failure in what follows, such as the tile order after the
    // textures, is not reported as belonging to the last entry.
    in.setRecord(QString());
    return true;
}

// The texts after the header: the project's name, information, thumbnail and light; the model
// texts from 2.3; the environment from 1.2; four reserved texts from 4.4.
bool parseDocumentTexts(KZRecordReader &in, KZDocumentRecord &d)
{
    in.setSection(KZRecordReader::tr("document texts"));
    // When the reader skips thumbnails, d.thumbnail is left as it was, and the read goes on with
    // the light colour.
    if (!in.readString(d.projectName, "project name") || !in.readString(d.information, "project information")
        || !(in.skipsThumbnail() ? in.skipImage("thumbnail") : in.readImage(d.thumbnail, "thumbnail")) || !in.readColor(d.lightColor, "light colour")
        || !in.readVector(d.lightVector, "light vector"))
        return false;
    if (in.from(2.3f)) {
        in.setSection(KZRecordReader::tr("model texts"));
        if (!in.readString(d.modelName, "model name") || !in.readString(d.modelNameEnglish, "model name")
            || !in.readString(d.comment, "comment") || !in.readString(d.commentEnglish, "comment"))
            return false;
    }
    if (in.from(1.2f)) {
        in.setSection(KZRecordReader::tr("environment"));
        if (!parseEnvironment(in, d.environment))
            return false;
    }
    if (in.from(4.4f)) {
        in.setSection(KZRecordReader::tr("reserved texts"));
        QString reserved;
        for (int i = 0; i < 4; ++i)
            if (!in.readString(reserved, "reserved text"))
                return false;
    }
    return true;
}

bool parseGrid(KZRecordReader &in, KZGridRecord &grid)
{
    return in.readI32(grid.plane, "grid plane") && in.readBool(grid.axisLinesOff, "axis lines off")
           && in.readI32(grid.cells, "grid cell count") && in.readF32(grid.cellSize, "grid cell size");
}

// The view cameras, then from 1.1 the views' grids.
bool parseViews(KZRecordReader &in, KZDocumentRecord &d)
{
    // Asked for here, after the header, because the size of a float depends on the version.
    const int floatSize = in.floatSize();
    // The sum covers type, view kind, empty name, width and height, the orthographic flag, and
    // eleven floats: field of view, three vectors of three and the distance. That makes 65 bytes
    // with 4-byte floats and 117 with 8-byte ones; the fields added from 1.1 on are not counted.
    const KZRecordList cameras{KZRecordReader::tr("cameras"), "camera count",
                               4 + 4 + 4 + 2 * floatSize + 1 + 11 * floatSize, KZRecordReader::tr("camera %1")};
    if (!parseRecordList(in, cameras, d.cameras, parseCamera))
        return false;
    const KZRecordList grids{KZRecordReader::tr("view grids"), "grid count", 4 + 1 + 4 + floatSize, QString()};
    return !in.from(1.1f) || parseRecordList(in, grids, d.grids, parseGrid);
}

// The textures and the shaders, each followed from 1.4 by its panel's tile order.
bool parseMaterials(KZRecordReader &in, KZDocumentRecord &d)
{
    // Sixteen bytes are type, id and the length of an empty name, which is all that the shortest
    // texture and shader entries hold.
    const KZRecordList textures{KZRecordReader::tr("textures"), "texture count", 4 + 8 + 4,
                                KZRecordReader::tr("texture %1")};
    if (!parseRecordList(in, textures, d.textures, parseTextureEntry)
        || (in.from(1.4f) && !parseTiles(in, d.textureTiles)))
        return false;
    const KZRecordList shaders{KZRecordReader::tr("shaders"), "shader count", 4 + 8 + 4,
                               KZRecordReader::tr("shader %1")};
    return parseRecordList(in, shaders, d.shaders, parseShaderEntry)
           && (!in.from(1.4f) || parseTiles(in, d.shaderTiles));
}

bool parseDisplayFrame(KZRecordReader &in, KZDisplayFrameRecord &frame)
{
    qint32 items = 0;
    // An item needs at least 16 bytes, so the item count is checked against the remaining data
    // before the resize below. The frame's own minimum in parseDisplayFrames is 20, as it adds
    // this count field.
    if (!in.readI32(frame.type, "display frame type code") || !in.readU64(frame.id, "display frame id")
        || !in.readString(frame.name, "display frame name") || !in.readCount(items, 4 + 8 + 4, "display item count"))
        return false;
    frame.items.resize(items);
    for (KZDisplayItemRecord &item : frame.items)
        if (!in.readI32(item.type, "display item type code") || !in.readU64(item.id, "display item id")
            || !in.readString(item.name, "display item name"))
            return false;
    return true;
}

// After 2.2 the display frames, after 2.6 a reserved number.
bool parseDisplayFrames(KZRecordReader &in, KZDocumentRecord &d)
{
    const KZRecordList frames{KZRecordReader::tr("display frames"), "display frame count", 4 + 8 + 4 + 4, QString()};
    if (in.after(2.2f) && !parseRecordList(in, frames, d.displayFrames, parseDisplayFrame))
        return false;
    if (!in.after(2.6f))
        return true;
    in.setSection(KZRecordReader::tr("reserved"));
    qint32 reserved = 0;
    return in.readI32(reserved, "reserved");
}

// The current node from 1.1, shader and texture from 1.5, bone and the bone panel's container
// from 2.1.
bool parseCurrentItems(KZRecordReader &in, KZDocumentRecord &d)
{
    in.setSection(KZRecordReader::tr("current items"));
    // A group the version lacks counts as success without reading, so its ids keep their former
    // values.
    return (!in.from(1.1f) || in.readU64(d.currentNode, "current node"))
           && (!in.from(1.5f)
               || (in.readU64(d.currentShader, "current shader") && in.readU64(d.currentTexture, "current texture")))
           && (!in.from(2.1f)
               || (in.readU64(d.currentBone, "current bone")
                   && in.readU64(d.currentBoneContainer, "bone panel container")));
}

// From 1.2 the schematic view: its transform, from 1.3 the two rectangles, then the stream to the
// end of the file.
bool parseSchematicView(KZRecordReader &in, KZDocumentRecord &d)
{
    if (!in.from(1.2f))
        return true;
    in.setSection(KZRecordReader::tr("schematic view"));
    // The stream must be parsed last, since it takes everything up to the end of the data.
    return in.readTransform(d.schematicTransform, "view transform")
           && (!in.from(1.3f)
               || (in.readRect(d.sceneRect, "scene rectangle") && in.readRect(d.viewSceneRect, "view rectangle")))
           && parseSchematic(in, d.schematic, d.schematicWholeBytes);
}

} // namespace

bool parseDocument(KZRecordReader &in, KZDocumentRecord &d)
{
    const KZRecordList nodes{KZRecordReader::tr("node list"), "node count", 4 + 3 * 8, QString()};
    // The sequence repeats that of writeDocument and && stops it at the first failure. What was
    // parsed up to then stays in d, so d is complete only when the result is true.
    return parseHeader(in, d.magic, d.version) && parseDocumentTexts(in, d) && parseViews(in, d)
           && parseMaterials(in, d) && parseRecordList(in, nodes, d.nodes, parseNodeItem)
           && parseDisplayFrames(in, d) && parseCurrentItems(in, d) && parseSchematicView(in, d);
}

} // namespace kzrecord
