/*
 * Writes node items to a data stream and reads them back through a record reader, one item per
 * call. writeNodeItem and parseNodeItem handle the item header, then branch on the type code to a
 * write and parse pair for that kind of node. Nothing in the bytes names a field, so the two
 * halves of a pair must keep the same fields, order, widths and version limits. Counts are checked
 * against the bytes left before memory is taken for them, and a parser stops at its first failure.
 * Single-precision meshes have their own path, which writes through a buffer and decodes in
 * parallel slices.
 */
#include "io/kznoderecords.h"

#include "app/kzparallel.h"

#include "io/kzrecordreader.h"
#include "io/kzrecordwriter.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "scene/kznodetype.h"

#include <QDataStream>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

KZBoneRecord::KZBoneRecord()
{
    // Even entries are lower limits and odd ones upper limits, three pairs from -pi to pi.
    // parseBone leaves these values in place for files older than 2.6, which store no limits.
    for (int i = 0; i < 6; ++i)
        limits[i] = (i % 2 == 0) ? -float(M_PI) : float(M_PI);
}

namespace kzrecord {

namespace {

using zvm::Vector3;

// Smallest sizes, in bytes, of the repeated parts (counts are checked against them).
qint64 prefixBytes(const KZRecordReader &in)
{
    // The length word of an empty name, two flags and ten numbers: three of scale, four of
    // rotation, three of translation. With 4-byte floats that is 46 bytes.
    return 4 + 1 + 1 + 10 * in.floatSize();
}

bool checkIndex(KZRecordReader &in, qint32 index, qint32 count, const char *field)
{
    // The range is half open, so with a count of 0 no index passes.
    if (index >= 0 && index < count)
        return true;
    return in.fail(KZRecordReader::tr("%1 %2 is outside 0 to %3").arg(QLatin1String(field)).arg(index).arg(count - 1));
}

// ---- Mesh -----------------------------------------------------------------------------------

// Numbers of the large mesh blocks are encoded in the stream's big-endian form straight into a
// buffer of a few hundred kilobytes, which goes to the stream whole: a million faces are neither a
// million times seven stream calls nor a byte array growing value by value.
class MeshBlockWriter
{
public:
    // m_at points into m_bytes, which works because members are initialised in the order they are
    // declared; m_bytes has to stay declared before m_at.
    explicit MeshBlockWriter(QDataStream &out) : m_out(out), m_bytes(Capacity), m_at(m_bytes.data()) {}
    // The last bytes reach the stream only here, so whoever writes to the stream directly while a
    // writer is alive has to call flush() first, or the order of the bytes changes.
    ~MeshBlockWriter() { flush(); }
    // Makes room for the next bytes (at most Capacity) before they are put.
    void room(size_t bytes)
    {
        if (size_t(m_bytes.data() + Capacity - m_at) < bytes)
            flush();
    }
    void i32(qint32 value) { put(quint32(value)); }
    void f32(float value)
    {
        quint32 bits;
        std::memcpy(&bits, &value, 4);
        put(bits);
    }
    void flush()
    {
        const int size = int(m_at - m_bytes.data());
        // Raw data goes out without a length in front, so the bytes match what single stream calls
        // would have written.
        if (size > 0)
            m_out.writeRawData(m_bytes.data(), size);
        m_at = m_bytes.data();
    }

    static constexpr size_t Capacity = size_t(1) << 18;

private:
    // Does not check for space: the caller has to reserve it with room() for everything it puts
    // until the next call of room().
    void put(quint32 value)
    {
        qToBigEndian<quint32>(value, m_at);
        m_at += 4;
    }
    QDataStream &m_out;
    std::vector<char> m_bytes;
    char *m_at;
};

void writeMesh(QDataStream &out, const KZMeshRecord &m)
{
    if (out.floatingPointPrecision() != QDataStream::SinglePrecision) {
        // This branch writes only m.faces, so a mesh whose faces come from a source cannot take
        // it.
        Q_ASSERT(!m.faceSource);
        // Files older than 2.0 hold 8-byte floats: field by field.
        out << qint32(m.vertices.size());
        for (const KZMeshVertexRecord &v : m.vertices) {
            writeVector(out, v.position);
            out << v.weight;
        }
        out << qint32(m.faces.size());
        for (const KZMeshFaceRecord &f : m.faces) {
            out << f.count;
            for (int c = 0; c < f.count; ++c) {
                const KZMeshCornerRecord &corner = f.corners[c];
                out << corner.vertex << corner.uv.x << corner.uv.y << corner.color.x << corner.color.y
                    << corner.color.z << corner.color.w;
            }
            out << f.shader;
        }
        out << qint32(m.edges.size());
        for (const KZMeshEdgeRecord &e : m.edges)
            out << e.lower << e.higher << e.weight;
        out << m.smoothAngle;
        return;
    }
    // Each record makes room for itself, then puts its numbers unchecked.
    MeshBlockWriter block(out);
    // The 4 bytes of the vertex count; the 16 reserved per vertex below are three position numbers
    // and the weight.
    block.room(4);
    block.i32(m.vertices.size());
    for (const KZMeshVertexRecord &v : m.vertices) {
        block.room(16);
        block.f32(v.position.x);
        block.f32(v.position.y);
        block.f32(v.position.z);
        block.f32(v.weight);
    }
    if (m.faceSource) {
        // The source writes to the stream itself, so the buffered vertices have to get there
        // first.
        block.flush();
        // The face count is put only in the other branch, so writeFaces has to supply it along
        // with the faces. The loop below still runs, and any entries in m.faces would follow the
        // source's faces.
        m.faceSource->writeFaces(out);
    } else {
        block.room(4);
        block.i32(m.faces.size());
    }
    for (const KZMeshFaceRecord &f : m.faces) {
        // Room for the largest face, a quad: 4 + 112 + 4 = 120 bytes. A triangle uses 92 of them.
        block.room(4 + 4 * 28 + 4);
        block.i32(f.count);
        for (int c = 0; c < f.count; ++c) {
            const KZMeshCornerRecord &corner = f.corners[c];
            block.i32(corner.vertex);
            block.f32(corner.uv.x);
            block.f32(corner.uv.y);
            block.f32(corner.color.x);
            block.f32(corner.color.y);
            block.f32(corner.color.z);
            block.f32(corner.color.w);
        }
        block.i32(f.shader);
    }
    block.room(4);
    block.i32(m.edges.size());
    for (const KZMeshEdgeRecord &e : m.edges) {
        block.room(12);
        block.i32(e.lower);
        block.i32(e.higher);
        block.f32(e.weight);
    }
    block.room(4);
    block.f32(m.smoothAngle);
}

// Where the slices of parseFacesInPlace start, found in parallel when the faces are all of one
// size, as a mesh of quads or of triangles is: each slice's start is predicted from the first
// face's size, and each slice checks, side by side, that its faces hold good counts and lead exactly
// to the next slice's predicted start (the first slice starts at 0, so each start is then the
// true one). at receives where the last face ends. False (with nothing known) when the faces are
// of mixed sizes or a count fails: the walk one face after another then finds the starts, and the
// first failure in face order.
bool predictSliceStarts(const char *bytes, qint64 left, int faceCount, int slices, std::vector<qint64> &sliceStart,
                        qint64 &at)
{
    // A single slice starts at 0 and needs no prediction, and with fewer than 4 bytes there is no
    // first count to read.
    if (slices < 2 || left < 4)
        return false;
    const qint32 first = blockI32(bytes);
    if (first < 1 || first > 4)
        return false;
    // Corner count, 28 bytes per corner and the shader index: 92 bytes for a triangle, 120 for a
    // quad.
    const qint64 size = 4 + qint64(first) * 28 + 4;
    if (qint64(faceCount) * size > left)
        return false;
    // The product is widened before the division so that it cannot overflow. For 20001 faces in
    // two slices the bounds are 0, 10000 and 20001.
    const auto sliceBegin = [&](int slice) { return int(qint64(faceCount) * slice / slices); };
    // -1 marks a slice that gave up. Each slice writes only its own entry, so the entries need no
    // lock.
    std::vector<qint64> ends(static_cast<size_t>(slices), -1);
    KZParallel::forEach(slices, [&](int slice) {
        qint64 pos = qint64(sliceBegin(slice)) * size;
        for (int f = sliceBegin(slice); f < sliceBegin(slice + 1); ++f) {
            if (left - pos < 4)
                return;
            const qint32 count = blockI32(bytes + pos);
            // The count is known to lie in 1 to 4 before it enters the size, and the 4 bytes of
            // the count itself are already taken off.
            if (count < 1 || count > 4 || left - pos - 4 < count * 28 + 4)
                return;
            pos += 4 + count * 28 + 4;
        }
        ends[size_t(slice)] = pos;
    });
    for (int slice = 0; slice < slices; ++slice) {
        // The last slice has no successor, so it is compared with itself and only has to have
        // finished.
        const qint64 next = slice + 1 < slices ? qint64(sliceBegin(slice + 1)) * size : ends[size_t(slice)];
        // Sizes may differ inside a slice as long as its total fits: after a first triangle, a
        // two-corner face (64) and a quad (120) take the 184 bytes of two triangles. That is
        // enough, because only the slice starts are used.
        if (ends[size_t(slice)] < 0 || ends[size_t(slice)] != next)
            return false;
    }
    // Filled in only after every slice has passed, so a false return leaves the caller's starts
    // untouched for the walk.
    for (int slice = 0; slice < slices; ++slice)
        sliceStart[size_t(slice)] = qint64(sliceBegin(slice)) * size;
    at = ends.back();
    return true;
}

// The faces of a single-precision mesh decoded where they lie in memory: the same checks, in the
// same order and with the same messages and offsets as face by face through the stream. Where the
// faces are not all of one size (predictSliceStarts), a first pass walks the corner counts alone (a
// face's size follows from its count) and notes where each slice of faces starts and the first
// face whose count or size fails; the slices before that face
// are then decoded side by side, each noting its first corner naming no vertex. The earliest
// failure in face order is the one reported.
// faces, when given, receives the records; else the bytes are only checked, and sliceStart tells
// the build where its slices start.
bool parseFacesInPlace(KZRecordReader &in, const char *bytes, int faceCount, KZMeshFaceRecord *faces,
                       qint32 vertexCount, std::vector<qint64> &sliceStart)
{
    // The reader's own offset, used only for error positions; at, pos and the slice starts count
    // from bytes instead.
    const qint64 start = in.offset();
    const qint64 left = in.bytesLeft();
    // Below 16384 faces one slice does the work; above, a slice holds at least 8192 faces and
    // there are at most 64. 20000 faces give 2 slices, a million give 64.
    const int slices = faceCount < 16384 ? 1 : qMin(64, faceCount / 8192);
    const auto sliceBegin = [&](int slice) { return int(qint64(faceCount) * slice / slices); };
    sliceStart.assign(size_t(slices), 0);
    enum Failure { NoFailure, CountCut, CountRange, CornersCut };
    Failure failure = NoFailure;
    // One past the last face means that no face failed, so the slices below run to their own ends.
    int failedFace = faceCount;
    qint32 failedCount = 0;
    qint64 at = 0;
    const bool predicted = predictSliceStarts(bytes, left, faceCount, slices, sliceStart, at);
    // Runs only when the prediction failed. It stops at the first bad face, and at then stays at
    // the start of that face for the error position.
    for (int slice = 0; !predicted && slice < slices && failure == NoFailure; ++slice) {
        sliceStart[size_t(slice)] = at;
        for (int f = sliceBegin(slice); f < sliceBegin(slice + 1); ++f) {
            // The count is read only when its 4 bytes are there, and judged before it is used for
            // a size.
            failure = left - at < 4 ? CountCut : NoFailure;
            const qint32 count = failure == NoFailure ? blockI32(bytes + at) : 0;
            if (failure == NoFailure && (count < 1 || count > 4))
                failure = CountRange;
            else if (failure == NoFailure && left - at - 4 < count * 28 + 4)
                failure = CornersCut;
            if (failure != NoFailure) {
                failedFace = f;
                failedCount = count;
                break;
            }
            at += 4 + count * 28 + 4;
        }
    }
    struct BadCorner
    {
        int face = -1;
        qint64 offset = 0;
        qint32 vertex = 0;
    };
    // One entry per slice, written by that slice alone; face -1 means that it found nothing wrong.
    std::vector<BadCorner> bad(static_cast<size_t>(slices));
    // forEachSlice has to divide the faces just as sliceBegin does, or sliceStart would point at
    // other faces.
    KZParallel::forEachSlice(faceCount, slices, [&](int begin, int end, int slice) {
        // After a failed walk the later slices still hold start 0. They read nothing, since their
        // first face already lies past failedFace.
        qint64 pos = sliceStart[size_t(slice)];
        if (!faces) {
            for (int f = begin; f < qMin(end, failedFace); ++f) {
                const qint32 count = blockI32(bytes + pos);
                for (int c = 0; c < count; ++c) {
                    const qint32 vertex = blockI32(bytes + pos + 4 + 28 * c);
                    if (vertex < 0 || vertex >= vertexCount) {
                        // The offset noted is that of the face's first corner, whichever corner is
                        // bad, because the stream path reads the corners of a face as one block.
                        bad[size_t(slice)] = {f, pos + 4, vertex};
                        // This ends one slice only. The others run on, so several slices may note
                        // a bad corner.
                        return;
                    }
                }
                pos += 4 + count * 28 + 4;
            }
            return;
        }
        for (int f = begin; f < qMin(end, failedFace); ++f) {
            KZMeshFaceRecord &record = faces[f];
            record.count = blockI32(bytes + pos);
            const char *corner = bytes + pos + 4;
            for (int c = 0; c < record.count; ++c, corner += 28) {
                KZMeshCornerRecord &r = record.corners[c];
                r.vertex = blockI32(corner);
                if (r.vertex < 0 || r.vertex >= vertexCount) {
                    bad[size_t(slice)] = {f, pos + 4, r.vertex};
                    return;
                }
                r.uv = zvm::Vector2(blockF32(corner + 4), blockF32(corner + 8));
                r.color = zvm::Vector4(blockF32(corner + 12), blockF32(corner + 16), blockF32(corner + 20),
                                       blockF32(corner + 24));
            }
            // The loop has moved corner past the last corner, which is where the shader index
            // lies.
            record.shader = blockI32(corner);
            pos += 4 + record.count * 28 + 4;
        }
    });
    // The slices are in face order, so the first entry with a face is the earliest. It also goes
    // before the failure of the walk, because only faces ahead of failedFace were decoded.
    for (const BadCorner &corner : bad) {
        if (corner.face >= 0) {
            in.beginAt(start + corner.offset);
            // The vertex is known to be out of range, so this call is certain to fail; it is made
            // for its message.
            return checkIndex(in, corner.vertex, vertexCount, "corner vertex");
        }
    }
    switch (failure) {
    case CountCut:
        in.beginAt(start + at);
        return in.fail(KZRecordReader::cutShortText("corner count"));
    case CountRange:
        in.beginAt(start + at);
        return in.fail(KZRecordReader::outsideRangeText("corner count", failedCount, 1, 4));
    case CornersCut:
        // The count of this face could be read, so the error lies 4 bytes on, where its corners
        // begin.
        in.beginAt(start + at + 4);
        return in.fail(KZRecordReader::cutShortText("face corners"));
    case NoFailure:
        break;
    }
    // The faces were read through the pointer without moving the reader, so it has to be taken
    // past them before the edges are read.
    return in.skip(at, "face corners");
}

// The faces into records: where they lie when the stream reads from memory (bytes), else each in
// two blocks, its corner count, then the rest.
bool parseFaces(KZRecordReader &in, const char *bytes, qint32 count, KZMeshRecord &m, qint32 vertexCount)
{
    resizeRecords(m.faces, count);
    if (bytes) {
        std::vector<qint64> sliceStart;
        return parseFacesInPlace(in, bytes, count, m.faces.data(), vertexCount, sliceStart);
    }
    // Holds four corners and the shader index, 116 bytes. The range check on the count has to come
    // before the block read, which would otherwise run over the buffer.
    char face[4 * 28 + 4];
    for (KZMeshFaceRecord &f : m.faces) {
        if (!in.readRange(f.count, 1, 4, "corner count") || !in.readBlock(face, f.count * 28 + 4, "face corners"))
            return false;
        const char *corner = face;
        for (int c = 0; c < f.count; ++c, corner += 28) {
            KZMeshCornerRecord &r = f.corners[c];
            r.vertex = blockI32(corner);
            if (!checkIndex(in, r.vertex, vertexCount, "corner vertex"))
                return false;
            r.uv = zvm::Vector2(blockF32(corner + 4), blockF32(corner + 8));
            r.color = zvm::Vector4(blockF32(corner + 12), blockF32(corner + 16), blockF32(corner + 20),
                                   blockF32(corner + 24));
        }
        f.shader = blockI32(corner);
    }
    return true;
}

// The edges in one block, decoded and checked in parallel slices; the first edge naming no vertex
// is reported, as one by one, at the byte of its failing vertex.
bool parseEdges(KZRecordReader &in, KZMeshRecord &m, qint32 vertexCount)
{
    qint32 count = 0;
    // An edge takes 12 bytes: two vertex indices and a weight.
    if (!in.readCount(count, 12, "edge count"))
        return false;
    QByteArray storage;
    const char *at = nullptr;
    // Taken before the block is read, because reading moves the offset on and errors are placed
    // relative to the first edge.
    const qint64 start = in.offset();
    // The bytes may lie in storage, so it has to live as long as at is used.
    if (!in.readBlockInPlace(at, qint64(count) * 12, storage, "edge"))
        return false;
    resizeRecords(m.edges, count);
    KZMeshEdgeRecord *edges = m.edges.data();
    const int slices = KZParallel::slicesFor(count);
    // count is one past the last edge and stands for "none bad". A slice stops at its first bad
    // edge, so scanning the slices in order finds the earliest one.
    std::vector<int> firstBad(static_cast<size_t>(slices), count);
    KZParallel::forEachSlice(count, slices, [&](int begin, int end, int slice) {
        for (int k = begin; k < end; ++k) {
            const char *bytes = at + 12 * size_t(k);
            KZMeshEdgeRecord &e = edges[k];
            e.lower = blockI32(bytes);
            e.higher = blockI32(bytes + 4);
            e.weight = blockF32(bytes + 8);
            if (e.lower < 0 || e.lower >= vertexCount || e.higher < 0 || e.higher >= vertexCount) {
                firstBad[size_t(slice)] = k;
                return;
            }
        }
    });
    for (const int k : firstBad) {
        if (k < count) {
            const KZMeshEdgeRecord &e = edges[k];
            // The lower vertex is judged first, as when reading one by one. For edge 3 the error
            // is placed 36 bytes into the block when lower is bad, else 40 bytes in.
            const bool lower = e.lower < 0 || e.lower >= vertexCount;
            in.beginAt(start + 12 * qint64(k) + (lower ? 0 : 4));
            return checkIndex(in, lower ? e.lower : e.higher, vertexCount, "edge vertex");
        }
    }
    return true;
}

// Single precision: the vertices and the edges each in one block, the faces where they lie when
// the stream reads from memory (else each in two blocks: its corner count, then the rest); the
// same checks as field by field, each count checked against the bytes left before anything is
// allocated for it.
bool parseMeshBlocks(KZRecordReader &in, KZMeshRecord &m)
{
    qint32 count = 0;
    if (!in.readCount(count, 16, "vertex count"))
        return false;
    QByteArray storage;
    const char *at = nullptr;
    if (!in.readBlockInPlace(at, qint64(count) * 16, storage, "vertex position"))
        return false;
    const char *vertexBytes = at;
    // Kept apart because count is used again for the faces, whose corners are checked against the
    // number of vertices.
    const qint32 vertexCount = count;
    if (!in.readCount(count, 4 + 28 + 4, "face count"))
        return false;
    // A large mesh read from memory stays in the file's bytes until its build.
    const char *faceBytes = in.inPlace();
    // Three things have to hold: the stream reads from memory, the reader allows blocks to be left
    // in place, and the mesh has enough faces for parallel work. Otherwise the vertices and faces
    // are decoded into records now.
    if (faceBytes && in.leavesBlocks() && count >= KZParallel::kLeastParallel) {
        auto blocks = std::make_shared<KZMeshBlocks>();
        // Passing no records makes this a pure check. It still reports bad faces at once and fills
        // in the slice starts for the later build.
        if (!parseFacesInPlace(in, faceBytes, count, nullptr, vertexCount, blocks->sliceStart))
            return false;
        // The vertices and faces pointers point into these bytes, so the bytes are kept together
        // with them.
        blocks->file = in.bytesInPlace();
        blocks->vertices = vertexBytes;
        blocks->faces = faceBytes;
        blocks->vertexCount = vertexCount;
        blocks->faceCount = count;
        // On this path m.vertices and m.faces are not filled; the counts are in the blocks.
        m.blocks = std::move(blocks);
    } else {
        resizeRecords(m.vertices, vertexCount);
        KZMeshVertexRecord *vertices = m.vertices.data();
        KZParallel::forEachSlice(vertexCount, KZParallel::slicesFor(vertexCount), [&](int begin, int end, int) {
            for (int v = begin; v < end; ++v) {
                const char *bytes = vertexBytes + 16 * size_t(v);
                vertices[v].position = zvm::Vector3(blockF32(bytes), blockF32(bytes + 4), blockF32(bytes + 8));
                vertices[v].weight = blockF32(bytes + 12);
            }
        });
        // Lets go of any copy of the vertex bytes before the faces take their memory. vertexBytes
        // must not be used after this.
        storage = QByteArray();
        if (!parseFaces(in, faceBytes, count, m, vertexCount))
            return false;
    }
    // The edges and the smooth angle are read into the record on both paths.
    return parseEdges(in, m, vertexCount) && in.readF32(m.smoothAngle, "smooth angle");
}

bool parseMesh(KZRecordReader &in, KZMeshRecord &m)
{
    // Only 4-byte floats have the fixed block sizes of the fast path; with 8-byte floats the mesh
    // is read field by field below.
    if (in.floatSize() == 4)
        return parseMeshBlocks(in, m);
    const int fs = in.floatSize();
    qint32 count = 0;
    if (!in.readCount(count, 4 * fs, "vertex count"))
        return false;
    m.vertices.resize(count);
    for (KZMeshVertexRecord &v : m.vertices)
        if (!in.readVector(v.position, "vertex position") || !in.readF32(v.weight, "vertex weight"))
            return false;
    const qint32 vertexCount = count;
    // A face holds at least its corner count, one corner and its shader index.
    if (!in.readCount(count, 4 + (4 + 6 * fs) + 4, "face count"))
        return false;
    m.faces.resize(count);
    for (KZMeshFaceRecord &f : m.faces) {
        // Checked before the count is used as a bound into the face's corners.
        if (!in.readRange(f.count, 1, 4, "corner count"))
            return false;
        for (int c = 0; c < f.count; ++c) {
            KZMeshCornerRecord &corner = f.corners[c];
            if (!in.readI32(corner.vertex, "corner vertex")
                || !checkIndex(in, corner.vertex, vertexCount, "corner vertex")
                || !in.readF32(corner.uv.x, "corner u") || !in.readF32(corner.uv.y, "corner v")
                || !in.readF32(corner.color.x, "corner colour") || !in.readF32(corner.color.y, "corner colour")
                || !in.readF32(corner.color.z, "corner colour") || !in.readF32(corner.color.w, "corner colour"))
                return false;
        }
        if (!in.readI32(f.shader, "face shader"))
            return false;
    }
    // Two 4-byte indices and one number, whose size depends on the file.
    if (!in.readCount(count, 8 + fs, "edge count"))
        return false;
    m.edges.resize(count);
    for (KZMeshEdgeRecord &e : m.edges)
        if (!in.readI32(e.lower, "edge vertex") || !checkIndex(in, e.lower, vertexCount, "edge vertex")
            || !in.readI32(e.higher, "edge vertex") || !checkIndex(in, e.higher, vertexCount, "edge vertex")
            || !in.readF32(e.weight, "edge weight"))
            return false;
    return in.readF32(m.smoothAngle, "smooth angle");
}

// Vertex and face indices inside the tags of a mesh name the mesh's compacted elements.
bool checkMeshTagIndices(KZRecordReader &in, const QVector<KZTagRecord> &tags, qint32 vertexCount, qint32 faceCount)
{
    for (const KZTagRecord &tag : tags) {
        // Names the tag in the error text, as a mesh may carry several.
        in.setRecord(KZRecordReader::tr("tag \"%1\"").arg(tag.name));
        // Once ok is false the chains below call no further check, so the message of the first bad
        // index is the one that stands.
        bool ok = true;
        switch (tag.type) {
        case N_TAGSEL:
            for (qint32 v : tag.selection.vertices)
                ok = ok && checkIndex(in, v, vertexCount, "selected vertex");
            for (qint32 f : tag.selection.faces)
                ok = ok && checkIndex(in, f, faceCount, "selected face");
            // An edge key packs two vertex indices, one in each 32-bit half: 0x0000000700000003
            // joins vertices 3 and 7.
            for (quint64 key : tag.selection.edges)
                ok = ok && checkIndex(in, qint32(quint32(key)), vertexCount, "selected edge vertex")
                     && checkIndex(in, qint32(quint32(key >> 32)), vertexCount, "selected edge vertex");
            // The low half of a corner key is the face index and the only half checked here.
            for (quint64 key : tag.selection.corners)
                ok = ok && checkIndex(in, qint32(quint32(key)), faceCount, "selected corner face");
            break;
        case N_TAGMORPH:
            for (const KZMorphTargetRecord &morph : tag.morphs)
                for (const KZMorphOffsetRecord &o : morph.offsets)
                    ok = ok && checkIndex(in, o.vertex, vertexCount, "morph offset vertex");
            break;
        case N_TAGNORMAL:
            for (qint32 v : tag.normal.creasePairs)
                ok = ok && checkIndex(in, v, vertexCount, "crease vertex");
            for (const KZNormalFaceRecord &f : tag.normal.faces)
                ok = ok && checkIndex(in, f.face, faceCount, "normal face");
            break;
        case N_TAGBONEWEIGHT:
            for (const KZBoneWeightEntryRecord &e : tag.boneWeight.entries)
                ok = ok && checkIndex(in, e.vertex, vertexCount, "bone weight vertex");
            // A negative SDEF vertex is accepted as it is; only the others have to name a vertex.
            for (qint32 v : tag.boneWeight.sdefVertices)
                ok = ok && (v < 0 || checkIndex(in, v, vertexCount, "SDEF vertex"));
            break;
        default:
            break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// ---- Modifiers ------------------------------------------------------------------------------

void writeCloner(QDataStream &out, const KZClonerRecord &r)
{
    out << r.mode << r.count;
    writeVector(out, r.move);
    writeVector(out, r.scale);
    writeVector(out, r.rotation);
}

bool parseCloner(KZRecordReader &in, KZClonerRecord &r)
{
    return in.readI32(r.mode, "cloner mode") && in.readI32(r.count, "cloner count")
           && in.readVector(r.move, "cloner move") && in.readVector(r.scale, "cloner scale")
           && in.readVector(r.rotation, "cloner rotation");
}

qint32 interpolationCode(qint32 mode)
{
    // Mode 5 is stored as 0 and the other modes one higher, so 0 becomes 1 and 4 becomes 5.
    // parseSubdivision turns this around.
    return mode == 5 ? 0 : mode + 1;
}

void writeSubdivision(QDataStream &out, const KZSubdivisionRecord &r, float version)
{
    out << r.level << r.smoothTriangles;
    // The flag is written as a 4-byte integer, not as a bool, followed by the mode code and an
    // unused zero; the parser reads three integers to match.
    if (version >= 1.1f)
        out << qint32(r.tagFlag ? 1 : 0) << interpolationCode(r.interpolation) << qint32(0);
}

bool parseSubdivision(KZRecordReader &in, KZSubdivisionRecord &r)
{
    if (!in.readI32(r.level, "subdivision level") || !in.readBool(r.smoothTriangles, "smooth triangles"))
        return false;
    // An older record ends here, and the tag flag and the interpolation keep the values the record
    // was made with.
    if (!in.from(1.1f))
        return true;
    qint32 flag = 0, code = 0, reserved = 0;
    if (!in.readI32(flag, "subdivision tag flag") || !in.readI32(code, "interpolation code")
        || !in.readI32(reserved, "subdivision reserved"))
        return false;
    r.tagFlag = flag != 0;
    // Code 0 is what the writer stores for mode 5 (ALL, a new node's mode); reading it as mode 0
    // would turn every saved default subdivision into NONE.
    // A code past the modes reads as the nearest mode, as the node takes it (and the lowest
    // code, minus one, would overflow).
    r.interpolation = code == 0 ? 5 : code < 0 ? 0 : qMin(code - 1, 5);
    return true;
}

void writeSymmetry(QDataStream &out, const KZSymmetryRecord &r, float version)
{
    out << r.margin << r.mode << r.crossing;
    if (version >= 2.2f)
        out << r.secondFlag;
}

bool parseSymmetry(KZRecordReader &in, KZSymmetryRecord &r)
{
    // For files before 2.2 the last part is true without reading anything, so the second flag
    // keeps its value.
    return in.readF32(r.margin, "symmetry margin") && in.readI32(r.mode, "symmetry mode")
           && in.readBool(r.crossing, "symmetry crossing")
           && (!in.from(2.2f) || in.readBool(r.secondFlag, "symmetry second flag"));
}

void writeFFD(QDataStream &out, const KZFFDRecord &r)
{
    // The leading zero and false are unused places that parseFFD reads and drops; leaving them out
    // would shift the divisions.
    out << qint32(0) << false << r.divisions[0] << r.divisions[1] << r.divisions[2];
    writeVector(out, r.size);
    out << qint32(r.points.size());
    for (const Vector3 &p : r.points)
        writeVector(out, p);
}

bool parseFFD(KZRecordReader &in, KZFFDRecord &r)
{
    qint32 reserved = 0, count = 0;
    bool reservedFlag = false;
    if (!in.readI32(reserved, "FFD reserved") || !in.readBool(reservedFlag, "FFD reserved")
        || !in.readI32(r.divisions[0], "FFD divisions") || !in.readI32(r.divisions[1], "FFD divisions")
        || !in.readI32(r.divisions[2], "FFD divisions") || !in.readVector(r.size, "FFD lattice size")
        || !in.readCount(count, 3 * in.floatSize(), "lattice point count"))
        return false;
    r.points.resize(count);
    for (Vector3 &p : r.points)
        if (!in.readVector(p, "lattice point"))
            return false;
    return true;
}

void writePipe(QDataStream &out, const KZPipeRecord &r)
{
    // The blend is stored as a whole percentage and the fraction is cut off: 0.375 goes out as 37
    // and comes back as 0.37. The zeros hold places that the parser skips.
    out << r.radius << r.sectors << r.offset << r.mode << 0.0f << 0.0f << 0.0f << 0.0f
        << qint32(r.blend * 100.0f) << qint32(0) << r.cap;
}

bool parsePipe(KZRecordReader &in, KZPipeRecord &r)
{
    float reserved = 0.0f;
    qint32 blend = 0, reservedInt = 0;
    if (!in.readF32(r.radius, "pipe radius") || !in.readI32(r.sectors, "pipe sectors")
        || !in.readF32(r.offset, "pipe offset") || !in.readI32(r.mode, "pipe mode"))
        return false;
    // Read through the reader, not skipped by a fixed number of bytes, because the size of a float
    // depends on the file.
    for (int i = 0; i < 4; ++i)
        if (!in.readF32(reserved, "pipe reserved"))
            return false;
    if (!in.readI32(blend, "pipe blend") || !in.readI32(reservedInt, "pipe reserved")
        || !in.readBool(r.cap, "pipe cap"))
        return false;
    r.blend = float(blend) * 0.01f;
    return true;
}

void writeSolidify(QDataStream &out, const KZSolidifyRecord &r)
{
    out << r.thickness << r.option;
}

bool parseSolidify(KZRecordReader &in, KZSolidifyRecord &r)
{
    return in.readF32(r.thickness, "solidify thickness") && in.readI32(r.option, "solidify option");
}

void writeHair(QDataStream &out, const KZHairRecord &r)
{
    // The profile points lie in the middle of the record, so their count has to be right for the
    // start, rotate and same-UV values behind them to be read from the right place.
    out << r.radius << r.ratio << r.lengthFlag << r.cap << r.section << r.level << qint32(r.profile.size());
    for (const zvm::Vector2 &p : r.profile)
        out << p.x << p.y;
    out << r.start << r.rotate << r.sameUV << qint32(0) << 0.0f << 0.0f << 0.0f << 0.0f;
}

bool parseHair(KZRecordReader &in, KZHairRecord &r)
{
    qint32 count = 0;
    if (!in.readF32(r.radius, "hair radius") || !in.readF32(r.ratio, "hair ratio")
        || !in.readBool(r.lengthFlag, "hair length flag") || !in.readBool(r.cap, "hair cap")
        || !in.readI32(r.section, "hair section") || !in.readI32(r.level, "hair level")
        || !in.readCount(count, 2 * in.floatSize(), "profile point count"))
        return false;
    // readCount has already made sure that the bytes left can hold this many points of two numbers
    // each.
    r.profile.resize(count);
    for (zvm::Vector2 &p : r.profile)
        if (!in.readF32(p.x, "profile point") || !in.readF32(p.y, "profile point"))
            return false;
    qint32 reserved = 0;
    float reservedFloat = 0.0f;
    if (!in.readF32(r.start, "hair start") || !in.readF32(r.rotate, "hair rotate")
        || !in.readI32(r.sameUV, "hair same UV") || !in.readI32(reserved, "hair reserved"))
        return false;
    for (int i = 0; i < 4; ++i)
        if (!in.readF32(reservedFloat, "hair reserved"))
            return false;
    return true;
}

void writeAnchor(QDataStream &out, const KZAnchorRecord &r)
{
    out << r.mode << r.flag << qint32(r.meshes.size());
    for (const KZAnchorMeshRecord &m : r.meshes) {
        // The bone is written as a stored id; on reading it stays a plain number in the record and
        // is not resolved here.
        out << m.bone;
        writePrefix(out, m.prefix);
        out << qint32(m.vertices.size());
        for (const Vector3 &v : m.vertices)
            writeVector(out, v);
        out << qint32(m.faces.size());
        for (const KZAnchorFaceRecord &f : m.faces) {
            out << f.count;
            for (int c = 0; c < f.count; ++c)
                out << f.vertices[c];
        }
    }
}

bool parseAnchor(KZRecordReader &in, KZAnchorRecord &r)
{
    qint32 count = 0;
    // The smallest mesh entry is a bone id, a prefix with an empty name and two zero counts: 8 +
    // 46 + 4 + 4 = 62 bytes with 4-byte floats.
    if (!in.readI32(r.mode, "anchor mode") || !in.readBool(r.flag, "anchor flag")
        || !in.readCount(count, 8 + prefixBytes(in) + 4 + 4, "anchor mesh count"))
        return false;
    r.meshes.clear();
    for (qint32 i = 0; i < count; ++i) {
        r.meshes.append(KZAnchorMeshRecord());
        // The reference holds only until the next append may move the entries, so each round takes
        // a new one.
        KZAnchorMeshRecord &m = r.meshes.last();
        qint32 vertices = 0, faces = 0;
        if (!in.readU64(m.bone, "anchor mesh bone") || !parsePrefix(in, m.prefix)
            || !in.readCount(vertices, 3 * in.floatSize(), "anchor vertex count"))
            return false;
        m.vertices.resize(vertices);
        for (Vector3 &v : m.vertices)
            if (!in.readVector(v, "anchor vertex"))
                return false;
        // A face takes at least 8 bytes, its corner count and one vertex index.
        if (!in.readCount(faces, 8, "anchor face count"))
            return false;
        m.faces.resize(faces);
        for (KZAnchorFaceRecord &f : m.faces) {
            if (!in.readRange(f.count, 1, 4, "anchor corner count"))
                return false;
            // Corners are checked against the vertices of this anchor mesh, not those of another
            // node.
            for (int c = 0; c < f.count; ++c)
                if (!in.readI32(f.vertices[c], "anchor corner vertex")
                    || !checkIndex(in, f.vertices[c], vertices, "anchor corner vertex"))
                    return false;
        }
    }
    return true;
}

// ---- Primitives -----------------------------------------------------------------------------

void writePrimitive(QDataStream &out, quint32 type, const KZPrimitiveRecord &r, float version)
{
    // The shader index comes first for each kind of primitive; what follows depends on the type.
    out << r.shader;
    switch (type) {
    case N_CUBE:
        out << r.lengths[0] << r.lengths[1] << r.lengths[2];
        break;
    case N_PTEXT:
        out << r.text << r.fontFamily << r.bold << r.italic << r.pixelSize << r.lengths[0] << r.alignment;
        break;
    default:  // sphere: one length; cylinder, torus, plane: two
        out << r.lengths[0];
        if (type != N_SPHERE)
            out << r.lengths[1];
        out << r.counts[0] << r.counts[1];
        break;
    }
    // From 4.1 on, cubes and texts end in four unused places, two integers and two floats. The
    // parser has to apply the same types and version limit.
    if ((type == N_CUBE || type == N_PTEXT) && version >= 4.1f)
        out << qint32(0) << qint32(0) << 0.0f << 0.0f;
}

// The two counts of a sphere, cylinder, torus or plane record, bounded by what the kind's attribute
// page offers: the generators size their arrays from their product.
struct KZPrimitiveCount
{
    // The field's name in the error message when a count is out of range.
    const char *field;
    qint32 low;
    qint32 high;
};

// Anything that is not a sphere, cylinder or torus gets the plane's bounds, so this is meant for
// the four kinds that reach the default branch of parsePrimitive.
void primitiveCounts(quint32 type, KZPrimitiveCount counts[2])
{
    switch (type) {
    case N_SPHERE:
        counts[0] = {"sphere rows", KZPrimSphereNode::MinRows, KZPrimSphereNode::MaxRows};
        counts[1] = {"sphere columns", KZPrimSphereNode::MinColumns, KZPrimSphereNode::MaxColumns};
        return;
    case N_CYLINDER:
        counts[0] = {"cylinder rows", KZPrimCylinderNode::MinRows, KZPrimCylinderNode::MaxRows};
        counts[1] = {"cylinder columns", KZPrimCylinderNode::MinColumns, KZPrimCylinderNode::MaxColumns};
        return;
    case N_TORUS:
        counts[0] = {"torus rings", KZPrimTorusNode::MinRings, KZPrimTorusNode::MaxRings};
        // The second count of a torus shares the bounds of the first.
        counts[1] = {"tube rings", KZPrimTorusNode::MinRings, KZPrimTorusNode::MaxRings};
        return;
    default:
        counts[0] = {"U divisions", KZPrimPlaneNode::MinDivisions, KZPrimPlaneNode::MaxDivisions};
        counts[1] = {"V divisions", KZPrimPlaneNode::MinDivisions, KZPrimPlaneNode::MaxDivisions};
        return;
    }
}

bool parsePrimitive(KZRecordReader &in, quint32 type, KZPrimitiveRecord &r)
{
    if (!in.readI32(r.shader, "primitive shader"))
        return false;
    bool ok = true;
    switch (type) {
    case N_CUBE:
        ok = in.readF32(r.lengths[0], "cube size") && in.readF32(r.lengths[1], "cube size")
             && in.readF32(r.lengths[2], "cube size");
        // Version 1.0 stored half the size.
        if (in.version() == 1.0f)
            for (float &length : r.lengths)
                length *= 2.0f;
        break;
    case N_PTEXT:
        ok = in.readString(r.text, "text") && in.readString(r.fontFamily, "font family")
             && in.readBool(r.bold, "bold") && in.readBool(r.italic, "italic")
             && in.readI32(r.pixelSize, "font pixel size") && in.readF32(r.lengths[0], "text depth")
             && in.readI32(r.alignment, "text alignment");
        break;
    default: {
        // The bounds are fetched before reading, so a count outside them fails while parsing,
        // before a generator can size anything from it.
        KZPrimitiveCount counts[2];
        primitiveCounts(type, counts);
        ok = in.readF32(r.lengths[0], "primitive length")
             && (type == N_SPHERE || in.readF32(r.lengths[1], "primitive length"))
             && in.readRange(r.counts[0], counts[0].low, counts[0].high, counts[0].field)
             && in.readRange(r.counts[1], counts[1].low, counts[1].high, counts[1].field);
        break;
    }
    }
    // The unused places are read only when the fields before them were, so an earlier failure is
    // not followed by a second one.
    if (ok && (type == N_CUBE || type == N_PTEXT) && in.from(4.1f)) {
        qint32 reserved = 0;
        float reservedFloat = 0.0f;
        ok = in.readI32(reserved, "primitive reserved") && in.readI32(reserved, "primitive reserved")
             && in.readF32(reservedFloat, "primitive reserved") && in.readF32(reservedFloat, "primitive reserved");
    }
    return ok;
}

// ---- Bones ----------------------------------------------------------------------------------

void writeBone(QDataStream &out, const KZBoneRecord &b, float version)
{
    out << qint32(N_BONE) << b.id << b.itemId << b.parentItemId << b.expanded;
    writePrefix(out, b.prefix);
    // The second flag goes out as a 4-byte integer while movable is a one-byte bool; mixing up the
    // two widths would shift every field after them.
    out << b.length << b.parentBone << b.viewType << b.movable << qint32(b.secondFlag ? 1 : 0) << b.listPosition
        << qint32(0);
    if (version >= 2.6f) {
        out << b.limitsEnabled;
        for (float limit : b.limits)
            out << limit;
    }
    writeTags(out, b.tags, version);
}

bool parseBone(KZRecordReader &in, KZBoneRecord &b)
{
    qint32 type = 0, second = 0, reserved = 0;
    if (!in.readI32(type, "bone type code"))
        return false;
    // Each bone repeats its type code, so a reader that has lost its place among the bones is
    // stopped here and does not take stray bytes for ids.
    if (quint32(type) != N_BONE)
        return in.fail(KZRecordReader::tr("bone type code %1 is not a bone's").arg(type));
    if (!in.readU64(b.id, "bone id") || !in.readU64(b.itemId, "bone item id")
        || !in.readU64(b.parentItemId, "bone parent item id") || !in.readBool(b.expanded, "bone expanded")
        || !parsePrefix(in, b.prefix) || !in.readF32(b.length, "bone length")
        || !in.readU64(b.parentBone, "parent bone id") || !in.readI32(b.viewType, "bone view type")
        || !in.readBool(b.movable, "bone movable") || !in.readI32(second, "bone second flag")
        || !in.readI32(b.listPosition, "bone list position") || !in.readI32(reserved, "bone reserved"))
        return false;
    b.secondFlag = second != 0;
    // Older bones have no limits in the file and keep the range set by the constructor.
    if (in.from(2.6f)) {
        if (!in.readBool(b.limitsEnabled, "rotation limits enabled"))
            return false;
        for (float &limit : b.limits)
            if (!in.readF32(limit, "rotation limit"))
                return false;
    }
    return parseTags(in, b.tags);
}

void writeInterpolation(QDataStream &out, const quint8 table[64])
{
    for (int i = 0; i < 16; ++i) {
        // Four table bytes are taken as one little-endian word, and the stream writes it
        // big-endian, so each group of four is reversed: 01 02 03 04 lies in the file as 04 03 02
        // 01. parseInterpolation reverses the groups again.
        const quint32 bits = qFromLittleEndian<quint32>(table + 4 * i);
        if (out.floatingPointPrecision() == QDataStream::SinglePrecision) {
            out << bits;  // the float's big-endian image, bit for bit
        } else {
            // In files with 8-byte floats the four bytes are taken as a float and widened on
            // writing; the parser narrows the value and copies its bits back.
            float value;
            std::memcpy(&value, &bits, 4);
            out << value;
        }
    }
}

bool parseInterpolation(KZRecordReader &in, quint8 table[64])
{
    for (int i = 0; i < 16; ++i) {
        quint32 bits = 0;
        // Read as an integer, not as a float, so that each bit pattern comes through unchanged,
        // even one that is no ordinary number.
        if (in.floatSize() == 4) {
            if (!in.readU32(bits, "key interpolation"))
                return false;
        } else {
            float value = 0.0f;
            if (!in.readF32(value, "key interpolation"))
                return false;
            std::memcpy(&bits, &value, 4);
        }
        qToLittleEndian<quint32>(bits, table + 4 * i);
    }
    return true;
}

void writeAnimation(QDataStream &out, const KZBoneAnimationRecord &a)
{
    out << a.format << a.id << qint32(a.tracks.size());
    for (const KZBoneTrackRecord &t : a.tracks) {
        out << t.boneName << t.bone << qint32(t.keys.size());
        for (const KZBoneKeyRecord &k : t.keys) {
            // The bone's name is stored again with each key, besides the one on the track, so the
            // parser reads it per key.
            out << k.boneName << k.frame;
            writeVector(out, k.translation);
            writeVector(out, k.translationKept);
            for (float q : k.rotation)
                out << q;
            writeInterpolation(out, k.interpolation);
        }
    }
    // An unused closing word; parseAnimation fails when it is missing.
    out << qint32(0);
}

bool parseAnimation(KZRecordReader &in, KZBoneAnimationRecord &a)
{
    const int fs = in.floatSize();
    qint32 tracks = 0, reserved = 0;
    // The smallest track is an empty name (4), a bone id (8) and a key count (4).
    if (!in.readU8(a.format, "animation format") || !in.readU64(a.id, "animation id")
        || !in.readCount(tracks, 4 + 8 + 4, "track count"))
        return false;
    a.tracks.clear();
    for (qint32 i = 0; i < tracks; ++i) {
        a.tracks.append(KZBoneTrackRecord());
        KZBoneTrackRecord &t = a.tracks.last();
        qint32 keys = 0;
        // The smallest key has an empty name, a frame and 26 numbers: two translations, a
        // rotation, and the curve table as 16 numbers. That is 112 bytes with 4-byte floats.
        if (!in.readString(t.boneName, "track bone name") || !in.readU64(t.bone, "track bone id")
            || !in.readCount(keys, 4 + 4 + (3 + 3 + 4 + 16) * fs, "key count"))
            return false;
        t.keys.resize(keys);
        for (KZBoneKeyRecord &k : t.keys) {
            if (!in.readString(k.boneName, "key bone name") || !in.readU32(k.frame, "key frame")
                || !in.readVector(k.translation, "key translation")
                || !in.readVector(k.translationKept, "key translation"))
                return false;
            for (float &q : k.rotation)
                if (!in.readF32(q, "key rotation"))
                    return false;
            if (!parseInterpolation(in, k.interpolation))
                return false;
        }
    }
    return in.readI32(reserved, "animation reserved");
}

void writeBoneContainer(QDataStream &out, const KZNodeRecord &n, float version)
{
    writePrefix(out, n.prefix);
    writeTags(out, n.tags, version);
    out << qint32(n.bones.size());
    for (const KZBoneRecord &b : n.bones)
        writeBone(out, b, version);
    // Older versions end after the bones. The parser tests the same limit, since otherwise it
    // would take the next item's bytes for an animation.
    if (version >= 2.4f)
        writeAnimation(out, n.animation);
}

bool parseBoneContainer(KZRecordReader &in, KZNodeRecord &n)
{
    qint32 count = 0;
    // Counts only the type code, three ids, the expanded flag and the prefix, 75 bytes with 4-byte
    // floats. A real bone is larger, so the check never refuses a count that fits.
    if (!parsePrefix(in, n.prefix) || !parseTags(in, n.tags)
        || !in.readCount(count, 4 + 3 * 8 + 1 + prefixBytes(in), "bone count"))
        return false;
    n.bones.clear();
    for (qint32 i = 0; i < count; ++i) {
        n.bones.append(KZBoneRecord());
        // Puts the bone's index into error messages, since its name may not have been read yet.
        in.setRecord(KZRecordReader::tr("bone %1").arg(i));
        if (!parseBone(in, n.bones.last()))
            return false;
    }
    in.setRecord(KZRecordReader::tr("bone animation"));
    return !in.from(2.4f) || parseAnimation(in, n.animation);
}

bool isModifierWithRecord(quint32 type)
{
    // Relies on the order of the type codes: each code between the two ends counts as a modifier
    // with a record. A new code placed inside the range needs a branch in both writeNodeItem and
    // parseNodeItem.
    return type >= N_MODBONE && type <= N_MODANCHOR;
}

bool isPrimitiveWithRecord(quint32 type)
{
    // The same reliance on the order of the codes; those inside the range go to writePrimitive and
    // parsePrimitive.
    return type >= N_SPHERE && type <= N_PTEXT;
}

} // namespace

bool hasNodeRecord(quint32 type)
{
    // Writer and parser both ask this function whether anything follows the item header. A type
    // added here needs its fields handled on both sides, or the items after it are read from the
    // wrong place.
    switch (type) {
    case N_BOOL:
    case N_INT:
    case N_FLOAT:
    case N_NULL:
    case N_MESH:
    case N_BLUEPRINT:
    case N_BONECONTAINER:
        return true;
    default:
        return isModifierWithRecord(type) || isPrimitiveWithRecord(type);
    }
}

void writePrefix(QDataStream &out, const KZPrefixRecord &p)
{
    // Changing this order or adding a field also changes parsePrefix and the size in prefixBytes,
    // which the count checks for bones and anchor meshes use.
    out << p.name << p.locked << p.visible;
    writeVector(out, p.scale);
    writeQuaternion(out, p.rotation);
    writeVector(out, p.translation);
}

bool parsePrefix(KZRecordReader &in, KZPrefixRecord &p)
{
    return in.readString(p.name, "name") && in.readBool(p.locked, "locked") && in.readBool(p.visible, "visible")
           && in.readVector(p.scale, "scale") && in.readQuaternion(p.rotation, "rotation")
           && in.readVector(p.translation, "translation");
}

void writeNodeItem(QDataStream &out, const KZNodeRecord &n, float version)
{
    out << qint32(n.type) << n.id << n.itemId << n.parentItemId;
    if (version >= 1.7f)
        out << n.expanded;
    // The three value nodes have no prefix, only a name, a value and tags. They and the other
    // kinds with a layout of their own return from this switch; the rest share the form prefix,
    // fields, tags.
    switch (n.type) {
    case N_BOOL:
        out << n.valueName << n.boolValue;
        writeTags(out, n.tags, version);
        return;
    case N_INT:
        out << n.valueName << n.intValue;
        writeTags(out, n.tags, version);
        return;
    case N_FLOAT:
        out << n.valueName << n.floatValue;
        writeTags(out, n.tags, version);
        return;
    case N_MESH:
        writePrefix(out, n.prefix);
        // The mesh goes before the tags, so that on reading its vertex and face counts are known
        // when the tags' indices are checked.
        writeMesh(out, n.mesh);
        writeTags(out, n.tags, version);
        return;
    case N_BLUEPRINT:
        writePrefix(out, n.prefix);
        // Here the tags come before the node's own fields, the other way round from the modifiers
        // and primitives.
        writeTags(out, n.tags, version);
        out << n.bluePrint.texture << n.bluePrint.projection << n.bluePrint.drawOrder << n.bluePrint.blendMode
            << n.bluePrint.opacity;
        // Eight unused places, four integers and then four floats, each -1; the parser reads them
        // and ignores the values.
        for (int i = 0; i < 4; ++i)
            out << qint32(-1);
        for (int i = 0; i < 4; ++i)
            out << -1.0f;
        return;
    case N_BONECONTAINER:
        writeBoneContainer(out, n, version);
        return;
    default:
        break;
    }
    // A type without a record is only its header, without even tags.
    if (!hasNodeRecord(n.type))
        return;
    writePrefix(out, n.prefix);
    switch (n.type) {
    case N_MODCLN: writeCloner(out, n.cloner); break;
    case N_MODSDV: writeSubdivision(out, n.subdivision, version); break;
    case N_MODSYM: writeSymmetry(out, n.symmetry, version); break;
    case N_MODFFD: writeFFD(out, n.ffd); break;
    case N_MODPIPE: writePipe(out, n.pipe); break;
    case N_MODSOL: writeSolidify(out, n.solidify); break;
    case N_MODHAIR: writeHair(out, n.hair); break;
    case N_MODANCHOR: writeAnchor(out, n.anchor); break;
    default:
        if (isPrimitiveWithRecord(n.type))
            writePrimitive(out, n.type, n.primitive, version);
        break;  // null node and bone deform: the prefix alone
    }
    writeTags(out, n.tags, version);
}

bool parseNodeItem(KZRecordReader &in, KZNodeRecord &n)
{
    qint32 type = 0;
    in.setRecord(KZRecordReader::tr("item header"));
    if (!in.readI32(type, "node type code") || !in.readU64(n.id, "node id")
        || !in.readU64(n.itemId, "item id") || !in.readU64(n.parentItemId, "parent item id")
        || (in.from(1.7f) && !in.readBool(n.expanded, "expanded")))
        return false;
    // The code is kept even when no branch knows it, so the caller can still see what the item
    // was.
    n.type = quint32(type);
    in.setRecord(QStringLiteral("%1 record").arg(nodeTypeName(n.type)));
    switch (n.type) {
    case N_BOOL:
        return in.readString(n.valueName, "name") && in.readBool(n.boolValue, "value") && parseTags(in, n.tags);
    case N_INT:
        return in.readString(n.valueName, "name") && in.readI32(n.intValue, "value") && parseTags(in, n.tags);
    case N_FLOAT:
        return in.readString(n.valueName, "name") && in.readF32(n.floatValue, "value") && parseTags(in, n.tags);
    case N_MESH:
        // The counts for the check come from the mesh's own functions, because a large mesh may
        // have left its vertices and faces in the file's bytes with the record vectors empty.
        if (!parsePrefix(in, n.prefix) || !parseMesh(in, n.mesh) || !parseTags(in, n.tags))
            return false;
        return checkMeshTagIndices(in, n.tags, n.mesh.vertexCount(), n.mesh.faceCount());
    case N_BLUEPRINT: {
        KZBluePrintRecord &b = n.bluePrint;
        // The tags are read ahead of the texture index, as writeNodeItem puts them.
        if (!parsePrefix(in, n.prefix) || !parseTags(in, n.tags) || !in.readI32(b.texture, "texture index")
            || !in.readI32(b.projection, "projection") || !in.readI32(b.drawOrder, "draw order")
            || !in.readI32(b.blendMode, "blend mode") || !in.readF32(b.opacity, "opacity"))
            return false;
        qint32 reserved = 0;
        float reservedFloat = 0.0f;
        for (int i = 0; i < 4; ++i)
            if (!in.readI32(reserved, "blueprint reserved"))
                return false;
        for (int i = 0; i < 4; ++i)
            if (!in.readF32(reservedFloat, "blueprint reserved"))
                return false;
        return true;
    }
    case N_BONECONTAINER:
        return parseBoneContainer(in, n);
    default:
        break;
    }
    // Succeeds without reading on, so the items after one without a record can still be read.
    if (!hasNodeRecord(n.type))
        return true;  // a header-only item
    if (!parsePrefix(in, n.prefix))
        return false;
    bool ok = true;
    switch (n.type) {
    case N_MODCLN: ok = parseCloner(in, n.cloner); break;
    case N_MODSDV: ok = parseSubdivision(in, n.subdivision); break;
    case N_MODSYM: ok = parseSymmetry(in, n.symmetry); break;
    case N_MODFFD: ok = parseFFD(in, n.ffd); break;
    case N_MODPIPE: ok = parsePipe(in, n.pipe); break;
    case N_MODSOL: ok = parseSolidify(in, n.solidify); break;
    case N_MODHAIR: ok = parseHair(in, n.hair); break;
    case N_MODANCHOR: ok = parseAnchor(in, n.anchor); break;
    // A type that is no primitive either, such as the null node, has nothing between its prefix
    // and its tags, and ok stays true.
    default:
        if (isPrimitiveWithRecord(n.type))
            ok = parsePrimitive(in, n.type, n.primitive);
        break;
    }
    // The tags are tried only after the fields were read in full, because after a failure the
    // reader no longer stands where the tags begin.
    return ok && parseTags(in, n.tags);
}

} // namespace kzrecord
