/*
 * Turns the bytes of a PMX model file into a KZPmxModel and back. readModel runs the Parser's
 * section methods in file order. The header comes first, because its text encoding and index
 * widths decide how the later records are laid out. KZPmxReader remembers a failed read and yields
 * zeros from then on, so the parser can read a whole record and test for failure once afterwards.
 * writeModel emits the sections from header to joints through KZPmxWriter in the same layout, so a
 * change to how a section is read needs the matching change where it is written.
 */
#include "io/pmx/kzpmxformat.h"

#include <QCoreApplication>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

namespace kzpmxformat {

// Looks the text up under the context "KZImportPMX", so translations of the messages below have to
// be filed under that name, not under this namespace.
QString tr(const char *text)
{
    return QCoreApplication::translate("KZImportPMX", text);
}

// The fewest bytes one vertex can take with these header values (a BDEF1 deform).
qint64 smallestVertex(const KZPmxHeader &h)
{
    // The terms are position, normal, UV, 16 bytes per additional UV vector, the deform type byte,
    // one bone index and the edge scale. With no additional UVs and one-byte bone indices that
    // makes 12 + 12 + 8 + 0 + 1 + 1 + 4 = 38 bytes.
    return 12 + 12 + 8 + 16 * qint64(h.additionalUvs) + 1 + h.widths[kzpmx::BoneIndex] + 4;
}

// Indexed by Parser::section, so the order here has to match the numbers the section methods
// assign: vertices() sets 1, softBodies() sets 10.
const char *const sectionNames[] = {"header", "vertices", "faces",          "textures",     "materials",  "bones",
                                    "morphs", "display frames", "rigid bodies", "joints", "soft bodies"};

// Holds the state of one parse: the reader's position, the model being filled and the first reason
// for refusal. readModel initialises it as an aggregate, so the order of the four fields matters.
// The section methods return false to stop the parse, apart from softBodies(), which cannot refuse
// a file.
struct Parser
{
    KZPmxReader in;
    // A reference to the caller's model, so whatever was read before a failure stays in it.
    KZPmxModel &model;
    QString reason;
    // Set at the start of the methods after header(); the messages of intact() and count() take
    // the section's name from it.
    int section = 0;

    // Meaningful once header() has read and checked the widths; kind is one of the kzpmx index
    // constants.
    int width(int kind) const { return model.header.widths[kind]; }

    // Returns false in every case, so a caller can report and leave with a single return
    // statement.
    bool fail(const QString &text)
    {
        // The first reason wins, so a later message cannot hide the original cause.
        if (reason.isEmpty())
            reason = text;
        return false;
    }
    // The section's state after a record: a read past the end refuses the file.
    bool intact()
    {
        // The reader's failure is sticky, so one test after a group of reads covers them all.
        if (in.ok())
            return true;
        return fail(tr("the file ends inside the %1 section").arg(QLatin1String(sectionNames[section])));
    }
    // A count of records each at least smallest bytes long.
    bool count(qint32 &n, qint64 smallest, const char *what)
    {
        // Reads the count and bounds it before the caller reserves or resizes anything by it, so a
        // tiny file cannot ask for a huge allocation.
        n = in.i32();
        // Has to come before the tests on n: a failed read yields 0, which would otherwise pass as
        // an empty list.
        if (!intact())
            return false;
        if (n < 0)
            return fail(tr("the %1 section announces a negative number of %2").arg(QLatin1String(sectionNames[section]),
                                                                                QLatin1String(what)));
        // Dividing the bytes left avoids a product that might overflow. With 100 bytes left and
        // records of at least 38 bytes, 100 / 38 = 2, so a count of 3 is refused. The records may
        // still turn out longer than the minimum, which is why the callers go on checking as they
        // read.
        if (smallest > 0 && qint64(n) > in.left() / smallest)
            return fail(tr("the %1 section announces %2 %3, more than the file can hold")
                            .arg(QLatin1String(sectionNames[section]))
                            .arg(n)
                            .arg(QLatin1String(what)));
        return true;
    }

    // Reads the fixed fields first, checks them, and only then reads the four texts, whose
    // decoding depends on the encoding byte.
    bool header()
    {
        KZPmxHeader &h = model.header;
        // Signature 4, version 4, the count of globals 1 and the eight globals 8 make 17 bytes, so
        // the reads up to the index widths cannot run out.
        if (in.left() < 17)
            return fail(tr("the file is shorter than a PMX header"));
        char signature[4];
        for (char &c : signature)
            c = char(in.u8());
        h.signature = QByteArray(signature, 4);
        if (h.signature != QByteArray("PMX "))
            return fail(tr("it is not a PMX file (no \"PMX \" signature)"));
        h.version = in.f32();
        // Exact comparison works here because the file stores a 32-bit float, and 2.1f is the same
        // nearest 32-bit value to 2.1.
        if (h.version != 2.0f && h.version != 2.1f)
            return fail(tr("PMX version %1 is not supported (2.0 and 2.1 are)").arg(double(h.version)));
        in.u8();  // the number of globals; always eight are read
        h.encoding = in.u8();
        h.additionalUvs = in.u8();
        for (quint8 &w : h.widths)
            w = in.u8();
        if (h.encoding > 1)
            return fail(tr("text encoding %1 is not supported").arg(h.encoding));
        if (h.additionalUvs > 4)
            return fail(tr("%1 additional UV vectors per vertex are not supported").arg(h.additionalUvs));
        // Checked here once, so the section methods can use the widths in size sums and index
        // reads without testing them again.
        for (quint8 w : h.widths) {
            if (!kzpmx::isIndexWidth(w))
                return fail(tr("index width %1 is not supported").arg(w));
        }
        // Must precede the first readText(), which picks UTF-8 or UTF-16 by this value.
        in.setEncoding(h.encoding);
        h.name = in.readText();
        h.nameEnglish = in.readText();
        h.comment = in.readText();
        h.commentEnglish = in.readText();
        return intact();
    }

    // Vertex records vary in length with their deform type, so they are read one at a time and
    // each is checked before it is added to the mesh.
    bool vertices()
    {
        section = 1;
        const KZPmxHeader &h = model.header;
        qint32 n = 0;
        if (!count(n, smallestVertex(h), "vertices"))
            return false;
        const int bw = width(kzpmx::BoneIndex);
        model.mesh.reserve(n, 0);
        // Shared by the whole loop, which is why bones and weights are reset for each vertex: a
        // one-bone vertex after a four-bone one would otherwise keep three stale entries.
        KZPmxVertex v;
        for (qint32 i = 0; i < n; ++i) {
            v.position = in.vec3();
            v.normal = in.vec3();
            v.uv = in.vec2();
            // Additional UVs are not kept in the model; writeModel puts zeros in their place.
            in.skip(16 * qint64(h.additionalUvs));
            v.deformType = in.u8();
            for (int k = 0; k < 4; ++k) {
                v.bones[k] = -1;
                v.weights[k] = 0.0f;
            }
            // The deform type decides how many bytes follow. If the file ended before it, the type
            // reads as 0, so the loop reaches intact() and reports the truncation instead of an
            // unsupported type.
            switch (v.deformType) {
            case 0:
                v.bones[0] = in.readIndex(bw);
                v.weights[0] = 1.0f;
                break;
            case 1:
            case 3:
                v.bones[0] = in.readIndex(bw);
                v.bones[1] = in.readIndex(bw);
                v.weights[0] = in.f32();
                // The file stores one weight for a two-bone deform and the second is its
                // complement: 0.75 gives 0.75 and 0.25.
                v.weights[1] = 1.0f - v.weights[0];
                // Type 3 has the two-bone layout plus three vectors of 12 bytes, which are passed
                // over and not stored.
                if (v.deformType == 3)
                    in.skip(36);  // C, R0, R1
                break;
            case 2:
                for (qint32 &bone : v.bones)
                    bone = in.readIndex(bw);
                // The four weights are kept as stored; they are not scaled to add up to 1.
                in.floats(v.weights, 4);
                break;
            default:
                // An unknown type leaves the record's length unknown, so the vertices after it
                // could not be located.
                return fail(tr("vertex %1 has deform type %2, which is not supported").arg(i).arg(v.deformType));
            }
            in.f32();  // edge scale
            if (!intact())
                return false;
            model.mesh.appendVertex(v);
        }
        return true;
    }

    // Reads the corner list straight into model.triangles, three entries per triangle, without
    // adding faces to model.mesh.
    bool faces()
    {
        section = 2;
        const int vw = width(kzpmx::VertexIndex);
        qint32 n = 0;
        if (!count(n, vw, "face indices"))
            return false;
        // The count was checked against the bytes left, so the list is read in one go.
        const qint32 triangles = n / 3;
        QVector<qint32> &corners = model.triangles;
        corners.resize(triangles * 3);
        in.vertexIndices(corners.data(), qint64(triangles) * 3, vw);
        // Swapping the second and third corner reverses the winding: 0, 1, 2 becomes 0, 2, 1.
        // writeModel swaps them again, so a file read and written back keeps its order.
        for (qint32 *t = corners.data(), *end = t + corners.size(); t != end; t += 3)
            std::swap(t[1], t[2]);
        // Passes over indices that do not complete a triangle, so the next section starts in the
        // right place. A count of 7 gives 2 triangles and 1 skipped index.
        in.skip(qint64(n % 3) * vw);
        return intact();
    }

    bool textures()
    {
        section = 3;
        qint32 n = 0;
        // Four bytes is the length prefix of an empty text, the shortest entry possible.
        if (!count(n, 4, "textures"))
            return false;
        for (qint32 i = 0; i < n; ++i) {
            model.textures << in.readText();
            if (!intact())
                return false;
        }
        return true;
    }

    // Materials hold their texture references as indices into the list textures() filled, with -1
    // for none.
    bool materials()
    {
        section = 4;
        const int tw = width(kzpmx::TextureIndex);
        qint32 n = 0;
        // The terms follow the reads below, with each text counted as its bare 4-byte length. The
        // toon counts as one byte, the smaller of its two possible forms.
        if (!count(n, 4 + 4 + 16 + 12 + 4 + 12 + 1 + 16 + 4 + 2 * tw + 1 + 1 + 1 + 4 + 4, "materials"))
            return false;
        model.materials.reserve(n);
        for (qint32 i = 0; i < n; ++i) {
            KZPmxMaterial m;
            m.name = in.readText();
            m.nameEnglish = in.readText();
            in.floats(m.diffuse, 4);
            in.floats(m.specular, 3);
            m.specularPower = in.f32();
            in.floats(m.ambient, 3);
            m.flags = in.u8();
            in.floats(m.edgeColor, 4);
            m.edgeSize = in.f32();
            m.texture = in.readIndex(tw);
            m.sphereTexture = in.readIndex(tw);
            m.sphereMode = in.u8();
            m.toonShared = in.u8();
            // The toon's size depends on the byte before it: 0 means a texture index of the
            // header's width, any other value a single byte. Reading the wrong form would shift
            // the rest of the file.
            m.toon = m.toonShared == 0 ? in.readIndex(tw) : qint32(in.u8());
            m.memo = in.readText();
            m.indexCount = in.i32();
            if (!intact())
                return false;
            if (m.indexCount < 0)
                return fail(tr("material %1 announces a negative number of face indices").arg(i));
            model.materials << m;
        }
        return true;
    }

    // After the fixed part, the flags announce which optional blocks follow. Their order is fixed
    // by the format and writeBone() repeats it; fields of an absent block keep the values
    // KZPmxBone starts with.
    bool bones()
    {
        section = 5;
        const int bw = width(kzpmx::BoneIndex);
        qint32 n = 0;
        // Counts the fixed part and the shorter tail form, a bone index or a 12-byte offset. The
        // optional blocks add nothing to the minimum.
        if (!count(n, 4 + 4 + 12 + bw + 4 + 2 + qMin(bw, 12), "bones"))
            return false;
        model.bones.reserve(n);
        for (qint32 i = 0; i < n; ++i) {
            KZPmxBone b;
            b.name = in.readText();
            b.nameEnglish = in.readText();
            b.position = in.vec3();
            b.parent = in.readIndex(bw);
            b.layer = in.i32();
            b.flags = in.u16();
            if (b.flags & KZPmxBone::TailIsBone)
                b.tailBone = in.readIndex(bw);
            else
                b.tailOffset = in.vec3();
            // The two grant flags share one block, so it is read once even when both are set.
            if (b.flags & (KZPmxBone::GrantRotation | KZPmxBone::GrantTranslation)) {
                b.grantParent = in.readIndex(bw);
                b.grantRate = in.f32();
            }
            if (b.flags & KZPmxBone::FixedAxis)
                b.fixedAxis = in.vec3();
            if (b.flags & KZPmxBone::LocalAxes) {
                b.localX = in.vec3();
                b.localZ = in.vec3();
            }
            if (b.flags & KZPmxBone::ExternalParent)
                b.externalKey = in.i32();
            if (b.flags & KZPmxBone::IK) {
                b.ikTarget = in.readIndex(bw);
                b.ikLoopCount = in.i32();
                b.ikAngle = in.f32();
                qint32 links = 0;
                // A link takes at least its bone index and the limit byte; the 24 bytes of limits
                // are present only when that byte is 1.
                if (!count(links, bw + 1, "IK links"))
                    return false;
                b.ikLinks.reserve(links);
                for (qint32 k = 0; k < links; ++k) {
                    KZPmxIkLink link;
                    link.bone = in.readIndex(bw);
                    // Values other than 1 count as no limit, and no limit numbers are read for
                    // them.
                    link.limited = in.u8() == 1;
                    if (link.limited) {
                        link.limit.lowerX = in.f32();
                        link.limit.lowerY = in.f32();
                        link.limit.lowerZ = in.f32();
                        link.limit.upperX = in.f32();
                        link.limit.upperY = in.f32();
                        link.limit.upperZ = in.f32();
                    }
                    if (!intact())
                        return false;
                    b.ikLinks << link;
                }
            }
            if (!intact())
                return false;
            model.bones << b;
        }
        return true;
    }

    // Exact size in bytes of one morph offset, which lets count() prove that the whole list fits.
    // It has to agree with KZPmxMorph::stride(): a vertex offset is its index plus 3 floats, 12
    // bytes. For a material the first of the 29 values is a single byte in the file, hence 1 + 28
    // * 4.
    qint64 offsetSize(int kind) const
    {
        switch (kind) {
        case KZPmxMorph::Group:
            return width(kzpmx::MorphIndex) + 4;
        case KZPmxMorph::Vertex:
            return width(kzpmx::VertexIndex) + 12;
        case KZPmxMorph::Bone:
            return width(kzpmx::BoneIndex) + 28;
        case KZPmxMorph::Material:
            return width(kzpmx::MaterialIndex) + 1 + 28 * 4;
        default:
            return width(kzpmx::VertexIndex) + 16;
        }
    }

    // Stores a morph's offsets as two parallel arrays: indices has one entry per offset, values
    // has stride numbers per offset.
    bool morphs()
    {
        section = 6;
        qint32 n = 0;
        if (!count(n, 4 + 4 + 1 + 1 + 4, "morphs"))
            return false;
        model.morphs.reserve(n);
        for (qint32 i = 0; i < n; ++i) {
            KZPmxMorph m;
            m.name = in.readText();
            m.nameEnglish = in.readText();
            m.panel = in.u8();
            m.kind = in.u8();
            if (!intact())
                return false;
            // Material is the highest kind accepted. The kinds below it that have no case of their
            // own share the default layout, a vertex index and four floats.
            if (m.kind > KZPmxMorph::Material)
                return fail(tr("morph %1 is of kind %2, which is not supported").arg(i).arg(m.kind));
            qint32 offsets = 0;
            if (!count(offsets, offsetSize(m.kind), "morph offsets"))
                return false;
            const int stride = KZPmxMorph::stride(m.kind);
            m.indices.resize(offsets);
            m.values.resize(offsets * stride);
            float *values = m.values.data();
            // The values pointer moves in the loop header, so it also advances when the material
            // case uses continue.
            for (qint32 k = 0; k < offsets; ++k, values += stride) {
                switch (m.kind) {
                case KZPmxMorph::Group:
                    m.indices[k] = in.readIndex(width(kzpmx::MorphIndex));
                    break;
                case KZPmxMorph::Vertex:
                    m.indices[k] = in.readVertexIndex(width(kzpmx::VertexIndex));
                    break;
                case KZPmxMorph::Bone:
                    m.indices[k] = in.readIndex(width(kzpmx::BoneIndex));
                    break;
                case KZPmxMorph::Material:
                    m.indices[k] = in.readIndex(width(kzpmx::MaterialIndex));
                    // The leading byte is widened to a float so that it fits the same array; with
                    // the 28 floats behind it, it fills the stride of 29.
                    values[0] = float(in.u8());
                    in.floats(values + 1, 28);
                    // Jumps over the shared floats() call below, which would read another 29
                    // floats.
                    continue;
                default:
                    m.indices[k] = in.readVertexIndex(width(kzpmx::VertexIndex));
                    break;
                }
                in.floats(values, stride);
            }
            if (!intact())
                return false;
            model.morphs << m;
        }
        return true;
    }

    bool frames()
    {
        section = 7;
        qint32 n = 0;
        if (!count(n, 4 + 4 + 1 + 4, "display frames"))
            return false;
        // An element refers to a bone or a morph, so the bound uses the narrower index. With
        // widths 2 and 1, an element takes at least 1 + 1 = 2 bytes.
        const int smallest = qMin(width(kzpmx::BoneIndex), width(kzpmx::MorphIndex));
        model.frames.reserve(n);
        for (qint32 i = 0; i < n; ++i) {
            KZPmxFrame f;
            f.name = in.readText();
            f.nameEnglish = in.readText();
            f.special = in.u8();
            qint32 items = 0;
            if (!count(items, 1 + smallest, "frame elements"))
                return false;
            f.items.resize(items);
            for (KZPmxFrameItem &item : f.items) {
                item.type = in.u8();
                // The element's type selects the index width: 0 means a bone, any other value a
                // morph. The type therefore has to be read first.
                item.target = in.readIndex(width(item.type == 0 ? kzpmx::BoneIndex : kzpmx::MorphIndex));
            }
            if (!intact())
                return false;
            model.frames << f;
        }
        return true;
    }

    bool bodies()
    {
        section = 8;
        qint32 n = 0;
        // In this sum 36 stands for the three vectors (size, position, rotation) and 20 for the
        // five floats from mass to friction.
        if (!count(n, 4 + 4 + width(kzpmx::BoneIndex) + 1 + 2 + 1 + 36 + 20 + 1, "rigid bodies"))
            return false;
        model.bodies.reserve(n);
        for (qint32 i = 0; i < n; ++i) {
            KZPmxRigidBody b;
            b.name = in.readText();
            b.nameEnglish = in.readText();
            b.bone = in.readIndex(width(kzpmx::BoneIndex));
            b.group = in.u8();
            b.noCollisionMask = in.u16();
            b.shape = in.u8();
            b.size = in.vec3();
            b.position = in.vec3();
            b.rotation = in.vec3();
            b.mass = in.f32();
            b.linearDamping = in.f32();
            b.angularDamping = in.f32();
            b.restitution = in.f32();
            b.friction = in.f32();
            b.mode = in.u8();
            if (!intact())
                return false;
            model.bodies << b;
        }
        return true;
    }

    bool joints()
    {
        section = 9;
        qint32 n = 0;
        // The 8 * 12 covers the eight vectors, which are read in the same way whatever the joint's
        // type.
        if (!count(n, 4 + 4 + 1 + 2 * width(kzpmx::RigidIndex) + 8 * 12, "joints"))
            return false;
        model.joints.reserve(n);
        for (qint32 i = 0; i < n; ++i) {
            KZPmxJoint j;
            j.name = in.readText();
            j.nameEnglish = in.readText();
            j.type = in.u8();
            j.bodyA = in.readIndex(width(kzpmx::RigidIndex));
            j.bodyB = in.readIndex(width(kzpmx::RigidIndex));
            j.position = in.vec3();
            j.rotation = in.vec3();
            j.translationLower = in.vec3();
            j.translationUpper = in.vec3();
            j.rotationLower = in.vec3();
            j.rotationUpper = in.vec3();
            j.springTranslation = in.vec3();
            j.springRotation = in.vec3();
            if (!intact())
                return false;
            model.joints << j;
        }
        return true;
    }

    // PMX 2.1 only: the soft bodies' count, when the file holds one. A soft body takes at least its
    // two empty names, shape, material index, group, collision mask, flags, five numbers, 25
    // parameters and two empty lists.
    void softBodies()
    {
        // Runs after the other sections have succeeded and returns nothing, so a missing or
        // oversized soft body list does not refuse the model.
        section = 10;
        if (model.header.version != 2.1f || in.left() < 4)
            return;
        // Read as unsigned, so a count stored as a negative number becomes a very large one and
        // fails the fit test below.
        model.softBodyCount = quint32(in.i32());
        const qint64 smallest = 4 + 4 + 1 + width(kzpmx::MaterialIndex) + 1 + 2 + 1 + 5 * 4 + 25 * 4 + 4 + 4;
        // The bodies themselves are not parsed; this records whether the announced number could
        // fit. With one-byte material indices the minimum is 142 bytes, so 284 bytes left have
        // room for 2 bodies but not 3.
        model.softBodiesFit = qint64(model.softBodyCount) <= in.left() / smallest;
    }
};

} // namespace kzpmxformat

// --- Reader ------------------------------------------------------------------------------------

const uchar *KZPmxReader::take(qint64 bytes)
{
    // The reads that consume bytes pass through here, so this is the bounds check for them all. A
    // failure is permanent: the position jumps to the end and later calls return null too. The
    // pointer returned on success points into the caller's buffer, which must outlive its use.
    if (m_failed || bytes < 0 || bytes > left()) {
        m_failed = true;
        m_position = m_size;
        return nullptr;
    }
    const auto *at = reinterpret_cast<const uchar *>(m_data + m_position);
    m_position += bytes;
    return at;
}

// Yields 0 on failure, as do the wider reads below; a zero from the file looks the same, so
// callers have to consult ok().
quint8 KZPmxReader::u8()
{
    const uchar *at = take(1);
    return at ? *at : 0;
}

quint16 KZPmxReader::u16()
{
    const uchar *at = take(2);
    return at ? qFromLittleEndian<quint16>(at) : 0;
}

qint32 KZPmxReader::i32()
{
    const uchar *at = take(4);
    return at ? qFromLittleEndian<qint32>(at) : 0;
}

float KZPmxReader::f32()
{
    const uchar *at = take(4);
    if (!at)
        return 0.0f;
    // Fixes the byte order on the integer, then copies the bits, which avoids reading an integer
    // object through a float pointer.
    const quint32 bits = qFromLittleEndian<quint32>(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

zvm::Vector2 KZPmxReader::vec2()
{
    // Named locals fix the order of the reads. C++ does not specify the order in which constructor
    // arguments are evaluated, so f32() calls placed there could swap the components.
    const float x = f32();
    const float y = f32();
    return zvm::Vector2(x, y);
}

zvm::Vector3 KZPmxReader::vec3()
{
    const float x = f32();
    const float y = f32();
    const float z = f32();
    return zvm::Vector3(x, y, z);
}

void KZPmxReader::floats(float *out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = f32();
}

// Reads a whole index list with one bounds check instead of one per index. The caller provides
// room for count values at out.
void KZPmxReader::vertexIndices(qint32 *out, qint64 count, int width)
{
    const uchar *at = kzpmx::isIndexWidth(width) && count >= 0 ? take(count * width) : nullptr;
    // Zeros the output on failure, so the caller's freshly resized array holds defined values even
    // though the file is about to be refused.
    if (!at) {
        m_failed = true;
        std::fill(out, out + qMax<qint64>(0, count), 0);
        return;
    }
    // One- and two-byte indices are widened as unsigned, with no value reserved for "none", as in
    // readVertexIndex().
    switch (width) {
    case 1:
        for (qint64 i = 0; i < count; ++i)
            out[i] = qint32(at[i]);
        break;
    case 2:
        for (qint64 i = 0; i < count; ++i)
            out[i] = qint32(qFromLittleEndian<quint16>(at + 2 * i));
        break;
    default:
        for (qint64 i = 0; i < count; ++i)
            out[i] = qFromLittleEndian<qint32>(at + 4 * i);
        break;
    }
}

void KZPmxReader::skip(qint64 bytes)
{
    // The result can be ignored because a failure stays recorded in the reader.
    take(bytes);
}

// Reads a reference that may be absent. In one or two bytes, the value with all bits set means
// none and becomes -1; the others are unsigned, so 0xFE is 254. Four-byte values pass through as
// signed.
qint32 KZPmxReader::readIndex(int width)
{
    switch (width) {
    case 1: {
        const quint8 v = u8();
        return v == 0xFF ? -1 : qint32(v);
    }
    case 2: {
        const quint16 v = u16();
        return v == 0xFFFF ? -1 : qint32(v);
    }
    case 4:
        return i32();
    default:
        m_failed = true;
        return -1;
    }
}

// Unlike readIndex(), treats the highest value as an ordinary index: with one-byte indices 0xFF is
// vertex 255, not -1.
qint32 KZPmxReader::readVertexIndex(int width)
{
    switch (width) {
    case 1:
        return qint32(u8());
    case 2:
        return qint32(u16());
    case 4:
        return i32();
    default:
        m_failed = true;
        return -1;
    }
}

QString KZPmxReader::readText()
{
    // The length counts bytes, not characters. Zero and 0xFFFFFFFF (a stored -1) both give a null
    // string without marking the reader as failed.
    const quint32 length = quint32(i32());
    if (m_failed || length == 0xFFFFFFFFu || length == 0)
        return QString();
    const uchar *at = take(qint64(length));
    if (!at)
        return QString();
    if (m_encoding == 1)
        return QString::fromUtf8(reinterpret_cast<const char *>(at), int(length));
    // UTF-16 takes two bytes per unit. An odd last byte is consumed but dropped: a length of 7
    // gives 3 units.
    const int units = int(length / 2);
    // The string starts uninitialised, which is fine because the loop below fills each of its
    // units.
    QString text(units, Qt::Uninitialized);
    ushort *out = reinterpret_cast<ushort *>(text.data());
    for (int i = 0; i < units; ++i)
        out[i] = qFromLittleEndian<quint16>(at + 2 * i);
    return text;
}

// --- Writer ------------------------------------------------------------------------------------

void KZPmxWriter::u8(quint8 value)
{
    m_out.append(char(value));
}

void KZPmxWriter::u16(quint16 value)
{
    uchar bytes[2];
    qToLittleEndian(value, bytes);
    m_out.append(reinterpret_cast<const char *>(bytes), 2);
}

void KZPmxWriter::i32(qint32 value)
{
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    m_out.append(reinterpret_cast<const char *>(bytes), 4);
}

void KZPmxWriter::f32(float value)
{
    quint32 bits;
    // Copies the float's bits into an integer so that i32() takes care of the byte order; the
    // reverse of KZPmxReader::f32().
    std::memcpy(&bits, &value, sizeof bits);
    i32(qint32(bits));
}

void KZPmxWriter::vec2(const zvm::Vector2 &v)
{
    f32(v.x);
    f32(v.y);
}

void KZPmxWriter::vec3(const zvm::Vector3 &v)
{
    f32(v.x);
    f32(v.y);
    f32(v.z);
}

void KZPmxWriter::floats(const float *values, int count)
{
    for (int i = 0; i < count; ++i)
        f32(values[i]);
}

void KZPmxWriter::writeIndex(int width, qint32 value)
{
    kzPmxWriteIndex(*this, width, value);
}

// Narrowing keeps the low bits, so the caller must use a width that can hold the largest vertex
// index: 300 written in one byte would become 44.
void KZPmxWriter::writeVertexIndex(int width, qint32 value)
{
    switch (width) {
    case 1:
        u8(quint8(value));
        break;
    case 2:
        u16(quint16(value));
        break;
    default:
        i32(value);
        break;
    }
}

void KZPmxWriter::writeText(const QString &text)
{
    if (m_encoding == 1) {
        const QByteArray bytes = text.toUtf8();
        // The length is that of the encoded bytes, which for non-ASCII text is larger than the
        // number of characters.
        i32(bytes.size());
        m_out.append(bytes);
        return;
    }
    // Counts two bytes per UTF-16 unit, so a 3-unit text announces 6. A character outside the
    // basic plane is two units, and the loop writes both halves.
    i32(text.size() * 2);
    for (const QChar c : text)
        u16(c.unicode());
}

// --- Records -----------------------------------------------------------------------------------

int KZPmxMorph::stride(int kind)
{
    // Number of floats kept per offset in a morph's values. morphs() and writeMorph() both step
    // through the array by it, so a change here alters the stored layout as well as the file's.
    switch (kind) {
    case Group:
        return 1;
    case Vertex:
        return 3;
    case Bone:
        return 7;
    case Material:
        return 29;
    default:
        return 4;
    }
}

// Returns false at the first section that refuses the file and puts its reason in error, which may
// be null. Textures, materials and the later record lists are appended to without being cleared,
// so pass a fresh model.
bool kzpmx::readModel(const QByteArray &bytes, KZPmxModel &model, QString *error)
{
    kzpmxformat::Parser parser{KZPmxReader(bytes.constData(), bytes.size()), model, QString(), 0};
    // The && chain sets the order and stops at the first failure. The order is that of the file,
    // and each section starts where the one before it ended.
    const bool ok = parser.header() && parser.vertices() && parser.faces() && parser.textures() && parser.materials()
                    && parser.bones() && parser.morphs() && parser.frames() && parser.bodies() && parser.joints();
    if (ok)
        parser.softBodies();
    if (!ok && error)
        *error = parser.reason;
    return ok;
}

// Writes the model with the encoding and widths found in its header. They are not adjusted to the
// content, so the caller has to set widths that can hold the largest indices.
QByteArray kzpmx::writeModel(const KZPmxModel &model)
{
    QByteArray bytes;
    KZPmxWriter out(bytes);
    const KZPmxHeader &h = model.header;
    const auto width = [&h](int kind) { return int(h.widths[kind]); };
    // Goes into the same buffer the writer appends to. Cutting and padding keep the signature at
    // exactly four bytes, so the fields behind it stay in place: "PMX" becomes "PMX ".
    bytes.append(h.signature.left(4).leftJustified(4, ' '));
    out.f32(h.version);
    // The number of globals that follow: encoding, additional UV count and six index widths.
    out.u8(8);
    out.u8(h.encoding);
    out.u8(h.additionalUvs);
    for (quint8 w : h.widths)
        out.u8(w);
    out.setEncoding(h.encoding);
    out.writeText(h.name);
    out.writeText(h.nameEnglish);
    out.writeText(h.comment);
    out.writeText(h.commentEnglish);

    const KZPmxMeshData &mesh = model.mesh;
    out.i32(mesh.vertexCount());
    for (int i = 0; i < mesh.vertexCount(); ++i) {
        const KZPmxVertex &v = *mesh.vertexAt(i);
        out.vec3(v.position);
        out.vec3(v.normal);
        out.vec2(v.uv);
        // Four zero floats stand in for each additional UV vector that vertices() skipped, so the
        // record keeps the length the header promises: 2 vectors give 8 floats, 32 bytes.
        for (int k = 0; k < 4 * h.additionalUvs; ++k)
            out.f32(0.0f);
        out.u8(v.deformType);
        switch (v.deformType) {
        case 0:
            out.writeIndex(width(BoneIndex), v.bones[0]);
            break;
        case 2:
            for (qint32 bone : v.bones)
                out.writeIndex(width(BoneIndex), bone);
            out.floats(v.weights, 4);
            break;
        // The two-bone layout. Just the first weight is written, since the reader derives the
        // second from it.
        default:
            out.writeIndex(width(BoneIndex), v.bones[0]);
            out.writeIndex(width(BoneIndex), v.bones[1]);
            out.f32(v.weights[0]);
            if (v.deformType == 3) {
                // Nine zeros fill the 36 bytes of the three vectors that the model does not keep.
                for (int k = 0; k < 9; ++k)
                    out.f32(0.0f);
            }
            break;
        }
        // The edge scale is dropped on reading, so 1 is written for every vertex.
        out.f32(1.0f);  // edge scale
    }
    // Faces can come from two places, the mesh and the flat triangle list. The mesh's are written
    // first and the count covers both: 2 mesh faces and 5 listed triangles announce (2 + 5) * 3 =
    // 21 indices.
    const int listed = model.triangles.size() / 3;
    out.i32((mesh.faceCount() + listed) * 3);
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZPmxFace &face = *mesh.faceAt(f);
        out.writeVertexIndex(width(VertexIndex), face.vertices[0]);
        // Corner 2 goes before corner 1, undoing the swap made in faces(); the listed triangles
        // below get the same treatment.
        out.writeVertexIndex(width(VertexIndex), face.vertices[2]);
        out.writeVertexIndex(width(VertexIndex), face.vertices[1]);
    }
    for (int t = 0; t < listed; ++t) {
        const qint32 *corners = model.triangles.constData() + 3 * t;
        out.writeVertexIndex(width(VertexIndex), corners[0]);
        out.writeVertexIndex(width(VertexIndex), corners[2]);
        out.writeVertexIndex(width(VertexIndex), corners[1]);
    }
    out.i32(model.textures.size());
    for (const QString &texture : model.textures)
        out.writeText(texture);

    out.i32(model.materials.size());
    for (const KZPmxMaterial &m : model.materials) {
        out.writeText(m.name);
        out.writeText(m.nameEnglish);
        out.floats(m.diffuse, 4);
        out.floats(m.specular, 3);
        out.f32(m.specularPower);
        out.floats(m.ambient, 3);
        out.u8(m.flags);
        out.floats(m.edgeColor, 4);
        out.f32(m.edgeSize);
        out.writeIndex(width(TextureIndex), m.texture);
        out.writeIndex(width(TextureIndex), m.sphereTexture);
        out.u8(m.sphereMode);
        out.u8(m.toonShared);
        // Same choice as in materials(): the byte just written tells a reader which form of toon
        // follows.
        if (m.toonShared == 0)
            out.writeIndex(width(TextureIndex), m.toon);
        else
            out.u8(quint8(m.toon));
        out.writeText(m.memo);
        out.i32(m.indexCount);
    }

    out.i32(model.bones.size());
    for (const KZPmxBone &b : model.bones)
        kzpmx::writeBone(out, b, width(BoneIndex));
    out.i32(model.morphs.size());
    for (const KZPmxMorph &m : model.morphs)
        kzpmx::writeMorph(out, m, h.widths);
    out.i32(model.frames.size());
    for (const KZPmxFrame &f : model.frames)
        kzpmx::writeFrame(out, f, width(BoneIndex), width(MorphIndex));
    out.i32(model.bodies.size());
    for (const KZPmxRigidBody &b : model.bodies)
        kzpmx::writeRigidBody(out, b, width(BoneIndex));
    out.i32(model.joints.size());
    for (const KZPmxJoint &j : model.joints)
        kzpmx::writeJoint(out, j, width(RigidIndex));
    // The output ends with the joints. Version 2.1 output can be read back too, since softBodies()
    // accepts a file with nothing left.
    return bytes;
}

// Mirror of Parser::bones(). The flags are written as they stand and also decide which blocks
// follow, so the two cannot disagree within a record.
void kzpmx::writeBone(KZPmxWriter &out, const KZPmxBone &b, int boneWidth)
{
    out.writeText(b.name);
    out.writeText(b.nameEnglish);
    out.vec3(b.position);
    out.writeIndex(boneWidth, b.parent);
    out.i32(b.layer);
    out.u16(b.flags);
    if (b.flags & KZPmxBone::TailIsBone)
        out.writeIndex(boneWidth, b.tailBone);
    else
        out.vec3(b.tailOffset);
    if (b.flags & (KZPmxBone::GrantRotation | KZPmxBone::GrantTranslation)) {
        out.writeIndex(boneWidth, b.grantParent);
        out.f32(b.grantRate);
    }
    if (b.flags & KZPmxBone::FixedAxis)
        out.vec3(b.fixedAxis);
    if (b.flags & KZPmxBone::LocalAxes) {
        out.vec3(b.localX);
        out.vec3(b.localZ);
    }
    if (b.flags & KZPmxBone::ExternalParent)
        out.i32(b.externalKey);
    if (b.flags & KZPmxBone::IK) {
        out.writeIndex(boneWidth, b.ikTarget);
        out.i32(b.ikLoopCount);
        out.f32(b.ikAngle);
        out.i32(b.ikLinks.size());
        for (const KZPmxIkLink &link : b.ikLinks) {
            out.writeIndex(boneWidth, link.bone);
            // The byte must match the presence of the six floats, because the reader takes them
            // only after a 1.
            out.u8(link.limited ? 1 : 0);
            if (link.limited) {
                const KZPmxIkLimit &l = link.limit;
                // Spelled out in file order, the lower limits before the upper ones, so the result
                // does not depend on how KZPmxIkLimit arranges its members.
                const float limits[6] = {l.lowerX, l.lowerY, l.lowerZ, l.upperX, l.upperY, l.upperZ};
                out.floats(limits, 6);
            }
        }
    }
}

// Mirror of Parser::morphs(). The widths array is indexed by the kzpmx index constants, because
// the kind of morph decides which width its indices use.
void kzpmx::writeMorph(KZPmxWriter &out, const KZPmxMorph &m, const quint8 *widths)
{
    const auto width = [widths](int kind) { return int(widths[kind]); };
    out.writeText(m.name);
    out.writeText(m.nameEnglish);
    out.u8(m.panel);
    out.u8(m.kind);
    out.i32(m.offsetCount());
    const int stride = KZPmxMorph::stride(m.kind);
    // A record whose numbers fall short of its offsets (its kind changed after they were
    // made) writes zeros for the missing ones instead of reading past them.
    const qint64 needed = qint64(m.offsetCount()) * stride;
    // Declared outside the branch because base may point into it for the rest of the method. A
    // morph with 10 offsets and 10 values whose kind becomes Vertex needs 30 floats, so 20 zeros
    // are added to the copy and the model stays unchanged.
    QVector<float> padded;
    const float *base = m.values.constData();
    if (m.values.size() < needed) {
        padded = m.values;
        padded.resize(int(needed));
        base = padded.constData();
    }
    for (int k = 0; k < m.offsetCount(); ++k) {
        const float *values = base + qint64(k) * stride;
        switch (m.kind) {
        case KZPmxMorph::Group:
            out.writeIndex(width(MorphIndex), m.indices.at(k));
            break;
        case KZPmxMorph::Bone:
            out.writeIndex(width(BoneIndex), m.indices.at(k));
            break;
        case KZPmxMorph::Material:
            out.writeIndex(width(MaterialIndex), m.indices.at(k));
            // The first value goes back to the single byte it was read from. The continue then
            // avoids the shared floats() call, which would write the values a second time.
            out.u8(quint8(values[0]));
            out.floats(values + 1, 28);
            continue;
        // Covers the vertex kind and those with four floats per offset; both refer to vertices, so
        // the index is written without a value for none.
        default:
            out.writeVertexIndex(width(VertexIndex), m.indices.at(k));
            break;
        }
        out.floats(values, stride);
    }
}

void kzpmx::writeFrame(KZPmxWriter &out, const KZPmxFrame &f, int boneWidth, int morphWidth)
{
    out.writeText(f.name);
    out.writeText(f.nameEnglish);
    out.u8(f.special);
    out.i32(f.items.size());
    for (const KZPmxFrameItem &item : f.items) {
        out.u8(item.type);
        // Must choose the width by the same rule as Parser::frames(), 0 for a bone and anything
        // else for a morph, or a reader would lose its place.
        out.writeIndex(item.type == 0 ? boneWidth : morphWidth, item.target);
    }
}

// Fixed-size apart from its two names; the order of fields has to stay that of Parser::bodies().
void kzpmx::writeRigidBody(KZPmxWriter &out, const KZPmxRigidBody &b, int boneWidth)
{
    out.writeText(b.name);
    out.writeText(b.nameEnglish);
    out.writeIndex(boneWidth, b.bone);
    out.u8(b.group);
    out.u16(b.noCollisionMask);
    out.u8(b.shape);
    out.vec3(b.size);
    out.vec3(b.position);
    out.vec3(b.rotation);
    out.f32(b.mass);
    out.f32(b.linearDamping);
    out.f32(b.angularDamping);
    out.f32(b.restitution);
    out.f32(b.friction);
    out.u8(b.mode);
}

void kzpmx::writeJoint(KZPmxWriter &out, const KZPmxJoint &j, int rigidWidth)
{
    out.writeText(j.name);
    out.writeText(j.nameEnglish);
    out.u8(j.type);
    out.writeIndex(rigidWidth, j.bodyA);
    out.writeIndex(rigidWidth, j.bodyB);
    // The list gives the file order of the eight vectors, the same as in Parser::joints(). They
    // share one type, so a swapped pair would still compile and would exchange, say, lower and
    // upper limits unnoticed.
    for (const zvm::Vector3 &v : {j.position, j.rotation, j.translationLower, j.translationUpper, j.rotationLower,
                                  j.rotationUpper, j.springTranslation, j.springRotation})
        out.vec3(v);
}
