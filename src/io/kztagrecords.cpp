/*
 * Converts tag records to and from the binary stream of a document, for several format versions.
 * writeTags and parseTags handle the whole list and call writeTag and parseTag, which handle the
 * type code and name and then pick a payload routine by type. Payloads carry no length of their
 * own, so each write routine and its parse partner must agree field by field, or everything after
 * them is misread. The parsers return false at the first bad field and leave the record partly
 * filled, so a caller must drop it then.
 */
#include "io/kztagrecords.h"

#include "io/kzrecordreader.h"
#include "io/kzrecordwriter.h"
#include "scene/kznodetype.h"

#include <QDataStream>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace kzrecord {

namespace {

// Writes the element count, then the elements. parseIndexList reads this back for 4-byte values
// and parseKeyList for 8-byte ones, so the element type decides which of them fits.
template<typename T>
void writeList(QDataStream &out, const QVector<T> &list)
{
    out << qint32(list.size());
    for (const T &value : list)
        out << value;
}

// The 4 given to readCount is the size of one element in bytes. The count has to pass there before
// the list is resized to it.
bool parseIndexList(KZRecordReader &in, QVector<qint32> &list, const char *field)
{
    qint32 count = 0;
    if (!in.readCount(count, 4, field))
        return false;
    list.resize(count);
    for (qint32 &value : list)
        if (!in.readI32(value, field))
            return false;
    return true;
}

bool parseKeyList(KZRecordReader &in, QVector<quint64> &list, const char *field)
{
    qint32 count = 0;
    if (!in.readCount(count, 8, field))
        return false;
    list.resize(count);
    for (quint64 &value : list)
        if (!in.readU64(value, field))
            return false;
    return true;
}

// Despite its name it returns true for a usable index, 0 included, and reports a failure for a
// negative one, so callers chain it with the reads. Only the sign is tested: an index beyond the
// end of the mesh passes here.
bool negativeIndex(KZRecordReader &in, qint32 index, const char *field)
{
    return index < 0 ? in.fail(KZRecordReader::tr("%1 %2 is negative").arg(QLatin1String(field)).arg(index))
                     : true;
}

void writeSelection(QDataStream &out, const KZSelectionTagRecord &r)
{
    writeList(out, r.vertices);
    writeList(out, r.faces);
    writeList(out, r.edges);
    writeList(out, r.corners);
}

// Vertices and faces are 4-byte indices, edges and corners 8-byte keys. The order is that of
// writeSelection, and the && chain stops at the first list that fails.
bool parseSelection(KZRecordReader &in, KZSelectionTagRecord &r)
{
    return parseIndexList(in, r.vertices, "selected vertex count")
           && parseIndexList(in, r.faces, "selected face count")
           && parseKeyList(in, r.edges, "selected edge count")
           && parseKeyList(in, r.corners, "selected corner count");
}

// Each morph starts with its own type code, which parseMorphs checks, so a stream that has slipped
// out of step is likely to be caught at the next morph.
void writeMorphs(QDataStream &out, const QVector<KZMorphTargetRecord> &morphs)
{
    out << qint32(morphs.size());
    for (const KZMorphTargetRecord &m : morphs) {
        out << qint32(N_MORPH) << m.id << m.name << m.value << m.panel << qint32(m.offsets.size());
        for (const KZMorphOffsetRecord &o : m.offsets) {
            out << o.vertex << o.weight;
            writeVector(out, o.offset);
        }
    }
}

bool parseMorphs(KZRecordReader &in, QVector<KZMorphTargetRecord> &morphs)
{
    qint32 count = 0;
    // The least a morph can take: type code, id, name length, value, panel and offset count. With
    // 4-byte floats that is 4 + 8 + 4 + 4 + 4 + 4 = 28 bytes; an empty name and no offsets add
    // nothing.
    if (!in.readCount(count, 4 + 8 + 4 + in.floatSize() + 4 + 4, "morph count"))
        return false;
    morphs.clear();
    for (qint32 i = 0; i < count; ++i) {
        morphs.append(KZMorphTargetRecord());
        // This reference holds only until the next append, which may move the list's storage, so
        // it is taken anew in each round.
        KZMorphTargetRecord &m = morphs.last();
        qint32 type = 0;
        if (!in.readI32(type, "morph type code"))
            return false;
        if (quint32(type) != N_MORPH)
            return in.fail(KZRecordReader::tr("morph type code %1 is not a morph's").arg(type));
        qint32 offsets = 0;
        // The last two sizes are a vertex index and four floats, the weight and the three parts of
        // the offset: 20 bytes with 4-byte floats.
        if (!in.readU64(m.id, "morph id") || !in.readString(m.name, "morph name")
            || !in.readF32(m.value, "morph value") || !in.readI32(m.panel, "morph panel")
            || !in.readCount(offsets, 4 + 4 * in.floatSize(), "morph offset count"))
            return false;
        m.offsets.resize(offsets);
        for (KZMorphOffsetRecord &o : m.offsets) {
            if (!in.readI32(o.vertex, "morph offset vertex") || !negativeIndex(in, o.vertex, "morph offset vertex")
                || !in.readF32(o.weight, "morph offset weight") || !in.readVector(o.offset, "morph offset"))
                return false;
        }
    }
    return true;
}

// Four corners are written for each face, with no corner count, so the reader must take four as
// well.
void writeNormal(QDataStream &out, const KZNormalTagRecord &r)
{
    writeList(out, r.creasePairs);
    out << qint32(r.faces.size());
    for (const KZNormalFaceRecord &f : r.faces) {
        out << f.face;
        for (int c = 0; c < 4; ++c) {
            out << f.flags[c];
            writeQuaternion(out, f.rotation[c]);
        }
    }
}

bool parseNormal(KZRecordReader &in, KZNormalTagRecord &r)
{
    if (!parseIndexList(in, r.creasePairs, "crease index count"))
        return false;
    // The crease list is flat, two vertex indices to a pair: three pairs are stored as a count of
    // 6. An odd count would leave an index without its partner, so the record is refused.
    if (r.creasePairs.size() % 2 != 0)
        return in.fail(KZRecordReader::tr("crease index count %1 is odd").arg(r.creasePairs.size()));
    for (qint32 index : r.creasePairs)
        if (!negativeIndex(in, index, "crease vertex"))
            return false;
    qint32 count = 0;
    // One face takes its index and four corners of a flag byte and a quaternion. With 4-byte
    // floats that is 4 + 4 * (1 + 16) = 72 bytes.
    if (!in.readCount(count, 4 + 4 * (1 + 4 * in.floatSize()), "normal face count"))
        return false;
    r.faces.resize(count);
    for (KZNormalFaceRecord &f : r.faces) {
        if (!in.readI32(f.face, "normal face index"))
            return false;
        for (int c = 0; c < 4; ++c)
            if (!in.readU8(f.flags[c], "normal corner flags")
                || !in.readQuaternion(f.rotation[c], "normal corner rotation"))
                return false;
    }
    return true;
}

void writeBoneWeight(QDataStream &out, const KZBoneWeightTagRecord &r)
{
    // Entries that agree in bone, vertex and weight are written once.
    QVector<const KZBoneWeightEntryRecord *> unique;
    // The key is the bone and a 64-bit number with the vertex in the upper half and the weight's
    // bits in the lower. Vertex 5 with weight 1.0 gives 0x000000053F800000. Weights are thus
    // compared bit for bit: 0.5 and 0.25 for the same bone and vertex are both kept, and so are
    // 0.0 and -0.0.
    QSet<QPair<quint64, quint64>> seen;
    for (const KZBoneWeightEntryRecord &e : r.entries) {
        quint32 bits;
        std::memcpy(&bits, &e.weight, 4);
        if (!seen.contains({e.bone, (quint64(quint32(e.vertex)) << 32) | bits})) {
            seen.insert({e.bone, (quint64(quint32(e.vertex)) << 32) | bits});
            unique.append(&e);
        }
    }
    // The count must be that of the list without repeats, not of r.entries, or the reader would
    // run on into the SDEF fields. The first of equal entries is kept, in the original order.
    out << qint32(unique.size());
    for (const KZBoneWeightEntryRecord *e : unique)
        out << e->bone << e->vertex << e->weight;
    writeList(out, r.sdefVertices);
    out << r.sdefMethod << r.sdefFlag << r.sdefBlend;
}

bool parseBoneWeight(KZRecordReader &in, KZBoneWeightTagRecord &r)
{
    qint32 count = 0;
    if (!in.readCount(count, 8 + 4 + in.floatSize(), "bone weight count"))
        return false;
    r.entries.resize(count);
    for (KZBoneWeightEntryRecord &e : r.entries)
        if (!in.readU64(e.bone, "bone weight bone") || !in.readI32(e.vertex, "bone weight vertex")
            || !negativeIndex(in, e.vertex, "bone weight vertex") || !in.readF32(e.weight, "bone weight"))
            return false;
    return parseIndexList(in, r.sdefVertices, "SDEF vertex count") && in.readI32(r.sdefMethod, "SDEF method")
           && in.readI32(r.sdefFlag, "SDEF flag") && in.readF32(r.sdefBlend, "SDEF blend");
}

// Before version 4.0 the size is stored at a quarter of its value, which parseRigidBody multiplies
// by 4 again: a size of 8 is written as 2 and read back as 8. The other fields, scale and position
// among them, are the same in every version.
void writeRigidBody(QDataStream &out, const KZRigidBodyTagRecord &r, float version)
{
    out << r.id << r.index << r.shape;
    writeVector(out, version < 4.0f ? r.size * 0.25f : r.size);
    out << r.linearDamping << r.angularDamping << r.restitution << r.friction << r.mass << r.rigidType
        << r.group << r.mask;
    writeVector(out, r.scale);
    writeQuaternion(out, r.rotation);
    writeVector(out, r.position);
}

bool parseRigidBody(KZRecordReader &in, KZRigidBodyTagRecord &r)
{
    if (!in.readU64(r.id, "rigid body id") || !in.readI32(r.index, "rigid body index")
        || !in.readI32(r.shape, "rigid body shape") || !in.readVector(r.size, "rigid body size")
        || !in.readF32(r.linearDamping, "linear damping") || !in.readF32(r.angularDamping, "angular damping")
        || !in.readF32(r.restitution, "restitution") || !in.readF32(r.friction, "friction")
        || !in.readF32(r.mass, "mass") || !in.readU8(r.rigidType, "rigid type")
        || !in.readU32(r.group, "collision group") || !in.readU32(r.mask, "collision mask")
        || !in.readVector(r.scale, "rigid body scale") || !in.readQuaternion(r.rotation, "rigid body rotation")
        || !in.readVector(r.position, "rigid body position"))
        return false;
    // Scaled only after all reads have succeeded, so the record holds the size in current units
    // whatever version it came from.
    if (!in.from(4.0f))
        r.size = r.size * 4.0f;
    return true;
}

// No count is written for the values: both sides walk r.values of the record, so changing its
// length changes the format.
void writeJoint(QDataStream &out, const KZJointTagRecord &r)
{
    out << r.id << r.connectionA << r.connectionB;
    for (float value : r.values)
        out << value;
}

bool parseJoint(KZRecordReader &in, KZJointTagRecord &r)
{
    if (!in.readU64(r.id, "joint id") || !in.readU64(r.connectionA, "joint connection A")
        || !in.readU64(r.connectionB, "joint connection B"))
        return false;
    for (float &value : r.values)
        if (!in.readF32(value, "joint value"))
            return false;
    return true;
}

void writeConstraint(QDataStream &out, const KZConstraintTagRecord &r)
{
    out << r.type << r.target << r.value << r.ikHierarchy << r.reserved << r.ikLoops;
}

// The reserved float is kept in the record and written back by writeConstraint, so it survives
// loading and saving.
bool parseConstraint(KZRecordReader &in, KZConstraintTagRecord &r)
{
    return in.readI32(r.type, "constraint type") && in.readU64(r.target, "constraint target")
           && in.readF32(r.value, "constraint value") && in.readI32(r.ikHierarchy, "IK hierarchy")
           && in.readF32(r.reserved, "constraint reserved") && in.readI32(r.ikLoops, "IK loop count");
}

// Names the kinds that writeTags skips below version 4.0 and that parseTag reads as text there.
// Both sides ask this one function, so they cannot drift apart.
bool leftOutOfVersion1(quint32 type)
{
    return type == N_TAGNORMAL || type == N_TAGGROUP;
}

} // namespace

// Writes whatever tag it is given; leaving out kinds that an older version cannot hold is up to
// writeTags. A new kind with a payload needs a case here and in parseTag, because nothing in the
// stream tells a reader how much to skip.
void writeTag(QDataStream &out, const KZTagRecord &tag, float version)
{
    out << qint32(tag.type) << tag.name;
    switch (tag.type) {
    case N_TAGSEL: writeSelection(out, tag.selection); break;
    case N_TAGTEXT: out << tag.text; break;
    case N_TAGMORPH: writeMorphs(out, tag.morphs); break;
    case N_TAGNORMAL: writeNormal(out, tag.normal); break;
    case N_TAGBONEWEIGHT: writeBoneWeight(out, tag.boneWeight); break;
    case N_TAGRIGID: writeRigidBody(out, tag.rigidBody, version); break;
    case N_TAGJOINT: writeJoint(out, tag.joint); break;
    case N_TAGCONST: writeConstraint(out, tag.constraint); break;
    case N_TAGGROUP: out << tag.group << qint32(0) << qint32(0) << qint32(0); break;
    default: break;  // float value and unknown kinds: nothing after the name
    }
}

bool parseTag(KZRecordReader &in, KZTagRecord &tag)
{
    qint32 type = 0;
    if (!in.readI32(type, "tag type code") || !in.readString(tag.name, "tag name"))
        return false;
    // The type changes in the record itself, so such a tag stays a text tag from then on and is
    // written as one at the next save.
    tag.type = quint32(type);
    // Files older than 4.0 stored normal and group tags with a text payload.
    if (leftOutOfVersion1(tag.type) && !in.from(4.0f))
        tag.type = N_TAGTEXT;
    switch (tag.type) {
    case N_TAGSEL: return parseSelection(in, tag.selection);
    case N_TAGTEXT: return in.readString(tag.text, "tag text");
    case N_TAGMORPH: return parseMorphs(in, tag.morphs);
    case N_TAGNORMAL: return parseNormal(in, tag.normal);
    case N_TAGBONEWEIGHT: return parseBoneWeight(in, tag.boneWeight);
    case N_TAGRIGID: return parseRigidBody(in, tag.rigidBody);
    case N_TAGJOINT: return parseJoint(in, tag.joint);
    case N_TAGCONST: return parseConstraint(in, tag.constraint);
    case N_TAGGROUP: {
        // Three reserved integers follow the group value. They are read to move past them and then
        // dropped; writeTag puts zeros there.
        qint32 reserved = 0;
        return in.readI32(tag.group, "group value") && in.readI32(reserved, "group reserved")
               && in.readI32(reserved, "group reserved") && in.readI32(reserved, "group reserved");
    }
    default: return true;
    }
}

// Below version 1.6 nothing is written, not even a count of 0, and parseTags expects exactly that.
void writeTags(QDataStream &out, const QVector<KZTagRecord> &tags, float version)
{
    if (version < 1.6f)
        return;
    // The count and the loop share this test, so the number announced matches the tags that
    // follow. A selection, a normal and a text tag written at version 3.0 give a count of 2.
    auto written = [version](const KZTagRecord &tag) { return version >= 4.0f || !leftOutOfVersion1(tag.type); };
    out << qint32(std::count_if(tags.begin(), tags.end(), written));
    for (const KZTagRecord &tag : tags)
        if (written(tag))
            writeTag(out, tag, version);
}

// The list is emptied first, so a file older than 1.6 yields no tags and still succeeds. After a
// failure the list ends with the tag that could not be read in full.
bool parseTags(KZRecordReader &in, QVector<KZTagRecord> &tags)
{
    tags.clear();
    if (!in.from(1.6f))
        return true;
    qint32 count = 0;
    // Each tag holds at least its type code and its name's length.
    if (!in.readCount(count, 8, "tag count"))
        return false;
    // Appended one by one: a tag record is much larger than the bytes that announce it.
    for (qint32 i = 0; i < count; ++i) {
        tags.append(KZTagRecord());
        if (!parseTag(in, tags.last()))
            return false;
    }
    return true;
}

} // namespace kzrecord
