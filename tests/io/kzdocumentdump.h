#pragma once

// A canonical text of the open document, one line per field group, so that two documents (one
// opened by an earlier build, one by this one) compare line by line and a difference names its
// node and field. The document is captured as the writer captures it, with the ids renumbered in
// order of appearance; each node's record is written with the record writer and hashed, and the
// mesh, tag and bone parts also get lines of their own (every element of a small mesh). Fields an
// earlier build did not capture are cleared first: the bones' list positions (the bone list order
// gets a line of its own from the live containers) and an embedded texture's kept PNG (its pixels
// are hashed instead). Kept to calls that earlier builds have. Header-only.

#include "kzrecordtestutil.h"
#include "kzscenefixture.h"

#include "io/kzdocumentrecords.h"
#include "io/kzfilewriter.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace kzdocumentdump {

inline QString number(double value)
{
    return QString::number(value, 'g', 9);
}

inline QString vec(const zvm::Vector3 &v)
{
    return QStringLiteral("(%1 %2 %3)").arg(number(v.x), number(v.y), number(v.z));
}

inline QString hash(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().left(16));
}

// The bytes the stream writer makes, at the current file version.
template<typename Write>
QString writtenHash(Write write)
{
    return hash(kzio::streamBytes(4.4f, write));
}

// Fields that only later builds capture, cleared where the record has them.
template<typename Bone>
auto clearListPosition(Bone &bone, int) -> decltype(bone.listPosition = 0, void())
{
    bone.listPosition = 0;
}
template<typename Bone>
void clearListPosition(Bone &, long)
{
}
template<typename Texture>
auto clearKeptPng(Texture &texture, int) -> decltype(texture.png = QByteArray(), void())
{
    texture.png = QByteArray();
}
template<typename Texture>
void clearKeptPng(Texture &, long)
{
}

// The schematic stream's records, one line each, their ids renumbered with the nodes'.
inline void appendSchematic(QStringList &lines, const QByteArray &stream, kzio::IdRenumbering &ids)
{
    QDataStream in(stream);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        qint32 tag = 0;
        quint64 id = 0;
        quint64 other = 0;
        in >> tag;
        if (tag != QNEBlock::Type) {
            in >> id >> other;
            ids.map(id);
            ids.map(other);
            lines << QStringLiteral("  link %1 %2 %3").arg(tag).arg(id).arg(other);
            continue;
        }
        bool flag = false;
        float x = 0.0f, y = 0.0f;
        qint32 ports = 0;
        in >> flag >> id >> x >> y >> ports;
        ids.map(id);
        QString line = QStringLiteral("  block %1 %2 (%3 %4)").arg(flag).arg(id).arg(number(x), number(y));
        for (qint32 i = 0; i < ports && in.status() == QDataStream::Ok; ++i) {
            QString name;
            qint32 kind = 0;
            bool output = false;
            in >> id >> name >> flag >> kind >> output >> other;
            ids.map(id);
            ids.map(other);
            line += QStringLiteral(" | %1 \"%2\" %3 %4 %5 %6").arg(id).arg(name).arg(flag).arg(kind).arg(output).arg(other);
        }
        lines << line;
    }
    lines << QStringLiteral("  end %1").arg(in.status());
}

inline QString vertexLine(const KZMeshVertexRecord &v)
{
    return QStringLiteral("    v %1 w%2").arg(vec(v.position), number(v.weight));
}

inline QString faceLine(const KZMeshFaceRecord &f)
{
    QString line = QStringLiteral("    f s%1").arg(f.shader);
    for (int c = 0; c < f.count && c < 4; ++c) {
        const KZMeshCornerRecord &k = f.corners[c];
        line += QStringLiteral(" %1 (%2 %3) %4,%5,%6,%7")
                    .arg(k.vertex)
                    .arg(number(k.uv.x), number(k.uv.y), number(k.color.x), number(k.color.y), number(k.color.z),
                         number(k.color.w));
    }
    return line;
}

inline QString edgeLine(const KZMeshEdgeRecord &e)
{
    return QStringLiteral("    e %1-%2 w%3").arg(e.lower).arg(e.higher).arg(number(e.weight));
}

// Every element of a mesh up to that many faces, else a hash of each part.
constexpr int kListedFaces = 64;

template<typename Records, typename Line>
void appendPart(QStringList &lines, const QString &part, const Records &records, bool listed, Line line)
{
    QStringList own;
    for (const auto &record : records)
        own << line(record);
    if (listed)
        lines << own;
    else
        lines << QStringLiteral("    %1 %2").arg(part, hash(own.join(QLatin1Char('\n')).toUtf8()));
}

inline void appendMesh(QStringList &lines, const KZMeshRecord &m)
{
    // Only weighted edges tell more than the faces do: the count says whether the table holds
    // every side.
    int weighted = 0;
    for (const KZMeshEdgeRecord &e : m.edges)
        weighted += e.weight != 0.0f;
    lines << QStringLiteral("  mesh vertices %1 faces %2 edges %3 weighted %4 smooth %5")
                 .arg(m.vertices.size())
                 .arg(m.faces.size())
                 .arg(m.edges.size())
                 .arg(weighted)
                 .arg(number(m.smoothAngle));
    const bool listed = m.faces.size() <= kListedFaces;
    appendPart(lines, QStringLiteral("vertices"), m.vertices, listed, vertexLine);
    appendPart(lines, QStringLiteral("faces"), m.faces, listed, faceLine);
    appendPart(lines, QStringLiteral("edges"), m.edges, listed, edgeLine);
}

inline void appendTags(QStringList &lines, const QVector<KZTagRecord> &tags, const QString &indent)
{
    for (const KZTagRecord &t : tags)
        lines << QStringLiteral("%1tag %2 \"%3\" %4")
                     .arg(indent, nodeTypeName(t.type), t.name,
                          writtenHash([&t](QDataStream &out) { kzrecord::writeTag(out, t, 4.4f); }));
}

inline void appendNode(QStringList &lines, int index, KZNodeRecord n)
{
    for (KZBoneRecord &b : n.bones)
        clearListPosition(b, 0);
    const KZPrefixRecord &p = n.prefix;
    lines << QStringLiteral("node %1 %2 \"%3\" item %4 parent %5 expanded %6")
                 .arg(index)
                 .arg(nodeTypeName(n.type), p.name)
                 .arg(n.itemId)
                 .arg(n.parentItemId)
                 .arg(n.expanded);
    lines << QStringLiteral("  prefix locked %1 visible %2 scale %3 rotation (%4 %5 %6 %7) translation %8")
                 .arg(p.locked)
                 .arg(p.visible)
                 .arg(vec(p.scale), number(p.rotation.w), number(p.rotation.x), number(p.rotation.y),
                      number(p.rotation.z), vec(p.translation));
    if (n.type == N_MESH)
        appendMesh(lines, n.mesh);
    appendTags(lines, n.tags, QStringLiteral("  "));
    for (const KZBoneRecord &b : n.bones) {
        QStringList limits;
        for (float limit : b.limits)
            limits << number(limit);
        lines << QStringLiteral("  bone \"%1\" item %2 parent %3 bone %4 length %5 view %6 flags %7%8%9%10 limits %11 at %12")
                     .arg(b.prefix.name)
                     .arg(b.itemId)
                     .arg(b.parentItemId)
                     .arg(b.parentBone)
                     .arg(number(b.length))
                     .arg(b.viewType)
                     .arg(b.expanded)
                     .arg(b.movable)
                     .arg(b.secondFlag)
                     .arg(b.limitsEnabled)
                     .arg(limits.join(QLatin1Char(' ')), vec(b.prefix.translation));
        appendTags(lines, b.tags, QStringLiteral("    "));
    }
    lines << QStringLiteral("  record %1").arg(hash(kzio::nodeBytes(n)));
}

// The settings and materials of the document record.
inline void appendSettings(QStringList &lines, KZDocumentRecord &d)
{
    lines << QStringLiteral("texts \"%1\" \"%2\" \"%3\" \"%4\" \"%5\" \"%6\"")
                 .arg(d.projectName, d.information, d.modelName, d.modelNameEnglish, d.comment, d.commentEnglish);
    lines << QStringLiteral("light %1 %2").arg(d.lightColor.name(QColor::HexArgb), vec(d.lightVector));
    lines << QStringLiteral("environment %1").arg(writtenHash([&d](QDataStream &out) {
        kzrecord::writeEnvironment(out, d.environment, 4.4f);
    }));
    for (const KZCameraRecord &c : d.cameras)
        lines << QStringLiteral("camera %1").arg(writtenHash([&c](QDataStream &out) { kzrecord::writeCamera(out, c, 4.4f); }));
    for (const KZGridRecord &g : d.grids)
        lines << QStringLiteral("grid %1 %2 %3 %4").arg(g.plane).arg(g.axisLinesOff).arg(g.cells).arg(number(g.cellSize));
    for (KZTextureEntryRecord &t : d.textures) {
        const QImage image = t.image.convertToFormat(QImage::Format_ARGB32);
        lines << QStringLiteral("texture %1 %2 \"%3\" \"%4\" image %5x%6 %7")
                     .arg(quint32(t.type), 0, 16)
                     .arg(t.id)
                     .arg(t.name, t.path)
                     .arg(image.width())
                     .arg(image.height())
                     .arg(hash(QByteArray(reinterpret_cast<const char *>(image.constBits()), int(image.sizeInBytes()))));
        clearKeptPng(t, 0);
        t.image = QImage();
    }
    lines << QStringLiteral("textures %1").arg(writtenHash([&d](QDataStream &out) {
        for (const KZTextureEntryRecord &t : d.textures)
            kzrecord::writeTextureEntry(out, t, 4.4f);
    }));
    for (const KZShaderEntryRecord &s : d.shaders)
        lines << QStringLiteral("shader %1 %2 \"%3\" %4")
                     .arg(quint32(s.type), 0, 16)
                     .arg(s.id)
                     .arg(s.name, writtenHash([&s](QDataStream &out) { kzrecord::writeShaderEntry(out, s, 4.4f); }));
    QStringList tiles;
    for (const KZTileOrderRecord *order : {&d.textureTiles, &d.shaderTiles}) {
        tiles << QString::number(order->sizeMode);
        for (quint64 id : order->tiles)
            tiles << QString::number(id);
        tiles << QStringLiteral("|");
    }
    lines << QStringLiteral("tiles ") + tiles.join(QLatin1Char(' '));
}

// The display frames, current items and schematic of the document record.
inline void appendViews(QStringList &lines, const KZDocumentRecord &d, kzio::IdRenumbering &ids)
{
    for (const KZDisplayFrameRecord &f : d.displayFrames) {
        QStringList items;
        for (const KZDisplayItemRecord &item : f.items)
            items << QStringLiteral("%1:%2:%3").arg(item.type).arg(item.id).arg(item.name);
        lines << QStringLiteral("frame %1 \"%2\" %3").arg(f.id).arg(f.name, items.join(QLatin1Char(' ')));
    }
    lines << QStringLiteral("current node %1 shader %2 texture %3 bone %4 container %5")
                 .arg(d.currentNode)
                 .arg(d.currentShader)
                 .arg(d.currentTexture)
                 .arg(d.currentBone)
                 .arg(d.currentBoneContainer);
    const QTransform &t = d.schematicTransform;
    lines << QStringLiteral("schematic (%1 %2 %3 %4 %5 %6) scene (%7 %8 %9 %10) view (%11 %12 %13 %14) stream %15")
                 .arg(number(t.m11()), number(t.m12()), number(t.m21()), number(t.m22()), number(t.dx()), number(t.dy()))
                 .arg(number(d.sceneRect.x()), number(d.sceneRect.y()), number(d.sceneRect.width()),
                      number(d.sceneRect.height()))
                 .arg(number(d.viewSceneRect.x()), number(d.viewSceneRect.y()), number(d.viewSceneRect.width()),
                      number(d.viewSceneRect.height()))
                 .arg(d.schematic.size());
    appendSchematic(lines, d.schematic, ids);
}

// Calls fn with each live node of that kind, in the project's order.
template<typename Node, typename Fn>
void forEachLive(Fn fn)
{
    if (KZProject *project = KZProject::instance())
        for (KZNode *node : project->allNodes())
            if (auto *live = qobject_cast<Node *>(node))
                if (!live->isDeleted())
                    fn(live);
}

// The bone list of each live bone container, in list order.
inline void appendBoneLists(QStringList &lines)
{
    forEachLive<KZBoneContainer>([&lines](KZBoneContainer *container) {
        QStringList names;
        for (const KZBone *bone : container->bones())
            if (bone && !bone->isDeleted())
                names << bone->name();
        lines << QStringLiteral("bone list \"%1\": %2").arg(container->name(), names.join(QLatin1Char(' ')));
    });
}

// The edge table of each live mesh as the open built it: its edges with the faces each lists (in
// key order, the faces renumbered without the empty slots), and how many face sides find no edge
// or an edge that does not list the face.
inline void appendEdgeLinks(QStringList &lines)
{
    forEachLive<KZMeshNode>([&lines](KZMeshNode *mesh) {
        // Faces by their place among the live faces, as a file numbers them.
        QVector<int> live(mesh->faceCount(), -1);
        for (int f = 0, n = 0; f < mesh->faceCount(); ++f)
            if (mesh->faceAt(f))
                live[f] = n++;
        QMap<quint64, QString> edges;
        for (const KZEdge *edge : mesh->edges()) {
            QStringList faces;
            for (qint32 f : edge->faces)
                faces << QString::number(f >= 0 && f < live.size() ? live.at(f) : f);
            edges.insert(edge->key(), QStringLiteral("%1-%2:%3").arg(edge->lower).arg(edge->higher).arg(faces.join(QLatin1Char(','))));
        }
        int sides = 0;
        int unlinked = 0;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            for (int c = 0; face && c < face->cornerCount; ++c) {
                ++sides;
                const KZEdge *edge = mesh->findEdge(face->vertexIndices[c], face->vertexIndices[(c + 1) % face->cornerCount]);
                unlinked += !edge || !std::count(edge->faces.begin(), edge->faces.end(), f);
            }
        }
        const QStringList all = edges.values();
        lines << QStringLiteral("links \"%1\" edges %2 sides %3 unlinked %4 %5")
                     .arg(mesh->name())
                     .arg(all.size())
                     .arg(sides)
                     .arg(unlinked)
                     .arg(all.size() <= 2 * kListedFaces ? all.join(QLatin1Char(' ')) : hash(all.join(QLatin1Char(' ')).toUtf8()));
    });
}

// The open document as lines.
inline QStringList dump()
{
    KZDocumentRecord d = KZFileWriter().capture(QString(), false);
    // The numbering goes on into the schematic's references.
    kzio::IdRenumbering ids;
    ids.document(d);
    QStringList lines;
    appendSettings(lines, d);
    for (int i = 0; i < d.nodes.size(); ++i)
        appendNode(lines, i, d.nodes.at(i));
    appendBoneLists(lines);
    appendEdgeLinks(lines);
    appendViews(lines, d, ids);
    return lines;
}

// Opens the file as the program does, into a new document with the main window and a schematic,
// and dumps it; an empty list when the open failed.
inline QStringList openedDump(const QString &path)
{
    KZGraphicsScene schematic;
    kzscene::Document doc(kzscene::Host::Window);
    doc.project()->setSchematicScene(&schematic);
    if (!doc.solution()->open(path))
        return QStringList();
    return dump();
}

} // namespace kzdocumentdump
