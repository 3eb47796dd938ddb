/*
 * Serves the record tests in both directions: streamBytes and parseBytes run a caller's function
 * over an in-memory stream set up for one file version, and nodeBytes and parseNode wrap them for
 * a single node item. The sample functions build records from the inside out, prefix and tags
 * first, then mesh and bones, and sampleNodeRecords joins them into one list. IdRenumbering
 * rewrites ids in place, so two sets of records can be compared only after each has gone through
 * its own instance in the same order.
 */
#pragma once

// Streams for the record tests: bytes written and parsed with the native file's stream settings
// at a given file version, and sample records with a value other than the default in every field.

#include "io/kzdocumentrecords.h"
#include "io/kznoderecords.h"
#include "io/kzrecordreader.h"
#include "io/kzrecordwriter.h"
#include "scene/kznodetype.h"

#include <QBuffer>
#include <QDataStream>
#include <QHash>
#include <QTemporaryFile>

namespace kzio {

// The setting fixes the width of each floating-point value in the stream, float and double alike:
// 4 bytes from version 2.0 on, 8 bytes below it. The parse side has no such call here and hands
// the version to KZRecordReader instead.
inline void setPrecision(QDataStream &stream, float version)
{
    stream.setFloatingPointPrecision(version >= 2.0f ? QDataStream::SinglePrecision
                                                     : QDataStream::DoublePrecision);
}

// Bytes written as they stand after the header of a file of that version.
template<typename Write>
QByteArray streamBytes(float version, Write write)
{
    // The buffer writes straight into this array, so the array is declared first and outlives it.
    // Nothing has to be flushed or closed before the return.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::prepareStream(out);
    // Comes after prepareStream, so that the version's precision is the one in force when write
    // runs.
    setPrecision(out, version);
    write(out);
    return bytes;
}

// Outcome of one parse, copied out because the reader and its stream are gone by the time the
// caller looks. ok alone does not show that the whole input was used; a test that wants this also
// checks that left is 0.
struct ParseResult
{
    bool ok = false;
    QString error;
    qint64 left = 0;  // bytes not consumed
};

// Takes any callable that accepts a KZRecordReader and returns a bool. The error text and the
// remaining byte count are fetched after the call, so they tell where that parse ended, also when
// it failed.
template<typename Parse>
ParseResult parseBytes(const QByteArray &bytes, float version, Parse parse)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    kzrecord::prepareStream(in);
    KZRecordReader reader(in, version);
    reader.setSection(QStringLiteral("node list"));
    ParseResult result;
    result.ok = parse(reader);
    result.error = reader.errorString();
    result.left = reader.bytesLeft();
    return result;
}

// One version goes both to the stream setup and to writeNodeItem, so the width of the floats and
// the layout of the item cannot disagree.
inline QByteArray nodeBytes(const KZNodeRecord &record, float version = 4.4f)
{
    return streamBytes(version, [&](QDataStream &out) { kzrecord::writeNodeItem(out, record, version); });
}

// The bytes carry no header and so no version: pass the version that nodeBytes was given, or the
// fields are read at the wrong widths and places.
inline ParseResult parseNode(const QByteArray &bytes, KZNodeRecord &record, float version = 4.4f)
{
    return parseBytes(bytes, version, [&](KZRecordReader &in) { return kzrecord::parseNodeItem(in, record); });
}

// The node item parsed from a file, so that it comes through the stream and not from memory.
inline ParseResult parseNodeFromFile(const QByteArray &bytes, KZNodeRecord &record)
{
    ParseResult result;
    QTemporaryFile file;
    // The checks run left to right and stop at the first failure; a short write counts as one.
    // Without the seek the parse would begin at the end of the bytes just written. On failure ok
    // stays false, and the error text tells this case from a failed parse.
    if (!file.open() || file.write(bytes) != bytes.size() || !file.seek(0)) {
        result.error = QStringLiteral("no scratch file");
        return result;
    }
    QDataStream in(&file);
    kzrecord::prepareStream(in);
    // Fixed at 4.4, the default of nodeBytes; bytes written for another version do not belong
    // here.
    KZRecordReader reader(in, 4.4f);
    reader.setSection(QStringLiteral("node list"));
    result.ok = kzrecord::parseNodeItem(reader, record);
    result.error = reader.errorString();
    result.left = reader.bytesLeft();
    return result;
}


// The components differ from axis to axis, so a swapped pair shows up in a comparison. The
// rotation is a unit quaternion: four squares of 0.25 add up to 1. The function prefixed in
// kzsamplemesh.h gives live nodes the same values.
inline KZPrefixRecord samplePrefix(const QString &name)
{
    KZPrefixRecord p;
    p.name = name;
    p.locked = true;
    p.visible = false;
    p.scale = {2.0f, 3.0f, 4.0f};
    p.rotation = {0.5f, 0.5f, -0.5f, 0.5f};
    p.translation = {10.0f, -20.0f, 30.5f};
    return p;
}

// One tag of every kind, each field off its default.
inline QVector<KZTagRecord> sampleTags()
{
    QVector<KZTagRecord> tags;
    KZTagRecord t;
    t.type = N_TAGSEL;
    t.name = QStringLiteral("Sel");
    t.selection.vertices = {0, 2};
    t.selection.faces = {1};
    // Two indices packed in one 64-bit key: 2 in the high half and 1 in the low half give
    // 8589934593. The cast has to come before the shift, because shifting a 32-bit integer by 32
    // is undefined.
    t.selection.edges = {(quint64(2) << 32) | 1};
    t.selection.corners = {(quint64(3) << 32) | 1};
    tags.append(t);

    // Each kind starts from a fresh record. Without the reset the text tag would still hold the
    // vertex and edge lists of the selection tag.
    t = KZTagRecord();
    t.type = N_TAGTEXT;
    t.name = QStringLiteral("Note");
    t.text = QStringLiteral("hello");
    tags.append(t);

    t = KZTagRecord();
    t.type = N_TAGMORPH;
    t.name = QStringLiteral("Morph");
    KZMorphTargetRecord morph;
    morph.id = 77;
    morph.name = QStringLiteral("smile");
    morph.value = 0.25f;
    morph.panel = 2;
    morph.offsets = {{1, 0.5f, {1.0f, 2.0f, 3.0f}}};
    t.morphs = {morph};
    tags.append(t);

    t = KZTagRecord();
    t.type = N_TAGNORMAL;
    t.name = QStringLiteral("Normal");
    t.normal.creasePairs = {0, 1};
    KZNormalFaceRecord face;
    face.face = 0;
    // Only index 1 of flags and rotation is set, so a value read into a neighbouring slot makes
    // the records differ.
    face.flags[1] = 2;
    face.rotation[1] = {0.5f, 0.5f, 0.5f, 0.5f};
    t.normal.faces = {face};
    tags.append(t);

    t = KZTagRecord();
    t.type = N_TAGBONEWEIGHT;
    t.name = QStringLiteral("Weight");
    t.boneWeight.entries = {{55, 1, 0.75f}, {56, 2, 0.25f}};
    t.boneWeight.sdefVertices = {2};
    t.boneWeight.sdefMethod = 1;
    t.boneWeight.sdefFlag = 1;
    t.boneWeight.sdefBlend = 0.5f;
    tags.append(t);

    t = KZTagRecord();
    t.type = N_TAGRIGID;
    t.name = QStringLiteral("Body");
    t.rigidBody.id = 90;
    t.rigidBody.index = 3;
    t.rigidBody.shape = 2;
    t.rigidBody.size = {4.0f, 8.0f, 12.0f};
    t.rigidBody.mass = 2.5f;
    t.rigidBody.rigidType = 0;
    t.rigidBody.group = 5;
    t.rigidBody.mask = 0xfff0;
    t.rigidBody.position = {1.0f, 2.0f, 3.0f};
    tags.append(t);

    t = KZTagRecord();
    t.type = N_TAGJOINT;
    t.name = QStringLiteral("Joint");
    t.joint.id = 91;
    // 90 is the id of the rigid body above, while 92 belongs to no tag in this list, so the joint
    // has one reference inside the set and one outside it.
    t.joint.connectionA = 90;
    t.joint.connectionB = 92;
    // Gives 0, 0.5 and so on up to 13.5: no two slots are equal, so any shift or swap among the 28
    // is seen.
    for (int i = 0; i < 28; ++i)
        t.joint.values[i] = float(i) * 0.5f;
    tags.append(t);

    t = KZTagRecord();
    t.type = N_TAGCONST;
    t.name = QStringLiteral("IK");
    // Filled by position. Reordering the fields of the record would move these values without an
    // error wherever the types allow it.
    t.constraint = {4, 60, 0.5f, 3, 0.0f, 8};
    tags.append(t);

    t = KZTagRecord();
    t.type = N_TAGFLOAT;
    t.name = QStringLiteral("Float");
    tags.append(t);

    t = KZTagRecord();
    t.type = N_TAGGROUP;
    t.name = QStringLiteral("Group");
    t.group = 7;
    tags.append(t);
    return tags;
}

// A mesh record of two quads over six vertices (indices fit the sample tags).
inline KZMeshRecord sampleMesh()
{
    KZMeshRecord m;
    // Lays the vertices out as three columns and two rows; i / 3 is an integer division on
    // purpose. Vertex 4 lands at (1, 1, 0) with the last value 1.0.
    for (int i = 0; i < 6; ++i)
        m.vertices.append({{float(i % 3), float(i / 3), 0.0f}, float(i) * 0.25f});
    // The two quads share the edge between vertices 1 and 4, which the second entry of the edge
    // list names.
    const qint32 quads[2][4] = {{0, 3, 4, 1}, {1, 4, 5, 2}};
    for (int f = 0; f < 2; ++f) {
        KZMeshFaceRecord face;
        face.count = 4;
        for (int c = 0; c < 4; ++c)
            face.corners[c] = {quads[f][c], {0.25f * c, 0.5f}, {1.0f, 0.5f, 0.25f, 1.0f}};
        face.shader = f == 0 ? 0 : -1;
        m.faces.append(face);
    }
    m.edges = {{0, 1, 0.5f}, {1, 4, 0.0f}};
    m.smoothAngle = 45.0f;
    return m;
}

// parentItem is the item id of the parent, not its bone id. The bone id follows by taking off the
// 1000 that itemId adds: 1300 gives 300. Zero stands for no parent and is tested first, since 0 -
// 1000 would wrap round in an unsigned type.
inline KZBoneRecord sampleBone(quint64 id, quint64 parentItem)
{
    KZBoneRecord b;
    b.id = id;
    b.itemId = id + 1000;
    b.parentItemId = parentItem;
    b.expanded = true;
    b.prefix = samplePrefix(QStringLiteral("bone%1").arg(id));
    b.length = 12.5f;
    b.parentBone = parentItem ? parentItem - 1000 : 0;
    b.viewType = 2;
    b.movable = true;
    b.secondFlag = true;
    b.limitsEnabled = true;
    // Runs from -2.5 to 2.5 in steps of 1, so no limit is 0 and both signs occur.
    for (int i = 0; i < 6; ++i)
        b.limits[i] = float(i) - 2.5f;
    KZTagRecord constraint;
    constraint.type = N_TAGCONST;
    constraint.name = QStringLiteral("IK");
    constraint.constraint = {4, 60, 0.5f, 3, 0.0f, 8};
    b.tags = {constraint};
    return b;
}

// One record of every layout of the node list, every field off its default.
inline QVector<KZNodeRecord> sampleNodeRecords()
{
    QVector<KZNodeRecord> records;
    auto base = [](quint32 type) {
        KZNodeRecord r;
        r.type = type;
        // The low byte of the type sets both ids, which lie 100 apart: at most 355 here and 455
        // for the item. Types are told apart by id only as far as their low bytes differ.
        r.id = 100 + (type & 0xff);
        r.itemId = 200 + (type & 0xff);
        r.parentItemId = 9;
        r.expanded = true;
        r.prefix = samplePrefix(nodeTypeName(type));
        KZTagRecord text;
        text.type = N_TAGTEXT;
        text.name = QStringLiteral("Note");
        text.text = QStringLiteral("text of ") + nodeTypeName(type);
        r.tags = {text};
        return r;
    };
    KZNodeRecord r = base(N_BOOL);
    r.valueName = QStringLiteral("flag");
    r.boolValue = true;
    records.append(r);
    // Assigning a new base record drops the payload of the type before, so each record holds only
    // the values set for its own type.
    r = base(N_INT);
    r.valueName = QStringLiteral("count");
    r.intValue = -42;
    records.append(r);
    r = base(N_FLOAT);
    r.valueName = QStringLiteral("ratio");
    r.floatValue = 0.125f;
    records.append(r);
    records.append(base(N_NULL));
    r = base(N_MESH);
    r.mesh = sampleMesh();
    // Replaces the single text tag from base; the mesh is the one record in the list that carries
    // the full set of tags.
    r.tags = sampleTags();
    records.append(r);
    r = base(N_BLUEPRINT);
    r.bluePrint = {1, 1, 1, 2, 0.5f};
    records.append(r);
    records.append(base(N_MODBONE));
    r = base(N_MODCLN);
    r.cloner = {1, 6, {1.0f, 2.0f, 3.0f}, {0.5f, 0.5f, 0.5f}, {10.0f, 20.0f, 30.0f}};
    records.append(r);
    r = base(N_MODSDV);
    r.subdivision = {3, false, true, 2};
    records.append(r);
    r = base(N_MODSYM);
    r.symmetry = {0.5f, 2, false, true};
    records.append(r);
    r = base(N_MODFFD);
    r.ffd.divisions[0] = 1;
    r.ffd.divisions[1] = 2;
    r.ffd.divisions[2] = 1;
    r.ffd.size = {10.0f, 20.0f, 30.0f};
    // Twelve points fit the divisions above: a lattice has one more point than divisions along
    // each axis, so (1 + 1) * (2 + 1) * (1 + 1) = 12. Keep the count in step when changing the
    // divisions.
    for (int i = 0; i < 12; ++i)
        r.ffd.points.append({float(i), float(i) * 2.0f, -float(i)});
    records.append(r);
    r = base(N_MODPIPE);
    r.pipe = {5.0f, 6, 2.5f, 1, 0.75f, true};
    records.append(r);
    r = base(N_MODSOL);
    r.solidify = {3.5f, 2};
    records.append(r);
    r = base(N_MODHAIR);
    r.hair.radius = 4.0f;
    r.hair.ratio = 0.25f;
    r.hair.lengthFlag = true;
    r.hair.cap = true;
    r.hair.section = 2;
    r.hair.level = 3;
    r.hair.profile = {{0.0f, 1.0f}, {0.5f, 0.5f}, {1.0f, 0.0f}};
    r.hair.start = 0.5f;
    r.hair.rotate = 15.0f;
    r.hair.sameUV = 1;
    records.append(r);
    r = base(N_MODANCHOR);
    r.anchor.mode = 1;
    r.anchor.flag = true;
    KZAnchorMeshRecord anchorMesh;
    anchorMesh.bone = 300;
    anchorMesh.prefix = samplePrefix(QStringLiteral("anchor mesh"));
    anchorMesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    KZAnchorFaceRecord triangle;
    triangle.count = 3;
    triangle.vertices[0] = 0;
    triangle.vertices[1] = 1;
    triangle.vertices[2] = 2;
    anchorMesh.faces = {triangle};
    r.anchor.meshes = {anchorMesh};
    records.append(r);
    const quint32 primitives[] = {N_SPHERE, N_CUBE, N_CYLINDER, N_TORUS, N_PLANE};
    for (quint32 type : primitives) {
        r = base(type);
        r.primitive.shader = 1;
        // The sphere gets one length, the cube three, the others two; all but the cube get counts
        // 5 and 7. A value put in a slot that the type's layout does not store would not come back
        // from the stream.
        r.primitive.lengths[0] = 30.0f;
        r.primitive.lengths[1] = type == N_SPHERE ? 0.0f : 12.0f;
        r.primitive.lengths[2] = type == N_CUBE ? 8.0f : 0.0f;
        r.primitive.counts[0] = type == N_CUBE ? 0 : 5;
        r.primitive.counts[1] = type == N_CUBE ? 0 : 7;
        records.append(r);
    }
    r = base(N_PTEXT);
    r.primitive.shader = 2;
    r.primitive.text = QStringLiteral("Hi");
    r.primitive.fontFamily = QStringLiteral("Sans");
    r.primitive.bold = true;
    r.primitive.italic = true;
    r.primitive.pixelSize = 24;
    r.primitive.lengths[0] = 2.5f;
    r.primitive.alignment = 4;
    records.append(r);
    r = base(N_BONECONTAINER);
    // The parent comes first. The second bone names 1300, the item id of bone 300, and so gets 300
    // as its parent bone.
    r.bones = {sampleBone(300, 0), sampleBone(301, 1300)};
    r.animation.id = 400;
    KZBoneTrackRecord track;
    // Must equal the name that sampleBone builds for id 300, since the track refers to the bone by
    // name and by id.
    track.boneName = QStringLiteral("bone300");
    track.bone = 300;
    for (quint32 frame : {0u, 10u}) {
        KZBoneKeyRecord key;
        key.boneName = track.boneName;
        key.frame = frame;
        key.translation = {1.0f, 2.0f, 3.0f};
        key.translationKept = {1.0f, 2.0f, float(frame)};
        key.rotation[0] = 0.5f;
        key.rotation[3] = 0.5f;
        // The largest value is 63 * 3 + 10 = 199, so the cast to a byte loses nothing, and the
        // frame makes the two keys differ.
        for (int i = 0; i < 64; ++i)
            key.interpolation[i] = quint8(i * 3 + frame);
        // A group whose little-endian image is a signalling NaN must come back bit for bit.
        key.interpolation[0] = 0x01;
        // The four bytes read as 0x7f800001. Passing them through a float can set the quiet bit,
        // which would turn the 0x80 into 0xc0.
        key.interpolation[1] = 0x00;
        key.interpolation[2] = 0x80;
        key.interpolation[3] = 0x7f;
        track.keys.append(key);
    }
    r.animation.tracks = {track};
    records.append(r);
    return records;
}

// Renumbers every stored id of the records (node, item, bone, morph, rigid body, joint, track and
// the references to them) in order of first appearance, so that records captured from two copies
// of a scene compare equal.
class IdRenumbering
{
public:
    // All kinds of id share one table, so a reference gets the same number as the thing it names,
    // whichever is met first. For example 300, 1300, 300 become 1, 2, 1.
    void map(quint64 &id)
    {
        // Zero means no reference and stays zero; numbering starts at 1, so no real id can turn
        // into it.
        if (!id)
            return;
        auto found = m_ids.constFind(id);
        if (found == m_ids.constEnd())
            found = m_ids.insert(id, quint64(m_ids.size() + 1));
        id = found.value();
    }
    // The type of the tag is not looked at: an id field that a kind leaves at 0 passes through
    // unchanged.
    void tags(QVector<KZTagRecord> &tags)
    {
        for (KZTagRecord &t : tags) {
            for (KZMorphTargetRecord &m : t.morphs)
                map(m.id);
            for (KZBoneWeightEntryRecord &e : t.boneWeight.entries)
                map(e.bone);
            map(t.rigidBody.id);
            map(t.joint.id);
            map(t.joint.connectionA);
            map(t.joint.connectionB);
            map(t.constraint.target);
        }
    }
    // Pass each record through once. A second pass would take the new small numbers for ids and
    // number them again.
    void node(KZNodeRecord &n)
    {
        map(n.id);
        map(n.itemId);
        map(n.parentItemId);
        tags(n.tags);
        for (KZBoneRecord &b : n.bones) {
            map(b.id);
            map(b.itemId);
            map(b.parentItemId);
            map(b.parentBone);
            tags(b.tags);
        }
        map(n.animation.id);
        for (KZBoneTrackRecord &t : n.animation.tracks)
            map(t.bone);
        for (KZAnchorMeshRecord &m : n.anchor.meshes)
            map(m.bone);
    }
    // Every id of a whole file's record: materials, tiles, nodes, display frames, current items.
    void document(KZDocumentRecord &d)
    {
        for (KZTextureEntryRecord &t : d.textures)
            map(t.id);
        for (quint64 &id : d.textureTiles.tiles)
            map(id);
        for (KZShaderEntryRecord &s : d.shaders)
            map(s.id);
        for (quint64 &id : d.shaderTiles.tiles)
            map(id);
        for (KZNodeRecord &n : d.nodes)
            node(n);
        for (KZDisplayFrameRecord &f : d.displayFrames) {
            map(f.id);
            for (KZDisplayItemRecord &item : f.items)
                map(item.id);
        }
        // These come after the entries they name, so each takes a number already given; one that
        // names nothing in the record gets a new number and still shows up in a comparison.
        map(d.currentNode);
        map(d.currentShader);
        map(d.currentTexture);
        map(d.currentBone);
        map(d.currentBoneContainer);
    }

private:
    // Kept between calls, so that an id used in several nodes gets one number. Each copy being
    // compared needs a new instance.
    QHash<quint64, quint64> m_ids;
};

} // namespace kzio
