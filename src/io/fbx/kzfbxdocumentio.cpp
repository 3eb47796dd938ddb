/*
 * Turns the FBX document into a tree of generic records and back. Writing first gives each object
 * an id, then makes one record per object while gathering the child-parent links and type counts,
 * and lists the links last. Reading creates the objects under their file ids, applies the
 * connections, and only then settles what depends on them: texture images, the node tree, absolute
 * shape points, cluster checks and poses. Both directions share the name, enumeration and node
 * vector helpers at the top. A read fills a fresh document that replaces the caller's only on
 * success.
 */
#include "io/fbx/kzfbxdocumentio.h"

#include "io/fbx/kzfbxdocument.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

using P = KZFbxProperty;

// Width elements of type Elem at a time, straight from an array's bytes, made into items.
template <typename Elem, int Width, typename T, typename Make>
void kzFbxTuplesFromBytes(const char *raw, std::size_t n, std::vector<T> &out, Make make)
{
    // The storage must exist before the large page request, which is given its address and size.
    // With room for n items, push_back does not move the buffer afterwards.
    out.reserve(n);
    kzFbxPreferLargePages(out.data(), n * sizeof(T));
    // The byte pointer advances by one whole tuple: with Width 3 and float elements that is 12
    // bytes a step, with double elements 24.
    for (std::size_t i = 0; i < n; ++i, raw += Width * sizeof(Elem)) {
        Elem held[Width];
        // The bytes come from a QByteArray, which promises no alignment for Elem, so they are
        // copied into a properly typed local instead of being read through a cast pointer.
        std::memcpy(held, raw, sizeof held);
        double values[Width];
        // Every element type is widened to double, so one make function serves them all. A 64-bit
        // integer beyond 2^53 in size may be rounded here.
        for (int k = 0; k < Width; ++k)
            values[k] = double(held[k]);
        out.push_back(make(static_cast<const double *>(values)));
    }
}

// The numbers of an array (or a single number) taken Width at a time and made into items: a
// stored array is read straight from its bytes in one pass (an ASCII file gives integer arrays
// wherever every value is whole, so those are read in place too), other forms through a converted
// copy. The caller has checked that the count divides by Width.
template <int Width, typename T, typename Make>
bool kzFbxReadTuples(const KZFbxProperty &p, std::vector<T> &out, Make make)
{
    // Emptied first, so the result never mixes with earlier contents, whichever path is taken
    // below.
    out.clear();
    if (p.isArray() && !p.fill) {
        // Integer division drops a remainder: 10 values at Width 3 would give 3 items and lose the
        // last value without notice. That is why the callers test doubleCount() against the width
        // first.
        const std::size_t n = p.arrayCount() / Width;
        const char *raw = p.bytes.constData();
        // The stored type picks the element size once, outside the loop. A type not listed here
        // falls through to the converted copy, so it costs time and a second buffer but gives the
        // same items.
        switch (p.type) {
        case 'd': kzFbxTuplesFromBytes<double, Width>(raw, n, out, make); return true;
        case 'f': kzFbxTuplesFromBytes<float, Width>(raw, n, out, make); return true;
        case 'i': kzFbxTuplesFromBytes<qint32, Width>(raw, n, out, make); return true;
        case 'l': kzFbxTuplesFromBytes<qint64, Width>(raw, n, out, make); return true;
        default: break;
        }
    }
    // The slow path converts the whole property to doubles first; a property that cannot be
    // converted makes the read fail with out empty.
    std::vector<double> values;
    if (!p.toDoubles(values))
        return false;
    const std::size_t n = values.size() / Width;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(make(static_cast<const double *>(values.data() + i * Width)));
    return true;
}

// Maps a width known only at run time, as readElement has it, to the compile-time versions. A
// width outside 1 to 4 gives false, which readElement reports as a malformed array.
template <typename T, typename Make>
bool kzFbxReadTuples(const KZFbxProperty &p, int width, std::vector<T> &out, Make make)
{
    switch (width) {
    case 1: return kzFbxReadTuples<1>(p, out, make);
    case 2: return kzFbxReadTuples<2>(p, out, make);
    case 3: return kzFbxReadTuples<3>(p, out, make);
    case 4: return kzFbxReadTuples<4>(p, out, make);
    default: return false;
    }
}

// ---- names and enumerations ------------------------------------------------------------------

QByteArray kzFbxObjectName(const QByteArray &name, const char *cls, bool binary)
{
    // The binary form is the name, a zero byte, a one byte and the class; the ASCII form puts the
    // class first. "Body" of class "Model" becomes Body, 0, 1, Model or "Model::Body". The length
    // 2 is needed because the separator starts with a zero byte, which would otherwise end the
    // string at once.
    if (binary)
        return name + QByteArray("\0\1", 2) + cls;
    return QByteArray(cls) + "::" + name;
}

// Undoes kzFbxObjectName without being told the form. The binary separator is tried first, so a
// binary name that itself holds "::" stays whole. In the ASCII form only the first "::" splits:
// "Model::a::b" gives "a::b". A name with neither separator is returned unchanged.
QByteArray kzFbxPlainName(const QByteArray &stored)
{
    const int binarySeparator = stored.indexOf(QByteArray("\0\1", 2));
    if (binarySeparator >= 0)
        return stored.left(binarySeparator);
    const int asciiSeparator = stored.indexOf("::");
    if (asciiSeparator >= 0)
        return stored.mid(asciiSeparator + 2);
    return stored;
}

// The control point mapping is written in the format's own spelling, "ByVertice"; kzFbxMappingOf
// must keep accepting each text returned here for a document to survive a round trip.
const char *kzFbxMappingText(KZFbxMapping m)
{
    switch (m) {
    case KZFbxMapping::ByControlPoint: return "ByVertice";
    case KZFbxMapping::ByPolygonVertex: return "ByPolygonVertex";
    case KZFbxMapping::ByPolygon: return "ByPolygon";
    case KZFbxMapping::ByEdge: return "ByEdge";
    case KZFbxMapping::AllSame: return "AllSame";
    case KZFbxMapping::None: break;
    }
    return "NoMappingInformation";
}

// Takes three spellings for the control point mapping. An unknown text is not an error: the
// element is still read, with mapping None, and its users decide what to do with it.
KZFbxMapping kzFbxMappingOf(const QByteArray &t)
{
    if (t == "ByVertice" || t == "ByVertex" || t == "ByControlPoint")
        return KZFbxMapping::ByControlPoint;
    if (t == "ByPolygonVertex")
        return KZFbxMapping::ByPolygonVertex;
    if (t == "ByPolygon")
        return KZFbxMapping::ByPolygon;
    if (t == "ByEdge")
        return KZFbxMapping::ByEdge;
    if (t == "AllSame")
        return KZFbxMapping::AllSame;
    return KZFbxMapping::None;
}

// The return after the switch covers a value outside the enumeration, which the cases cannot
// catch.
const char *kzFbxReferenceText(KZFbxReference r)
{
    switch (r) {
    case KZFbxReference::Direct: return "Direct";
    case KZFbxReference::Index: return "Index";
    case KZFbxReference::IndexToDirect: return "IndexToDirect";
    }
    return "Direct";
}

// An unknown or absent text counts as Direct. An index array in the same element is then still
// read, but valueAt does not look at it.
KZFbxReference kzFbxReferenceOf(const QByteArray &t)
{
    if (t == "IndexToDirect")
        return KZFbxReference::IndexToDirect;
    if (t == "Index")
        return KZFbxReference::Index;
    return KZFbxReference::Direct;
}

// Names the class of both the skeleton's attribute record and the Model record of the node that
// carries it. On reading, the type comes back from the attribute record alone.
const char *kzFbxSkeletonClass(KZFbxSkeleton::SkeletonType t)
{
    switch (t) {
    case KZFbxSkeleton::SkeletonType::Root: return "Root";
    case KZFbxSkeleton::SkeletonType::Limb: return "Limb";
    case KZFbxSkeleton::SkeletonType::LimbNode: return "LimbNode";
    case KZFbxSkeleton::SkeletonType::Effector: return "Effector";
    }
    return "Root";
}

// The node's transform vectors beside Lcl Translation, Rotation and Scaling, written when they
// differ from their default (zero, or one for the geometric scaling).
struct KZFbxNodeVector
{
    // The property name as it appears in Properties70, used for writing and for lookup.
    const char *name;
    // A pointer to the member, so that one loop can reach each vector of a given node.
    KZFbxVector4 KZFbxNode::*member;
    // The value of all three components at which the writer leaves the property out. It must equal
    // what a new KZFbxNode holds, because the reader keeps the new node's value when the property
    // is absent.
    double fallback;
};
// Both writeNode and readNode loop over this table, so a row added here is written and read
// without further changes.
const KZFbxNodeVector kzFbxNodeVectors[] = {
    {"RotationOffset", &KZFbxNode::rotationOffset, 0.0},
    {"RotationPivot", &KZFbxNode::rotationPivot, 0.0},
    {"ScalingOffset", &KZFbxNode::scalingOffset, 0.0},
    {"ScalingPivot", &KZFbxNode::scalingPivot, 0.0},
    {"PreRotation", &KZFbxNode::preRotation, 0.0},
    {"PostRotation", &KZFbxNode::postRotation, 0.0},
    {"GeometricTranslation", &KZFbxNode::geometricTranslation, 0.0},
    {"GeometricRotation", &KZFbxNode::geometricRotation, 0.0},
    {"GeometricScaling", &KZFbxNode::geometricScaling, 1.0},
};

// ---- writer ----------------------------------------------------------------------------------

class KZFbxTreeBuilder
{
public:
    // Meant for one build: ids, links and type counts pile up in the members and are not reset
    // between calls.
    KZFbxTreeBuilder(const KZFbxDocument &document, bool binary) : m_doc(document), m_binary(binary) {}

    // Assembles the sections in file order, though not in the order they are computed: the objects
    // are made before the definitions that precede them in the file.
    KZFbxRecordTree build(int version)
    {
        KZFbxRecordTree tree;
        tree.version = version;
        tree.binary = m_binary;
        // Comes first, because each object record and each link below looks up its id.
        assignIds();
        tree.records.push_back(header(version));
        tree.records.push_back(globalSettings());
        KZFbxRecord documents("Documents");
        documents.add("Count", {P::fromInt(1)});
        KZFbxRecord &scene = documents.add("Document", {P::fromLong(m_sceneId), P::fromString("Scene"), P::fromString("Scene")});
        // The root node has no object record; it is known only by this id 0, the same one
        // assignIds gives it.
        scene.add("RootNode", {P::fromLong(0)});
        tree.records.push_back(std::move(documents));
        tree.records.emplace_back("References");
        // Filled here but appended after the definitions: writeObjects counts the records per
        // type, and definitions() needs those counts. Calling definitions() first would declare no
        // object types but GlobalSettings.
        KZFbxRecord objects("Objects");
        writeObjects(objects);
        tree.records.push_back(definitions());
        tree.records.push_back(std::move(objects));
        KZFbxRecord connections("Connections");
        // Links are written after all objects, in the order they were gathered, which carries
        // meaning for materials, clusters and shape targets. A plain link is "OO", child, parent;
        // a link to a property is "OP" with the property name as a fourth value, for instance
        // "OP", 1000009, 1000005, "DiffuseColor" for a texture on a material.
        for (const Link &l : m_links) {
            std::vector<P> props{P::fromString(l.property.isEmpty() ? "OO" : "OP"), P::fromLong(l.child), P::fromLong(l.parent)};
            if (!l.property.isEmpty())
                props.push_back(P::fromString(l.property));
            connections.add("C", std::move(props));
        }
        tree.records.push_back(std::move(connections));
        return tree;
    }

private:
    struct Link
    {
        // Ids, not pointers, since that is the form in which connections are stored.
        qint64 child, parent;
        // Empty for a link between two objects; otherwise the property of the parent that the
        // child feeds.
        QByteArray property;
    };

    // Numbers the objects in the document's own order, so the same document gives the same ids
    // each time.
    void assignIds()
    {
        // The scene takes 1000000 and the first object 1000001. Counting up from there keeps clear
        // of 0, which is reserved for the root.
        qint64 next = 1000000;
        m_sceneId = next++;
        for (const auto &o : m_doc.objects())
            if (o.get() != m_doc.rootNode())
                m_ids.insert(o.get(), next++);
        // The reader relies on this 0 too: it takes parent id 0 as the root and ignores an object
        // record that claims that id.
        m_ids.insert(m_doc.rootNode(), 0);
    }

    // Gives -1 for a null pointer and for an object that does not belong to this document.
    qint64 id(const KZFbxObject *o) const { return m_ids.value(o, -1); }

    // Drops a link when either end has no id, so a null or foreign pointer leaves no connection to
    // a nonexistent object. The test is for >= 0 because 0 is the valid id of the root.
    void link(const KZFbxObject *child, const KZFbxObject *parent, const QByteArray &property = QByteArray())
    {
        const qint64 c = id(child), p = id(parent);
        if (c >= 0 && p >= 0)
            m_links.push_back(Link{c, p, property});
    }

    KZFbxRecord header(int version)
    {
        KZFbxRecord h("FBXHeaderExtension");
        h.add("FBXHeaderVersion", {P::fromInt(1003)});
        h.add("FBXVersion", {P::fromInt(version)});
        h.add("EncryptionType", {P::fromInt(0)});
        h.add("Creator", {P::fromString("KAZUV2 FBX")});
        // The nesting of header, SceneInfo and MetaData is the path readInfo walks down again, so
        // these names must stay in step with it.
        KZFbxRecord &info = h.add("SceneInfo", {P::fromString(kzFbxObjectName("SceneInfo", "GlobalInfo", m_binary)),
                                                P::fromString("UserData")});
        info.add("Type", {P::fromString("UserData")});
        info.add("Version", {P::fromInt(100)});
        KZFbxRecord &meta = info.add("MetaData");
        meta.add("Version", {P::fromInt(100)});
        const KZFbxDocumentInfo &d = m_doc.info;
        meta.add("Title", {P::fromString(d.title)});
        meta.add("Subject", {P::fromString(d.subject)});
        meta.add("Author", {P::fromString(d.author)});
        meta.add("Keywords", {P::fromString(d.keywords)});
        meta.add("Revision", {P::fromString(d.revision)});
        meta.add("Comment", {P::fromString(d.comment)});
        return h;
    }

    // Builds one Properties70 entry: name, type, label and flags as strings, then the values. The
    // values therefore start at position 4, which number() and vector() in the reader count on.
    static void prop(KZFbxRecord &p70, const char *name, const char *type, const char *label, const char *flags,
                     std::vector<P> values)
    {
        std::vector<P> props{P::fromString(name), P::fromString(type), P::fromString(label), P::fromString(flags)};
        for (P &v : values)
            props.push_back(std::move(v));
        p70.add("P", std::move(props));
    }
    // Writes x, y and z only. With the four strings ahead of them the entry has 7 values, the
    // least that the reader's vector() accepts.
    static void vec(KZFbxRecord &p70, const char *name, const char *type, const char *label, const char *flags,
                    const KZFbxVector4 &v)
    {
        prop(p70, name, type, label, flags, {P::fromDouble(v[0]), P::fromDouble(v[1]), P::fromDouble(v[2])});
    }

    // Writes constants only: axes and unit are not taken from the document, so each file written
    // here declares the same ones whatever the document holds.
    KZFbxRecord globalSettings()
    {
        KZFbxRecord g("GlobalSettings");
        g.add("Version", {P::fromInt(1000)});
        KZFbxRecord &p70 = g.add("Properties70");
        prop(p70, "UpAxis", "int", "Integer", "", {P::fromInt(1)});
        prop(p70, "UpAxisSign", "int", "Integer", "", {P::fromInt(1)});
        prop(p70, "FrontAxis", "int", "Integer", "", {P::fromInt(2)});
        prop(p70, "FrontAxisSign", "int", "Integer", "", {P::fromInt(1)});
        prop(p70, "CoordAxis", "int", "Integer", "", {P::fromInt(0)});
        prop(p70, "CoordAxisSign", "int", "Integer", "", {P::fromInt(1)});
        prop(p70, "UnitScaleFactor", "double", "Number", "", {P::fromDouble(1.0)});
        return g;
    }

    // Valid only after writeObjects, which fills the type counts.
    KZFbxRecord definitions() const
    {
        KZFbxRecord d("Definitions");
        d.add("Version", {P::fromInt(100)});
        // Starts at 1 for the GlobalSettings entry, which is no object of the document and so is
        // not in the counts. Three models and two geometries give a Count of 6.
        int total = 1;
        for (auto it = m_typeCounts.begin(); it != m_typeCounts.end(); ++it)
            total += it->second;
        d.add("Count", {P::fromInt(total)});
        d.add("ObjectType", {P::fromString("GlobalSettings")}).add("Count", {P::fromInt(1)});
        // The map keeps its keys sorted, so the types come out in a fixed order.
        for (auto it = m_typeCounts.begin(); it != m_typeCounts.end(); ++it)
            d.add("ObjectType", {P::fromString(it->first)}).add("Count", {P::fromInt(it->second)});
        return d;
    }

    // Opens the record of an object and counts it. Every object record must be made through here,
    // or the definitions would disagree with the objects. Type and name class can differ: a
    // cluster is a "Deformer" record whose name carries "SubDeformer" and whose subclass is
    // "Cluster". The returned record is filled by the caller.
    KZFbxRecord &object(KZFbxRecord &objects, const char *type, const KZFbxObject *o, const char *nameClass,
                        const char *subclass)
    {
        // Counted by record type, so skins, clusters, blend shapes and channels all add to
        // "Deformer".
        ++m_typeCounts[QByteArray(type)];
        return objects.add(type, {P::fromLong(id(o)), P::fromString(kzFbxObjectName(o->name, nameClass, m_binary)),
                                  P::fromString(subclass)});
    }

    // Picks the writer by the object's actual class. Target shapes match none of the cases and are
    // left for writeShapes at the end.
    void writeObjects(KZFbxRecord &objects)
    {
        for (const auto &owned : m_doc.objects()) {
            const KZFbxObject *o = owned.get();
            // The root is not written; the links of the top-level nodes name it by id 0.
            if (o == m_doc.rootNode())
                continue;
            if (auto *n = dynamic_cast<const KZFbxNode *>(o))
                writeNode(objects, n);
            else if (auto *m = dynamic_cast<const KZFbxMesh *>(o))
                writeMesh(objects, m);
            else if (auto *s = dynamic_cast<const KZFbxSkeleton *>(o)) {
                KZFbxRecord &r = object(objects, "NodeAttribute", s, "NodeAttribute", kzFbxSkeletonClass(s->skeletonType));
                KZFbxRecord &p70 = r.add("Properties70");
                prop(p70, "Size", "double", "Number", "", {P::fromDouble(s->size)});
                prop(p70, "LimbLength", "double", "Number", "H", {P::fromDouble(s->limbLength)});
                // Lets the reader recognise a skeleton even when it does not know the record's
                // class.
                r.add("TypeFlags", {P::fromString("Skeleton")});
            } else if (auto *nu = dynamic_cast<const KZFbxNull *>(o)) {
                KZFbxRecord &r = object(objects, "NodeAttribute", nu, "NodeAttribute", "Null");
                r.add("TypeFlags", {P::fromString("Null")});
            } else if (auto *mat = dynamic_cast<const KZFbxMaterial *>(o))
                writeMaterial(objects, mat);
            else if (auto *t = dynamic_cast<const KZFbxFileTexture *>(o))
                writeTexture(objects, t);
            else if (auto *skin = dynamic_cast<const KZFbxSkin *>(o)) {
                KZFbxRecord &r = object(objects, "Deformer", skin, "Deformer", "Skin");
                r.add("Version", {P::fromInt(101)});
                r.add("Link_DeformAcuracy", {P::fromDouble(50.0)});
                // The clusters are linked in list order, and the reader adds them back in
                // connection order, so the order survives.
                for (const KZFbxCluster *c : skin->clusters)
                    link(c, skin);
            } else if (auto *c = dynamic_cast<const KZFbxCluster *>(o))
                writeCluster(objects, c);
            else if (auto *bs = dynamic_cast<const KZFbxBlendShape *>(o)) {
                KZFbxRecord &r = object(objects, "Deformer", bs, "Deformer", "BlendShape");
                r.add("Version", {P::fromInt(100)});
                for (const KZFbxBlendShapeChannel *ch : bs->channels)
                    link(ch, bs);
            } else if (auto *ch = dynamic_cast<const KZFbxBlendShapeChannel *>(o)) {
                KZFbxRecord &r = object(objects, "Deformer", ch, "SubDeformer", "BlendShapeChannel");
                r.add("Version", {P::fromInt(100)});
                r.add("DeformPercent", {P::fromDouble(ch->deformPercent)});
                // The k-th weight belongs to the k-th target. The shapes are linked in the same
                // order just below, and the reader pairs them again by counting the shape links,
                // so weights and links must not be reordered separately.
                r.add("FullWeights", {P::viewArray('d', ch->fullWeights)});
                for (const KZFbxShape *s : ch->targets)
                    link(s, ch);
            } else if (auto *pose = dynamic_cast<const KZFbxPose *>(o))
                writePose(objects, pose);
        }
        // Only now is each mesh written and its shapes noted with their base in m_shapeBase. A
        // shape may come before its mesh in the object list, so writing it inside the loop could
        // miss the base.
        writeShapes(objects);
    }

    void writeNode(KZFbxRecord &objects, const KZFbxNode *n)
    {
        // A node without an attribute is also written as "Null". The reader takes the attribute
        // from the connection and not from this class.
        const char *cls = "Null";
        if (n->mesh())
            cls = "Mesh";
        else if (n->skeleton())
            cls = kzFbxSkeletonClass(n->skeleton()->skeletonType);
        KZFbxRecord &r = object(objects, "Model", n, "Model", cls);
        r.add("Version", {P::fromInt(232)});
        KZFbxRecord &p70 = r.add("Properties70");
        const KZFbxVector4 zero;
        // Rotation order and inherit type are left out at their defaults; the reader then takes
        // enumerator 0.
        if (n->rotationOrder != KZFbxRotationOrder::XYZ)
            prop(p70, "RotationOrder", "enum", "", "", {P::fromInt(int(n->rotationOrder))});
        if (n->inheritType != KZFbxInheritType::RrSs)
            prop(p70, "InheritType", "enum", "", "", {P::fromInt(int(n->inheritType))});
        // In FBX the pre- and post-rotation and the rotation order take effect only when this flag
        // is on, so it is set as soon as one of them departs from its default.
        if (!n->preRotation.sameXYZ(zero) || !n->postRotation.sameXYZ(zero) || n->rotationOrder != KZFbxRotationOrder::XYZ)
            prop(p70, "RotationActive", "bool", "", "", {P::fromInt(1)});
        // A vector equal to its default is skipped: a geometric scaling of (1, 1, 1) leaves no
        // entry, while (1, 2, 1) writes all three components.
        for (const KZFbxNodeVector &v : kzFbxNodeVectors) {
            const KZFbxVector4 fallback(v.fallback, v.fallback, v.fallback);
            if (!(n->*v.member).sameXYZ(fallback))
                vec(p70, v.name, "Vector3D", "Vector", "", n->*v.member);
        }
        // The three local vectors and the visibility are written even at their defaults, unlike
        // those above.
        vec(p70, "Lcl Translation", "Lcl Translation", "", "A", n->lclTranslation);
        vec(p70, "Lcl Rotation", "Lcl Rotation", "", "A", n->lclRotation);
        vec(p70, "Lcl Scaling", "Lcl Scaling", "", "A", n->lclScaling);
        // Stored as a number; the reader takes anything but zero as visible.
        prop(p70, "Visibility", "Visibility", "", "A", {P::fromDouble(n->visibility ? 1.0 : 0.0)});
        r.add("Culling", {P::fromString("CullingOff")});

        // A node with no parent is linked to the root, so it comes back as a top-level node.
        link(n, n->parent() ? static_cast<const KZFbxObject *>(n->parent()) : m_doc.rootNode());
        if (n->attribute)
            link(n->attribute, n);
        // The order matters: polygons name a material by its position in this list, and the reader
        // rebuilds the list in connection order.
        for (const KZFbxMaterial *m : n->materials)
            link(m, n);
    }

    // Writes one layer element of any value type. The put argument knows how to turn the direct
    // values into an array property, while the mapping, the reference and the index array are
    // handled alike for all types.
    template <typename T, typename Put>
    void writeElement(KZFbxRecord &geometry, const char *type, int typedIndex, const KZFbxLayerElement<T> &e,
                      const char *directName, const char *indexName, Put put)
    {
        KZFbxRecord &r = geometry.add(type, {P::fromInt(typedIndex)});
        r.add("Version", {P::fromInt(101)});
        r.add("Name", {P::fromString(e.name)});
        r.add("MappingInformationType", {P::fromString(kzFbxMappingText(e.mapping))});
        r.add("ReferenceInformationType", {P::fromString(kzFbxReferenceText(e.reference))});
        // A null directName marks an element that lives in its index array alone, as materials do.
        if (directName)
            put(r, directName, e.direct);
        // A direct element needs no index array. An element without direct values writes it
        // whatever its reference says, since it would otherwise hold no data at all.
        if (e.reference != KZFbxReference::Direct || !directName)
            r.add(indexName, {P::viewArray('i', e.index)});
    }

    // x, y and z of each vector, as one double array taken from the vectors when written.
    static P vectorArray(const std::vector<KZFbxVector4> &v)
    {
        // Takes 3 doubles from each vector and then steps by the vector's full size, which skips
        // the fourth component.
        return P::viewStrided('d', v.data(), v.size(), sizeof(KZFbxVector4), 3);
    }

    // The corners with the last of each polygon stored as its bitwise complement, made as written.
    static P polygonVertexIndex(const KZFbxMesh *m)
    {
        // The values are asked for in blocks: n corners starting at corner first, where a block
        // may begin and end inside a polygon. A triangle 0 1 2 followed by a quad 2 1 3 4 is
        // stored as 0 1 -3 2 1 3 -5. The mesh is held by pointer, so it must stay alive and
        // unchanged until the record is written.
        return P::generated('i', m->polygonVertices().size(), [m](std::size_t first, std::size_t n, char *out) {
            // The whole block is copied as it is; the loop below then alters just the polygon ends
            // that lie in it.
            std::memcpy(out, m->polygonVertices().data() + first, n * sizeof(int));
            // The first polygon that ends at or after corner first.
            int low = 0, high = m->polygonCount();
            // A binary search spares each block a walk from polygon 0. With polygon starts 0, 3, 7
            // and first 3, polygon 0 ends at 3 and is passed over, so the search settles on
            // polygon 1, the one that holds corner 3.
            while (low < high) {
                const int mid = low + (high - low) / 2;
                if (std::size_t(m->polygonStart(mid) + m->polygonSize(mid)) <= first)
                    low = mid + 1;
                else
                    high = mid;
            }
            // Goes on until a polygon starts at or beyond the end of the block.
            for (int p = low; p < m->polygonCount() && std::size_t(m->polygonStart(p)) < first + n; ++p) {
                // An empty polygon has no last corner. Without this test, start + size - 1 would
                // point at the end of the polygon before it, and complementing that corner a
                // second time would undo its mark.
                if (m->polygonSize(p) == 0)
                    continue;
                const std::size_t last = std::size_t(m->polygonStart(p) + m->polygonSize(p) - 1);
                // The end of a polygon cut by the block border falls in another block, and the
                // call for that block marks it.
                if (last < first || last >= first + n)
                    continue;
                int value;
                // The output is plain bytes with no promised alignment, hence the copies in and
                // out.
                std::memcpy(&value, out + (last - first) * sizeof(int), sizeof(int));
                // The complement marks every index, point 0 included: ~0 is -1 and ~2 is -3. A
                // plain minus sign could not mark 0.
                value = ~value;
                std::memcpy(out + (last - first) * sizeof(int), &value, sizeof(int));
            }
        });
    }

    // Writes the points, polygons and edges, then the layer elements, then the Layer records that
    // refer to them, and last links the deformers. It also notes which mesh each target shape
    // deforms, which writeShapes needs.
    void writeMesh(KZFbxRecord &objects, const KZFbxMesh *m)
    {
        KZFbxRecord &r = object(objects, "Geometry", m, "Geometry", "Mesh");
        r.add("Properties70");
        r.add("GeometryVersion", {P::fromInt(124)});
        r.add("Vertices", {vectorArray(m->controlPoints)});
        r.add("PolygonVertexIndex", {polygonVertexIndex(m)});
        // An empty array is left out; the reader then leaves the edges empty.
        if (!m->edges.empty())
            r.add("Edges", {P::viewArray('i', m->edges)});
        // The subdivision settings go out as a group, and only when display is on or a level is
        // set.
        if (m->displaySubdivisions || m->previewDivisionLevels != 0 || m->renderDivisionLevels != 0) {
            r.add("DisplaySubdivisions", {P::fromInt(m->displaySubdivisions ? 1 : 0)});
            r.add("PreviewDivisionLevels", {P::fromInt(m->previewDivisionLevels)});
            r.add("RenderDivisionLevels", {P::fromInt(m->renderDivisionLevels)});
            r.add("Smoothness", {P::fromInt(int(m->smoothness))});
        }

        // These small functions are the put arguments of writeElement, one for each kind of direct
        // value.
        auto putVectors = [](KZFbxRecord &e, const char *name, const std::vector<KZFbxVector4> &v) {
            e.add(name, {vectorArray(v)});
        };
        static_assert(sizeof(KZFbxVector2) == 2 * sizeof(double), "UV pairs are read as one double array");
        auto putUVs = [](KZFbxRecord &e, const char *name, const std::vector<KZFbxVector2> &v) {
            // The pairs are passed as one run of doubles, so the count is doubled: 4 pairs give 8
            // values. This holds only while a pair is two doubles without padding, as asserted
            // above.
            e.add(name, {P::viewArray('d', reinterpret_cast<const double *>(v.data()), v.size() * 2)});
        };
        auto putDoubles = [](KZFbxRecord &e, const char *name, const std::vector<double> &v) {
            e.add(name, {P::viewArray('d', v)});
        };
        // Materials have no direct name, so this is not called; the template still needs a
        // function that accepts their value type.
        auto putNothing = [](KZFbxRecord &, const char *, const std::vector<int> &) {};

        // Names an element the way a Layer record does, by its type and its number within that
        // type.
        struct Entry
        {
            QByteArray type;
            int typedIndex;
        };
        // One list per layer, kept back until all elements are written, because the Layer records
        // follow them.
        std::vector<std::vector<Entry>> layers;
        // The next number for each kind: normals, UVs, materials, vertex creases, edge creases. It
        // runs on across layers: if layers 0 and 1 both hold UVs, those of layer 1 get number 1,
        // also when layer 1 has no normals.
        int counts[5] = {0, 0, 0, 0, 0};
        for (int l = 0; l < m->layerCount(); ++l) {
            const KZFbxLayer *layer = m->layer(l);
            std::vector<Entry> entries;
            if (layer->normals) {
                writeElement(r, "LayerElementNormal", counts[0], *layer->normals, "Normals", "NormalsIndex", putVectors);
                // Incremented only here, after the element was written, so the record and the
                // layer entry carry the same number.
                entries.push_back({"LayerElementNormal", counts[0]++});
            }
            if (layer->uvs) {
                writeElement(r, "LayerElementUV", counts[1], *layer->uvs, "UV", "UVIndex", putUVs);
                entries.push_back({"LayerElementUV", counts[1]++});
            }
            if (layer->materials) {
                // With no direct name, the polygons' slots go out as an index array under the name
                // "Materials".
                writeElement(r, "LayerElementMaterial", counts[2], *layer->materials, nullptr, "Materials", putNothing);
                entries.push_back({"LayerElementMaterial", counts[2]++});
            }
            if (layer->vertexCrease) {
                writeElement(r, "LayerElementVertexCrease", counts[3], *layer->vertexCrease, "VertexCrease",
                             "VertexCreaseIndex", putDoubles);
                entries.push_back({"LayerElementVertexCrease", counts[3]++});
            }
            if (layer->edgeCrease) {
                writeElement(r, "LayerElementEdgeCrease", counts[4], *layer->edgeCrease, "EdgeCrease",
                             "EdgeCreaseIndex", putDoubles);
                entries.push_back({"LayerElementEdgeCrease", counts[4]++});
            }
            // A layer without elements is added as well, so that the layers after it keep their
            // position.
            layers.push_back(std::move(entries));
        }
        // Each Layer record lists its elements by type and number; the reader's findElement
        // resolves exactly this pair.
        for (std::size_t l = 0; l < layers.size(); ++l) {
            KZFbxRecord &layer = r.add("Layer", {P::fromInt(int(l))});
            layer.add("Version", {P::fromInt(100)});
            for (const Entry &e : layers[l]) {
                KZFbxRecord &le = layer.add("LayerElement");
                le.add("Type", {P::fromString(e.type)});
                le.add("TypedIndex", {P::fromInt(e.typedIndex)});
            }
        }
        // Deformers are linked in list order. For a blend shape the mesh is also noted as the base
        // of each target; when two meshes share a shape, the one written first stays its base.
        for (const KZFbxDeformer *d : m->deformers) {
            link(d, m);
            if (auto *bs = dynamic_cast<const KZFbxBlendShape *>(d))
                for (const KZFbxBlendShapeChannel *ch : bs->channels)
                    for (const KZFbxShape *s : ch->targets)
                        if (!m_shapeBase.contains(s))
                            m_shapeBase.insert(s, m);
        }
    }

    // Target shapes are stored as the points that differ from their mesh, as deltas.
    void writeShapes(KZFbxRecord &objects)
    {
        for (const auto &owned : m_doc.objects()) {
            auto *s = dynamic_cast<const KZFbxShape *>(owned.get());
            if (!s)
                continue;
            // Null when no mesh uses the shape. Each point is then compared with a default vector,
            // just like a point beyond the end of the base mesh.
            const KZFbxMesh *base = m_shapeBase.value(s, nullptr);
            std::vector<int> indices;
            std::vector<double> deltas, normals;
            // If point 7 is (0, 1, 0) in the mesh and (0, 1.5, 0) in the shape, index 7 and the
            // delta (0, 0.5, 0) are stored. Points the shape does not have are not stored either
            // and come back as the mesh's own.
            for (std::size_t i = 0; i < s->controlPoints.size(); ++i) {
                KZFbxVector4 b;
                if (base && i < base->controlPoints.size())
                    b = base->controlPoints[i];
                const KZFbxVector4 &p = s->controlPoints[i];
                if (p.sameXYZ(b))
                    continue;
                indices.push_back(int(i));
                for (int k = 0; k < 3; ++k)
                    deltas.push_back(p[k] - b[k]);
            }
            // Three zeros per stored point, so this array always has the length of the deltas.
            normals.assign(deltas.size(), 0.0);
            KZFbxRecord &r = object(objects, "Geometry", s, "Geometry", "Shape");
            r.add("Version", {P::fromInt(100)});
            // These arrays are locals of the loop, so their contents are handed over with
            // fromArray rather than as a view, which would outlive them.
            r.add("Indexes", {P::fromArray('i', indices)});
            r.add("Vertices", {P::fromArray('d', deltas)});
            r.add("Normals", {P::fromArray('d', normals)});
        }
    }

    void writeMaterial(KZFbxRecord &objects, const KZFbxMaterial *m)
    {
        KZFbxRecord &r = object(objects, "Material", m, "Material", "");
        r.add("Version", {P::fromInt(102)});
        // The model is given twice, here in lower case and as a property with a capital. The
        // reader accepts either one and ignores the case.
        r.add("ShadingModel", {P::fromString(m->isPhong() ? "phong" : "lambert")});
        r.add("MultiLayer", {P::fromInt(0)});
        KZFbxRecord &p70 = r.add("Properties70");
        prop(p70, "ShadingModel", "KString", "", "", {P::fromString(m->isPhong() ? "Phong" : "Lambert")});
        vec(p70, "DiffuseColor", "Color", "", "A", m->diffuse);
        prop(p70, "DiffuseFactor", "Number", "", "A", {P::fromDouble(m->diffuseFactor)});
        vec(p70, "AmbientColor", "Color", "", "A", m->ambient);
        vec(p70, "EmissiveColor", "Color", "", "A", m->emissive);
        prop(p70, "TransparencyFactor", "Number", "", "A", {P::fromDouble(m->transparencyFactor)});
        // Only a Phong material has these terms. The common ones above are written for both kinds.
        if (auto *phong = dynamic_cast<const KZFbxSurfacePhong *>(m)) {
            vec(p70, "SpecularColor", "Color", "", "A", phong->specular);
            prop(p70, "SpecularFactor", "Number", "", "A", {P::fromDouble(phong->specularFactor)});
            prop(p70, "ShininessExponent", "Number", "", "A", {P::fromDouble(phong->shininess)});
            prop(p70, "ReflectionFactor", "Number", "", "A", {P::fromDouble(phong->reflectionFactor)});
        }
        // The property name travels with the link and turns it into an "OP" connection, from which
        // the reader restores the same pair.
        for (const auto &t : m->textureLinks())
            link(t.second, m, t.first);
    }

    // Writes a texture by its file names and mapping settings; the image bytes the document may
    // hold for it stay behind. Its enumerations are stored as their integer values, so reordering
    // their enumerators in the header would change the meaning of files.
    void writeTexture(KZFbxRecord &objects, const KZFbxFileTexture *t)
    {
        KZFbxRecord &r = object(objects, "Texture", t, "Texture", "");
        r.add("Type", {P::fromString("TextureVideoClip")});
        r.add("Version", {P::fromInt(202)});
        r.add("TextureName", {P::fromString(kzFbxObjectName(t->name, "Texture", m_binary))});
        KZFbxRecord &p70 = r.add("Properties70");
        prop(p70, "TextureTypeUse", "enum", "", "", {P::fromInt(int(t->textureUse))});
        prop(p70, "CurrentMappingType", "enum", "", "", {P::fromInt(int(t->mappingType))});
        prop(p70, "UseMaterial", "bool", "", "", {P::fromInt(int(t->materialUse))});
        prop(p70, "UVSwap", "bool", "", "", {P::fromInt(t->swapUV ? 1 : 0)});
        // The two-component values are padded to three with what changes nothing: 0 for the
        // translation and 1 for the scale.
        vec(p70, "Translation", "Vector", "", "A", KZFbxVector4(t->translation[0], t->translation[1], 0.0));
        vec(p70, "Rotation", "Vector", "", "A", t->rotation);
        vec(p70, "Scaling", "Vector", "", "A", KZFbxVector4(t->scale[0], t->scale[1], 1.0));
        r.add("Media", {P::fromString(kzFbxObjectName(t->name, "Video", m_binary))});
        r.add("FileName", {P::fromString(t->fileName)});
        r.add("RelativeFilename", {P::fromString(t->relativeFileName)});
        // Constants: the texture's real translation and scale are in the properties above, where
        // the reader looks for them.
        r.add("ModelUVTranslation", {P::fromDouble(0.0), P::fromDouble(0.0)});
        r.add("ModelUVScaling", {P::fromDouble(1.0), P::fromDouble(1.0)});
        r.add("Texture_Alpha_Source", {P::fromString("None")});
        r.add("Cropping", {P::fromInt(0), P::fromInt(0), P::fromInt(0), P::fromInt(0)});
    }

    void writeCluster(KZFbxRecord &objects, const KZFbxCluster *c)
    {
        KZFbxRecord &r = object(objects, "Deformer", c, "SubDeformer", "Cluster");
        r.add("Version", {P::fromInt(100)});
        // Indexed by the link mode, so the texts must keep the order of the enumerators; TotalOne
        // is spelled "Total1" in the file.
        static const char *const modes[] = {"Normalize", "Additive", "Total1"};
        r.add("Mode", {P::fromString(modes[int(c->linkMode)])});
        r.add("UserData", {P::fromString(""), P::fromString("")});
        r.add("Indexes", {P::viewArray('i', c->indices)});
        r.add("Weights", {P::viewArray('d', c->weights)});
        // The file keeps a cluster's Transform relative to its link: the inverse of TransformLink
        // times the mesh's global matrix (the document holds the global matrix itself).
        const KZFbxMatrix stored = c->transformLink.inverse() * c->transform;
        // Both matrices are needed to undo the conversion. With plain translations along x, a link
        // at 10 and a mesh at 12 store 2, and the reader gets back 10 + 2 = 12.
        r.add("Transform", {P::fromArray('d', stored.data(), 16)});
        r.add("TransformLink", {P::fromArray('d', c->transformLink.data(), 16)});
        // The bone is linked as a child of the cluster, in addition to its place in the node tree.
        // The reader tells the two links apart by the type of the parent.
        if (c->link)
            link(c->link, c);
    }

    // Writes the pose with one PoseNode per entry; several entries for one node are all kept.
    void writePose(KZFbxRecord &objects, const KZFbxPose *pose)
    {
        KZFbxRecord &r = object(objects, "Pose", pose, "Pose", pose->bindPose ? "BindPose" : "RestPose");
        r.add("Type", {P::fromString(pose->bindPose ? "BindPose" : "RestPose")});
        r.add("Version", {P::fromInt(100)});
        r.add("NbPoseNodes", {P::fromInt(int(pose->entries.size()))});
        for (const KZFbxPose::Entry &e : pose->entries) {
            KZFbxRecord &pn = r.add("PoseNode");
            // A node outside this document gets -1 here. The entry is still written and counted in
            // NbPoseNodes.
            pn.add("Node", {P::fromLong(id(e.node))});
            pn.add("Matrix", {P::fromArray('d', e.matrix.data(), 16)});
            // Written only when set; the reader takes an absent value as 0.
            if (e.local)
                pn.add("Local", {P::fromInt(1)});
        }
    }

    // A reference, so the document must outlive the builder.
    const KZFbxDocument &m_doc;
    bool m_binary;
    qint64 m_sceneId = 0;
    // Filled once by assignIds and only looked up afterwards.
    QHash<const KZFbxObject *, qint64> m_ids;
    // Gathered while the objects are written; the order is kept in the file.
    std::vector<Link> m_links;
    // Counts per record type, raised in object() and read by definitions().
    std::map<QByteArray, int> m_typeCounts;
    // The mesh each target shape is measured against, filled by writeMesh and used by writeShapes.
    QHash<const KZFbxShape *, const KZFbxMesh *> m_shapeBase;
};

// ---- reader ----------------------------------------------------------------------------------

class KZFbxTreeReader : public KZFbxFailure
{
public:
    // Expects a document that holds nothing but its root, as fromRecords passes it. After a failed
    // read the document is left half filled, to be thrown away.
    explicit KZFbxTreeReader(KZFbxDocument &doc) : m_doc(doc) {}

    // Runs the passes in the order they depend on each other. The tree must stay alive for the
    // whole call, because poses are remembered as pointers to their records.
    bool read(const KZFbxRecordTree &tree)
    {
        // Version 0 is let through as not stated; 6100 is refused and 7100 accepted.
        if (tree.version != 0 && tree.version < 7100)
            return fail(QStringLiteral("FBX version %1 is not supported (FBX 7.1 or later is needed)").arg(tree.version));
        const KZFbxRecord *objects = tree.find("Objects");
        if (!objects)
            return fail(QStringLiteral("the file has no Objects section"));
        readInfo(tree);
        // All objects are created before the first connection is looked at, so a connection may
        // name objects in whatever order they stand in the file.
        for (const KZFbxRecord &r : objects->children)
            if (!readObject(r))
                return false;
        // A file without connections is accepted: its nodes all end up directly under the root.
        if (const KZFbxRecord *connections = tree.find("Connections"))
            for (const KZFbxRecord &c : connections->children)
                connect(c);
        // Must follow the connections, which tell each texture its video.
        giveTexturesTheirContent();
        buildHierarchy();
        // Both steps find the mesh through the links connect() recorded, so they cannot run while
        // the objects are being read. This is also where point indices are checked, since the mesh
        // is unknown before.
        if (!finishShapes() || !checkClusters())
            return false;
        // Pose entries name nodes by id, and a pose may stand before its nodes in the file, so
        // they are resolved at the very end.
        for (const auto &p : m_poseRecords)
            readPose(*p.first, p.second);
        return true;
    }

private:

    // Empty when the value is absent or not a string, so callers can compare the result without
    // testing for either.
    static QByteArray string(const KZFbxRecord &r, std::size_t i)
    {
        return i < r.properties.size() && r.properties[i].isString() ? r.properties[i].bytes : QByteArray();
    }

    void readInfo(const KZFbxRecordTree &tree)
    {
        // If one of the three levels is absent, the document information simply keeps its initial
        // values.
        const KZFbxRecord *header = tree.find("FBXHeaderExtension");
        const KZFbxRecord *info = header ? header->child("SceneInfo") : nullptr;
        const KZFbxRecord *meta = info ? info->child("MetaData") : nullptr;
        if (!meta)
            return;
        KZFbxDocumentInfo &d = m_doc.info;
        d.title = meta->childString("Title");
        d.subject = meta->childString("Subject");
        d.author = meta->childString("Author");
        d.keywords = meta->childString("Keywords");
        d.revision = meta->childString("Revision");
        d.comment = meta->childString("Comment");
    }

    // The Properties70 entries of a record by name: the values after name, type, label and flags.
    static QHash<QByteArray, const KZFbxRecord *> properties70(const KZFbxRecord &r)
    {
        // Points into the record tree and copies no values. When a name occurs twice the later
        // entry replaces the earlier one. Entries without the four leading strings' worth of
        // values are passed over.
        QHash<QByteArray, const KZFbxRecord *> out;
        const KZFbxRecord *p70 = r.child("Properties70");
        if (!p70)
            return out;
        for (const KZFbxRecord &p : p70->children)
            if (p.name == "P" && p.properties.size() >= 4 && p.properties[0].isString())
                out.insert(p.properties[0].bytes, &p);
        return out;
    }
    static KZFbxVector4 vector(const QHash<QByteArray, const KZFbxRecord *> &props, const char *name,
                               const KZFbxVector4 &fallback)
    {
        // Seven values are needed: four describing the property, then x, y and z. A component that
        // is not a number keeps that of the fallback, so a partly damaged entry does not fail the
        // read.
        const KZFbxRecord *p = props.value(name, nullptr);
        if (!p || p->properties.size() < 7)
            return fallback;
        KZFbxVector4 v = fallback;
        for (int k = 0; k < 3; ++k)
            if (p->properties[std::size_t(4 + k)].isNumber())
                v[k] = p->properties[std::size_t(4 + k)].toDouble();
        return v;
    }
    static double number(const QHash<QByteArray, const KZFbxRecord *> &props, const char *name, double fallback)
    {
        // Like vector(), but with the single value at position 4.
        const KZFbxRecord *p = props.value(name, nullptr);
        if (!p || p->properties.size() < 5 || !p->properties[4].isNumber())
            return fallback;
        return p->properties[4].toDouble();
    }

    // Creates the object for one record and enters it under its id. False means a malformed array
    // and ends the whole read. A kind it does not know is skipped without an entry, and
    // connections that name it are dropped later.
    bool readObject(const KZFbxRecord &r)
    {
        if (r.properties.size() < 3 || !r.properties[0].isNumber())
            return true; // not an object record; ignored
        const qint64 id = r.properties[0].toLong();
        if (id == 0 || m_objects.contains(id))
            return true; // the root's id, or a second object under one id: dropped
        // The class suffix or prefix is taken off here, so the document holds bare names and the
        // writer can add the form it needs.
        const QByteArray name = kzFbxPlainName(string(r, 1));
        const QByteArray cls = string(r, 2);
        KZFbxObject *o = nullptr;
        if (r.name == "Model") {
            o = readNode(r, name);
        } else if (r.name == "NodeAttribute") {
            // The record's class decides where it is known, and TypeFlags serve as a second hint.
            // An attribute of another kind creates no object, which leaves its node without an
            // attribute.
            const QByteArray flags = r.childString("TypeFlags");
            if (cls == "Null" || flags == "Null") {
                o = m_doc.create<KZFbxNull>(name);
            } else if (cls == "Root" || cls == "Limb" || cls == "LimbNode" || cls == "Effector" || flags == "Skeleton") {
                auto *s = m_doc.create<KZFbxSkeleton>(name);
                // A skeleton recognised by its flags alone, with an unknown class, becomes a Root.
                s->skeletonType = cls == "Limb" ? KZFbxSkeleton::SkeletonType::Limb
                                  : cls == "LimbNode" ? KZFbxSkeleton::SkeletonType::LimbNode
                                  : cls == "Effector" ? KZFbxSkeleton::SkeletonType::Effector
                                                      : KZFbxSkeleton::SkeletonType::Root;
                const auto props = properties70(r);
                s->size = number(props, "Size", s->size);
                s->limbLength = number(props, "LimbLength", s->limbLength);
                o = s;
            }
        } else if (r.name == "Geometry") {
            if (cls == "Mesh") {
                KZFbxMesh *m = m_doc.create<KZFbxMesh>(name);
                // The mesh is filled after it was created in the document; if that fails the whole
                // document is discarded, so nothing has to be taken back.
                if (!readMesh(r, *m))
                    return false;
                o = m;
            } else if (cls == "Shape") {
                KZFbxShape *s = m_doc.create<KZFbxShape>(name);
                // The deltas cannot be applied yet, because the mesh is known only after the
                // connections. They wait in m_shapeData for finishShapes.
                ShapeData data;
                if (const KZFbxRecord *idx = r.child("Indexes"))
                    if (idx->properties.empty() || !idx->properties[0].toInts(data.indices))
                        return fail(QStringLiteral("the shape \"%1\" has a malformed index array").arg(QString::fromUtf8(name)));
                if (const KZFbxRecord *v = r.child("Vertices"))
                    if (v->properties.empty() || !v->properties[0].toDoubles(data.deltas))
                        return fail(QStringLiteral("the shape \"%1\" has malformed points").arg(QString::fromUtf8(name)));
                // Three values per index: 4 indices need 12. finishShapes reads deltas by i * 3
                // and depends on this test.
                if (data.deltas.size() != data.indices.size() * 3)
                    return fail(QStringLiteral("the shape \"%1\" has %2 indices but %3 point values")
                                    .arg(QString::fromUtf8(name)).arg(data.indices.size()).arg(data.deltas.size()));
                m_shapeData.insert(s, std::move(data));
                o = s;
            }
        } else if (r.name == "Material") {
            // Phong is accepted from the record or from the property, in any letter case;
            // everything else becomes a Lambert material.
            const QByteArray model = r.childString("ShadingModel").toLower();
            const auto props = properties70(r);
            const QByteArray shading = props.contains("ShadingModel") ? string(*props.value("ShadingModel"), 4).toLower() : QByteArray();
            KZFbxMaterial *m = nullptr;
            if (model == "phong" || shading == "phong") {
                auto *phong = m_doc.create<KZFbxSurfacePhong>(name);
                // The inner call supplies the fallback of the outer one: SpecularColor wins over
                // Specular, and that over the material's initial value. The same pattern is used
                // for the other colours and the shininess.
                phong->specular = vector(props, "SpecularColor", vector(props, "Specular", phong->specular));
                phong->specularFactor = number(props, "SpecularFactor", phong->specularFactor);
                phong->shininess = number(props, "ShininessExponent", number(props, "Shininess", phong->shininess));
                phong->reflectionFactor = number(props, "ReflectionFactor", phong->reflectionFactor);
                m = phong;
            } else {
                m = m_doc.create<KZFbxMaterial>(name);
            }
            // The terms common to both kinds are set once, after the branch that chose the class.
            m->diffuse = vector(props, "DiffuseColor", vector(props, "Diffuse", m->diffuse));
            m->ambient = vector(props, "AmbientColor", vector(props, "Ambient", m->ambient));
            m->emissive = vector(props, "EmissiveColor", vector(props, "Emissive", m->emissive));
            m->diffuseFactor = number(props, "DiffuseFactor", m->diffuseFactor);
            m->transparencyFactor = number(props, "TransparencyFactor", m->transparencyFactor);
            o = m;
        } else if (r.name == "Texture") {
            auto *t = m_doc.create<KZFbxFileTexture>(name);
            t->fileName = r.childString("FileName");
            t->relativeFileName = r.childString("RelativeFilename");
            const auto props = properties70(r);
            // Clamped before the cast so that the result is one of the enumerators; 5, 7 and 1 are
            // the last values of the three enumerations and must grow with them. An absent mapping
            // type gives 6, which is UV.
            t->textureUse = KZFbxFileTexture::TextureUse(qBound(0, int(number(props, "TextureTypeUse", 0)), 5));
            t->mappingType = KZFbxFileTexture::MappingType(qBound(0, int(number(props, "CurrentMappingType", 6)), 7));
            t->materialUse = KZFbxFileTexture::MaterialUse(qBound(0, int(number(props, "UseMaterial", 0)), 1));
            t->swapUV = number(props, "UVSwap", 0) != 0.0;
            const KZFbxVector4 tr = vector(props, "Translation", KZFbxVector4());
            const KZFbxVector4 sc = vector(props, "Scaling", KZFbxVector4(1, 1, 1));
            // The file stores three components; a texture uses the first two.
            t->translation = KZFbxVector2(tr[0], tr[1]);
            t->scale = KZFbxVector2(sc[0], sc[1]);
            t->rotation = vector(props, "Rotation", KZFbxVector4());
            o = t;
        } else if (r.name == "Video") {
            // A video becomes no object of the document: it is kept aside under its id, and o
            // stays null.
            readVideo(id, r);
        } else if (r.name == "Deformer") {
            if (cls == "Skin") {
                o = m_doc.create<KZFbxSkin>(name);
            } else if (cls == "Cluster") {
                auto *c = m_doc.create<KZFbxCluster>(name);
                if (!readCluster(r, *c))
                    return false;
                o = c;
            } else if (cls == "BlendShape") {
                o = m_doc.create<KZFbxBlendShape>(name);
            } else if (cls == "BlendShapeChannel") {
                auto *ch = m_doc.create<KZFbxBlendShapeChannel>(name);
                ch->deformPercent = r.childDouble("DeformPercent", 0.0);
                // Kept until the targets are connected, since only the connection order tells
                // which weight goes with which shape.
                if (const KZFbxRecord *w = r.child("FullWeights"))
                    if (!w->properties.empty())
                        w->properties[0].toDoubles(m_channelWeights[ch]);
                o = ch;
            }
        } else if (r.name == "Pose") {
            auto *pose = m_doc.create<KZFbxPose>(name);
            pose->bindPose = cls == "BindPose" || r.childString("Type") == "BindPose";
            // Only the pointer to the record is kept; the entries are read once all nodes exist.
            m_poseRecords.emplace_back(&r, pose);
            m_doc.addPose(pose);
            o = pose;
        }
        if (o)
            m_objects.insert(id, o);
        return true;
    }

    KZFbxNode *readNode(const KZFbxRecord &r, const QByteArray &name)
    {
        auto *n = m_doc.create<KZFbxNode>(name);
        const auto props = properties70(r);
        // The fallback is the value the new node already holds, so an absent property leaves it
        // unchanged.
        n->lclTranslation = vector(props, "Lcl Translation", n->lclTranslation);
        n->lclRotation = vector(props, "Lcl Rotation", n->lclRotation);
        n->lclScaling = vector(props, "Lcl Scaling", n->lclScaling);
        for (const KZFbxNodeVector &v : kzFbxNodeVectors)
            n->*v.member = vector(props, v.name, n->*v.member);
        // Clamped like the texture settings, so an out-of-range number in the file ends up as the
        // nearest enumerator.
        n->rotationOrder = KZFbxRotationOrder(qBound(0, int(number(props, "RotationOrder", 0)), 5));
        n->inheritType = KZFbxInheritType(qBound(0, int(number(props, "InheritType", 0)), 2));
        n->visibility = number(props, "Visibility", 1.0) != 0.0;
        // Keeps the file order, in which buildHierarchy later walks the nodes. No parent is set
        // here.
        m_nodes.push_back(n);
        return n;
    }

    // Reads one layer element of any value type, the counterpart of writeElement. An absent array
    // is allowed and stays empty, so valueAt then finds nothing; an array that is present but
    // unreadable fails the read.
    template <typename T, typename Convert>
    bool readElement(const KZFbxRecord &e, KZFbxLayerElement<T> &out, const char *directName, const char *indexName,
                     int width, Convert convert)
    {
        out.name = e.childString("Name");
        out.mapping = kzFbxMappingOf(e.childString("MappingInformationType"));
        out.reference = kzFbxReferenceOf(e.childString("ReferenceInformationType"));
        if (directName)
            if (const KZFbxRecord *d = e.child(directName)) {
                // The count must divide by the width: 7 values are refused for normals of width 3.
                // The tuple reader does not check this itself.
                if (d->properties.empty() || d->properties[0].doubleCount() % std::size_t(width) != 0)
                    return fail(QStringLiteral("a layer element %1 has a malformed array").arg(QString::fromLatin1(directName)));
                if (!kzFbxReadTuples(d->properties[0], width, out.direct, convert))
                    return fail(QStringLiteral("a layer element %1 has a malformed array").arg(QString::fromLatin1(directName)));
            }
        // The indices are not compared with the direct array here; valueAt does that at each
        // lookup.
        if (const KZFbxRecord *x = e.child(indexName))
            if (x->properties.empty() || !x->properties[0].toInts(out.index))
                return fail(QStringLiteral("a layer element %1 has a malformed array").arg(QString::fromLatin1(indexName)));
        return true;
    }

    // Stores an element in its slot of the layer. Each slot is filled once: a second element of
    // the same kind finds it taken, matches no branch and is ignored without an error.
    bool readLayerElement(const KZFbxRecord &e, KZFbxLayer &layer)
    {
        if (e.name == "LayerElementNormal" && !layer.normals) {
            layer.normals = std::make_unique<KZFbxLayerElementNormal>();
            return readElement(e, *layer.normals, "Normals", "NormalsIndex", 3,
                               [](const double *v) { return KZFbxVector4(v[0], v[1], v[2], 1.0); });
        }
        if (e.name == "LayerElementUV" && !layer.uvs) {
            layer.uvs = std::make_unique<KZFbxLayerElementUV>();
            return readElement(e, *layer.uvs, "UV", "UVIndex", 2, [](const double *v) { return KZFbxVector2(v[0], v[1]); });
        }
        if (e.name == "LayerElementMaterial" && !layer.materials) {
            layer.materials = std::make_unique<KZFbxLayerElementMaterial>();
            // Without a direct name the conversion is not used; the polygons' slots go straight
            // into the index array.
            if (!readElement(e, *layer.materials, nullptr, "Materials", 1, [](const double *v) { return int(*v); }))
                return false;
            // Set whatever the file says, because the values sit in the index array and the
            // reference has to say so.
            layer.materials->reference = KZFbxReference::IndexToDirect;
            return true;
        }
        if (e.name == "LayerElementVertexCrease" && !layer.vertexCrease) {
            layer.vertexCrease = std::make_unique<KZFbxLayerElementCrease>();
            return readElement(e, *layer.vertexCrease, "VertexCrease", "VertexCreaseIndex", 1, [](const double *v) { return *v; });
        }
        if (e.name == "LayerElementEdgeCrease" && !layer.edgeCrease) {
            layer.edgeCrease = std::make_unique<KZFbxLayerElementCrease>();
            return readElement(e, *layer.edgeCrease, "EdgeCrease", "EdgeCreaseIndex", 1, [](const double *v) { return *v; });
        }
        // Kinds this document has no place for are skipped, as are repeats.
        return true;
    }

    // The parts are read in the order their checks need: the points first, then the polygons that
    // index them, then the edges that index the polygon corners, and last the layers.
    bool readMesh(const KZFbxRecord &r, KZFbxMesh &m)
    {
        const QString name = QString::fromUtf8(m.name);
        if (const KZFbxRecord *v = r.child("Vertices")) {
            if (v->properties.empty() || v->properties[0].doubleCount() % 3 != 0)
                return fail(QStringLiteral("the mesh \"%1\" has malformed control points").arg(name));
            if (!kzFbxReadTuples<3>(v->properties[0], m.controlPoints,
                                    [](const double *x) { return KZFbxVector4(x[0], x[1], x[2], 1.0); }))
                return fail(QStringLiteral("the mesh \"%1\" has malformed control points").arg(name));
        }
        std::vector<int> corners;
        if (const KZFbxRecord *pvi = r.child("PolygonVertexIndex"))
            if (pvi->properties.empty() || !pvi->properties[0].toInts(corners))
                return fail(QStringLiteral("the mesh \"%1\" has malformed polygons").arg(name));
        // Has one entry more than there are polygons; the leading 0 is the start of the first.
        std::vector<int> starts{0};
        const int pointCount = int(m.controlPoints.size());
        for (std::size_t k = 0; k < corners.size(); ++k) {
            int &c = corners[k];
            // A negative value ends a polygon and holds the complement of its index: 0 1 -3
            // becomes the corners 0 1 2, and 3 is added as the start of the next polygon.
            const bool last = c < 0;
            if (last)
                c = ~c;
            // After the complement the index cannot be negative, so the upper bound is enough.
            // Even the smallest int turns into the largest one and is caught here.
            if (c >= pointCount)
                return fail(QStringLiteral("a polygon of the mesh \"%1\" names control point %2 of %3")
                                .arg(name).arg(c).arg(pointCount));
            if (last || k + 1 == corners.size())
                starts.push_back(int(k + 1)); // an unclosed last polygon is closed here
        }
        m.setPolygons(std::move(corners), std::move(starts));
        // Comes after setPolygons, because the range test uses the mesh's corner count. Edge
        // entries are corner numbers and carry no end mark, so a negative one is an error.
        if (const KZFbxRecord *e = r.child("Edges")) {
            if (e->properties.empty() || !e->properties[0].toInts(m.edges))
                return fail(QStringLiteral("the mesh \"%1\" has a malformed edge array").arg(name));
            for (int corner : m.edges)
                if (corner < 0 || corner >= m.polygonVertexCount())
                    return fail(QStringLiteral("an edge of the mesh \"%1\" names corner %2 of %3")
                                    .arg(name).arg(corner).arg(m.polygonVertexCount()));
        }
        m.displaySubdivisions = r.childLong("DisplaySubdivisions", 0) != 0;
        // Clamped to 0 to 16 while still 64 bits wide, so the conversion to int cannot overflow.
        m.previewDivisionLevels = int(qBound<qint64>(0, r.childLong("PreviewDivisionLevels", 0), 16));
        m.renderDivisionLevels = int(qBound<qint64>(0, r.childLong("RenderDivisionLevels", 0), 16));
        m.smoothness = KZFbxMesh::Smoothness(qBound<qint64>(0, r.childLong("Smoothness", 0), 3));

        // Layers as the Layer records list them; elements no layer names go to the layer of their index.
        QSet<const KZFbxRecord *> placed;
        // Finds the element a layer entry refers to by type and number; when two records share
        // both, the first is used.
        auto findElement = [&r](const QByteArray &type, qint64 typedIndex) -> const KZFbxRecord * {
            for (const KZFbxRecord &c : r.children)
                if (c.name == type && !c.properties.empty() && c.properties[0].toLong() == typedIndex)
                    return &c;
            return nullptr;
        };
        // Indexed by layer number, with null for numbers that have no record.
        std::vector<const KZFbxRecord *> layerRecords;
        for (const KZFbxRecord &c : r.children)
            if (c.name == "Layer" && !c.properties.empty()) {
                const qint64 index = c.properties[0].toLong();
                // The limit keeps a wild number from growing the list: without it a single record
                // could ask for millions of layers.
                if (index < 0 || index >= 64)
                    continue;
                if (std::size_t(index) >= layerRecords.size())
                    layerRecords.resize(std::size_t(index) + 1, nullptr);
                // The first record of a number holds.
                if (!layerRecords[std::size_t(index)])
                    layerRecords[std::size_t(index)] = &c;
            }
        std::vector<KZFbxLayer *> layers;
        for (const KZFbxRecord *lr : layerRecords) {
            // A gap gets an empty layer, so the positions match the file's numbers: records for 0
            // and 2 give three layers, the middle one empty.
            KZFbxLayer *layer = m.createLayer();
            layers.push_back(layer);
            if (!lr)
                continue;
            for (const KZFbxRecord &le : lr->children) {
                if (le.name != "LayerElement")
                    continue;
                const KZFbxRecord *e = findElement(le.childString("Type"), le.childLong("TypedIndex", -1));
                // Each element goes to the first layer that names it; a reference that leads
                // nowhere is passed over.
                if (!e || placed.contains(e))
                    continue;
                placed.insert(e);
                if (!readLayerElement(*e, *layer))
                    return false;
            }
        }
        // Picks up the elements no Layer record named. A stray LayerElementUV with number 1 goes
        // to layer 1, unless that layer already has UVs, in which case it is ignored.
        for (const KZFbxRecord &c : r.children) {
            if (!c.name.startsWith("LayerElement") || placed.contains(&c) || c.properties.empty())
                continue;
            const qint64 index = c.properties[0].toLong();
            if (index < 0 || index >= 64)
                continue;
            // Creates the layers up to the index that are still absent. The limit of 64 above
            // bounds this loop as well.
            while (layers.size() <= std::size_t(index))
                layers.push_back(m.createLayer());
            if (!readLayerElement(c, *layers[std::size_t(index)]))
                return false;
        }
        return true;
    }

    bool readCluster(const KZFbxRecord &r, KZFbxCluster &c)
    {
        const QString name = QString::fromUtf8(c.name);
        if (const KZFbxRecord *i = r.child("Indexes"))
            if (i->properties.empty() || !i->properties[0].toInts(c.indices))
                return fail(QStringLiteral("the cluster \"%1\" has a malformed index array").arg(name));
        if (const KZFbxRecord *w = r.child("Weights"))
            if (w->properties.empty() || !w->properties[0].toDoubles(c.weights))
                return fail(QStringLiteral("the cluster \"%1\" has a malformed weight array").arg(name));
        // Index k and weight k belong together, so the two arrays must have equal length.
        if (c.indices.size() != c.weights.size())
            return fail(QStringLiteral("the cluster \"%1\" has %2 indices but %3 weights")
                            .arg(name).arg(c.indices.size()).arg(c.weights.size()));
        // An unknown or absent mode counts as Normalize.
        const QByteArray mode = r.childString("Mode");
        c.linkMode = mode == "Additive" ? KZFbxCluster::LinkMode::Additive
                     : mode == "Total1" ? KZFbxCluster::LinkMode::TotalOne
                                        : KZFbxCluster::LinkMode::Normalize;
        // An absent matrix is no error and leaves the target as constructed; one that is present
        // must have exactly 16 values, which also keeps the copy below inside its array.
        auto matrix = [&](const char *key, KZFbxMatrix &out) {
            const KZFbxRecord *m = r.child(key);
            if (!m)
                return true;
            std::vector<double> v;
            if (m->properties.empty() || !m->properties[0].toDoubles(v) || v.size() != 16)
                return fail(QStringLiteral("the cluster \"%1\" has a malformed %2").arg(name).arg(QString::fromLatin1(key)));
            std::array<double, 16> a;
            std::copy(v.begin(), v.end(), a.begin());
            out = KZFbxMatrix(a);
            return true;
        };
        // Both matrices have to be read before they are combined, whichever comes first in the
        // record.
        if (!matrix("Transform", c.transform) || !matrix("TransformLink", c.transformLink))
            return false;
        // Stored relative to the link (see the writer): back to the mesh's global matrix.
        c.transform = c.transformLink * c.transform;
        return true;
    }

    // Applies one connection. A link that does not fit the types of its two ends has no effect;
    // none makes the read fail. Nodes are only noted here, since attaching them at once could
    // close a cycle.
    void connect(const KZFbxRecord &c)
    {
        if (c.name != "C" || c.properties.size() < 3 || !c.properties[1].isNumber() || !c.properties[2].isNumber())
            return;
        const QByteArray kind = string(c, 0);
        const qint64 childId = c.properties[1].toLong();
        const qint64 parentId = c.properties[2].toLong();
        // Looked at before the object lookup, because videos are not among the objects and would
        // be dropped there. The first video of a texture holds.
        if (kind == "OO" && m_videos.contains(childId)) {
            auto *t = dynamic_cast<KZFbxFileTexture *>(m_objects.value(parentId, nullptr));
            if (t && !m_videoOf.contains(t))
                m_videoOf.insert(t, childId);
            return;
        }
        KZFbxObject *child = m_objects.value(childId, nullptr);
        // The root is not in the object table, so its id 0 is handled here.
        KZFbxObject *parent = parentId == 0 ? m_doc.rootNode() : m_objects.value(parentId, nullptr);
        if (!child || !parent)
            return; // a connection naming a missing object is dropped
        // Of the property connections, only a texture on a material is used.
        if (kind == "OP") {
            auto *t = dynamic_cast<KZFbxFileTexture *>(child);
            auto *m = dynamic_cast<KZFbxMaterial *>(parent);
            if (t && m)
                m->connectTexture(string(c, 3), t);
            return;
        }
        if (kind != "OO")
            return;
        // The child's type is tested first, then the parent's. A node under a node is hierarchy; a
        // node under a cluster is the bone that drives it.
        if (auto *n = dynamic_cast<KZFbxNode *>(child)) {
            if (auto *p = dynamic_cast<KZFbxNode *>(parent)) {
                // Goes into both directions of the link: m_parentOf to find cycles, m_childrenOf
                // to keep the order of the children.
                if (!m_parentOf.contains(n) && n != p) { // a node's first parent link holds
                    m_parentOf.insert(n, p);
                    m_childrenOf[p].push_back(n);
                }
            } else if (auto *cluster = dynamic_cast<KZFbxCluster *>(parent)) {
                if (!cluster->link)
                    cluster->link = n;
            }
        } else if (auto *a = dynamic_cast<KZFbxNodeAttribute *>(child)) {
            // Only the node's first attribute is kept, while one attribute may serve several
            // nodes, so meshes can be shared.
            if (auto *p = dynamic_cast<KZFbxNode *>(parent))
                if (!p->attribute)
                    p->attribute = a;
        } else if (auto *m = dynamic_cast<KZFbxMaterial *>(child)) {
            // Repeats are not filtered: each link makes a slot, and dropping one would shift the
            // slots the polygons refer to.
            if (auto *p = dynamic_cast<KZFbxNode *>(parent))
                p->addMaterial(m);
        } else if (auto *d = dynamic_cast<KZFbxDeformer *>(child)) {
            auto *mesh = dynamic_cast<KZFbxMesh *>(parent);
            // The search keeps a repeated link from applying the same deformer twice. The first
            // mesh of a deformer is the one its shapes and cluster indices are measured against
            // later.
            if (mesh && std::find(mesh->deformers.begin(), mesh->deformers.end(), d) == mesh->deformers.end()) {
                mesh->addDeformer(d);
                if (!m_deformerMesh.contains(d))
                    m_deformerMesh.insert(d, mesh);
            }
        } else if (auto *cl = dynamic_cast<KZFbxCluster *>(child)) {
            auto *skin = dynamic_cast<KZFbxSkin *>(parent);
            // A cluster joins one skin only, the first that is linked; channels below follow the
            // same rule.
            if (skin && !m_clusterSkin.contains(cl)) {
                skin->addCluster(cl);
                m_clusterSkin.insert(cl, skin);
            }
        } else if (auto *ch = dynamic_cast<KZFbxBlendShapeChannel *>(child)) {
            auto *bs = dynamic_cast<KZFbxBlendShape *>(parent);
            if (bs && !m_channelShape.contains(ch)) {
                bs->addChannel(ch);
                m_channelShape.insert(ch, bs);
            }
        } else if (auto *s = dynamic_cast<KZFbxShape *>(child)) {
            if (auto *ch2 = dynamic_cast<KZFbxBlendShapeChannel *>(parent)) {
                const std::vector<double> &w = m_channelWeights[ch2];
                // The number of targets so far is the position of this one: the third shape linked
                // takes weight 2. A target beyond the end of the weights gets 100.
                const std::size_t k = ch2->targets.size();
                ch2->addTargetShape(s, k < w.size() ? w[k] : 100.0);
            }
        }
    }

    // A video (a texture's media): the file it names and the image it holds, when it holds one
    // (raw bytes in a binary file, Base64 text in an ASCII one).
    void readVideo(qint64 id, const KZFbxRecord &r)
    {
        if (m_videos.contains(id))
            return; // a second video under one id: dropped
        Video video;
        // Video records spell this name "Filename", texture records "FileName"; both spellings are
        // needed as they are.
        video.fileName = r.childString("Filename");
        video.relativeFileName = r.childString("RelativeFilename");
        if (const KZFbxRecord *c = r.child("Content")) {
            QByteArray text;
            // Raw bytes win and end the search. Strings are joined, as a long Base64 text may be
            // split over several values.
            for (const KZFbxProperty &p : c->properties) {
                if (p.type == 'R') {
                    video.content = p.bytes;
                    break;
                }
                if (p.type == 'S')
                    text += p.bytes;
            }
            if (video.content.isEmpty() && !text.isEmpty()) {
                // With this option a text with an error gives no result at all, so the content
                // stays empty instead of holding a damaged image.
                const QByteArray::FromBase64Result decoded =
                    QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
                if (decoded)
                    video.content = *decoded;
            }
        }
        // The hash has no fixed order, so the ids are also listed in the order they were read.
        m_videoIds.push_back(id);
        m_videos.insert(id, video);
    }

    // Each texture takes the image its video holds; a texture whose video holds none (or that has
    // no video) takes that of a video naming the same file (a file may keep the image in a video
    // that no texture uses).
    void giveTexturesTheirContent()
    {
        // Images by the file name their video gives. Where several videos with an image name the
        // same file, the first in file order wins, which is why the loop goes over m_videoIds.
        QHash<QByteArray, QByteArray> contentOf;
        for (const qint64 id : m_videoIds) {
            const Video &video = m_videos[id];
            if (!video.content.isEmpty())
                for (const QByteArray &name : {video.fileName, video.relativeFileName})
                    if (!name.isEmpty() && !contentOf.contains(name))
                        contentOf.insert(name, video.content);
        }
        // The order of this loop does not matter, since each texture is settled on its own.
        for (KZFbxObject *o : qAsConst(m_objects)) {
            auto *t = dynamic_cast<KZFbxFileTexture *>(o);
            if (!t)
                continue;
            const auto video = m_videoOf.constFind(t);
            if (video != m_videoOf.constEnd())
                t->content = m_videos.value(video.value()).content;
            // Reached with content when the texture's own video had an image, and then nothing
            // changes. Otherwise the full name is tried before the relative one.
            for (const QByteArray &name : {t->fileName, t->relativeFileName})
                if (t->content.isEmpty() && !name.isEmpty())
                    t->content = contentOf.value(name);
            if (t->content.isEmpty())
                continue;
            // The format is the lower-case extension of the name, the relative one being
            // preferred: "maps\Skin.PNG" gives "png". The folders are cut off first, so the dot in
            // "v1.2/skin" is not taken for an extension; without a separator lastIndexOf gives -1
            // and the whole name is kept.
            QByteArray file = t->relativeFileName.isEmpty() ? t->fileName : t->relativeFileName;
            file = file.mid(std::max(file.lastIndexOf('/'), file.lastIndexOf('\\')) + 1);
            if (file.contains('.'))
                t->contentFormat = file.mid(file.lastIndexOf('.') + 1).toLower();
        }
    }

    // The node tree from the parent links, in time linear in the node count however the file
    // orders or chains its links: a link that closes a cycle is dropped (its node goes to the
    // top level, with the nodes no link placed), then the tree is built from the top down, so that
    // no node has children yet when it is attached.
    void buildHierarchy()
    {
        // A node that is not in the table has not been visited yet.
        QHash<KZFbxNode *, int> state; // 1 on the path being walked, 2 done
        std::vector<KZFbxNode *> path;
        for (KZFbxNode *n : m_nodes) {
            path.clear();
            KZFbxNode *x = n;
            // Climbs the parent links until the top or a node already seen. Finished nodes stop
            // the climb, so each node is climbed once and the total stays linear.
            while (x && state.value(x, 0) == 0) {
                state.insert(x, 1);
                path.push_back(x);
                x = m_parentOf.value(x, nullptr);
            }
            // Meeting a node of the current path means a cycle, and that node loses its link. If
            // A's parent is B, B's is C and C's is A, the walk from A comes back to A; A goes to
            // the top level, with C below it and B below C.
            if (x && state.value(x) == 1)
                m_parentOf.remove(x);
            // Marked as done before the next walk, which would otherwise mistake a node it merely
            // joins for a cycle.
            for (KZFbxNode *p : path)
                state.insert(p, 2);
        }
        KZFbxNode *root = m_doc.rootNode();
        std::vector<KZFbxNode *> &top = m_childrenOf[root];
        for (KZFbxNode *n : m_nodes)
            if (!m_parentOf.contains(n)) { // no link, or its link closed a cycle
                top.push_back(n);
                // Noted as a child of the root, so the test in the loop below accepts it like any
                // other.
                m_parentOf.insert(n, root);
            }
        std::vector<KZFbxNode *> queue{root};
        // Walks by index because the queue grows inside the loop, which would invalidate
        // iterators.
        for (std::size_t i = 0; i < queue.size(); ++i) {
            KZFbxNode *p = queue[i];
            const auto it = m_childrenOf.constFind(p);
            if (it == m_childrenOf.constEnd())
                continue;
            // A child list can still hold a node whose link was cut as a cycle; comparing with
            // m_parentOf skips it there, so each node is attached once.
            for (KZFbxNode *c : it.value())
                if (m_parentOf.value(c) == p) {
                    p->addChild(c);
                    queue.push_back(c);
                }
        }
    }

    // Shapes become absolute points over the mesh they deform (through channel and blend shape).
    bool finishShapes()
    {
        // Follows each channel to its blend shape and on to the mesh. A shape that is not
        // connected to a mesh this way keeps an empty point list.
        for (auto it = m_channelShape.begin(); it != m_channelShape.end(); ++it) {
            KZFbxMesh *mesh = dynamic_cast<KZFbxMesh *>(m_deformerMesh.value(it.value(), nullptr));
            for (KZFbxShape *s : it.key()->targets) {
                // The data is taken out on first use, so a shape that sits in two channels is
                // completed once and its deltas are not added twice.
                if (!m_shapeData.contains(s) || !mesh)
                    continue;
                const ShapeData data = m_shapeData.take(s);
                // Starting from the mesh's points leaves every point the shape does not list
                // unmoved and gives the shape as many points as the mesh.
                s->controlPoints = mesh->controlPoints;
                for (std::size_t i = 0; i < data.indices.size(); ++i) {
                    const int index = data.indices[i];
                    if (index < 0 || std::size_t(index) >= s->controlPoints.size())
                        return fail(QStringLiteral("the shape \"%1\" names control point %2 of %3")
                                        .arg(QString::fromUtf8(s->name)).arg(index).arg(s->controlPoints.size()));
                    // The delta for entry i starts at i * 3: with mesh point 7 at (0, 1, 0), index
                    // 7 and delta (0, 0.5, 0) give (0, 1.5, 0). An index listed twice receives
                    // both deltas.
                    for (int k = 0; k < 3; ++k)
                        s->controlPoints[std::size_t(index)][k] += data.deltas[i * 3 + std::size_t(k)];
                }
            }
        }
        return true;
    }

    // Checks the cluster indices against the point count of the first mesh their skin was linked
    // to, so that users of that mesh can index its points with them.
    bool checkClusters()
    {
        for (auto it = m_clusterSkin.begin(); it != m_clusterSkin.end(); ++it) {
            auto *mesh = dynamic_cast<KZFbxMesh *>(m_deformerMesh.value(it.value(), nullptr));
            // A skin without a mesh gives nothing to compare with, so its clusters are passed
            // over.
            if (!mesh)
                continue;
            for (int index : it.key()->indices)
                if (index < 0 || std::size_t(index) >= mesh->controlPoints.size())
                    return fail(QStringLiteral("the cluster \"%1\" names control point %2 of %3")
                                    .arg(QString::fromUtf8(it.key()->name)).arg(index).arg(mesh->controlPoints.size()));
        }
        return true;
    }

    void readPose(const KZFbxRecord &r, KZFbxPose *pose)
    {
        for (const KZFbxRecord &pn : r.children) {
            if (pn.name != "PoseNode")
                continue;
            // An absent id becomes -1, and an id that names no node gives null; both lead to the
            // entry being skipped below.
            auto *node = dynamic_cast<KZFbxNode *>(m_objects.value(pn.childLong("Node", -1), nullptr));
            const KZFbxRecord *m = pn.child("Matrix");
            std::vector<double> v;
            // A bad pose entry is left out without failing the read, unlike a bad matrix in a
            // cluster.
            if (!node || !m || m->properties.empty() || !m->properties[0].toDoubles(v) || v.size() != 16)
                continue;
            std::array<double, 16> a;
            std::copy(v.begin(), v.end(), a.begin());
            pose->entries.push_back(KZFbxPose::Entry{node, KZFbxMatrix(a), pn.childLong("Local", 0) != 0});
        }
    }

    // A target shape as the file stores it, held until its mesh is known.
    struct ShapeData
    {
        std::vector<int> indices;
        // Three values for each index, checked when the record is read.
        std::vector<double> deltas;
    };
    struct Video
    {
        QByteArray fileName;
        QByteArray relativeFileName;
        // Stays empty when the video only names a file or its text could not be decoded.
        QByteArray content;
    };

    KZFbxDocument &m_doc;
    // The objects by their file id. The root and the videos are not in it.
    QHash<qint64, KZFbxObject *> m_objects;
    std::vector<KZFbxNode *> m_nodes;
    QHash<KZFbxNode *, KZFbxNode *> m_parentOf;                 // first parent link of each node
    QHash<KZFbxNode *, std::vector<KZFbxNode *>> m_childrenOf;  // in connection order
    // Entries leave this table as finishShapes applies them.
    QHash<KZFbxShape *, ShapeData> m_shapeData;
    // The weights in target order, used up to the number of shapes connected.
    QHash<KZFbxBlendShapeChannel *, std::vector<double>> m_channelWeights;
    // The first mesh each deformer was linked to.
    QHash<KZFbxDeformer *, KZFbxMesh *> m_deformerMesh;
    QHash<KZFbxCluster *, KZFbxSkin *> m_clusterSkin;
    QHash<KZFbxBlendShapeChannel *, KZFbxBlendShape *> m_channelShape;
    // The records belong to the tree passed to read(), not to the reader.
    std::vector<std::pair<const KZFbxRecord *, KZFbxPose *>> m_poseRecords;
    QHash<qint64, Video> m_videos;
    std::vector<qint64> m_videoIds;  // in file order
    QHash<KZFbxFileTexture *, qint64> m_videoOf;  // each texture's first video
};

} // namespace

namespace KZFbxDocumentIO {

// The builder is temporary, but the returned tree is not independent: its large arrays are taken
// from the document's vectors when written. Keep the document alive and unchanged until the tree
// is no longer used.
KZFbxRecordTree toRecords(const KZFbxDocument &document, int version, bool binary)
{
    return KZFbxTreeBuilder(document, binary).build(version);
}

bool fromRecords(const KZFbxRecordTree &tree, KZFbxDocument &document, QString *error)
{
    // Reading into a separate document leaves the caller's untouched when the tree turns out to be
    // malformed.
    KZFbxDocument fresh;
    KZFbxTreeReader reader(fresh);
    if (!reader.read(tree)) {
        // The message is optional; the return value alone tells success or failure.
        if (error)
            *error = reader.error;
        return false;
    }
    // Reached only after a complete read. The former objects are given up here, so pointers taken
    // from the document before the call must not be used afterwards.
    document.swap(fresh);
    return true;
}

} // namespace KZFbxDocumentIO
