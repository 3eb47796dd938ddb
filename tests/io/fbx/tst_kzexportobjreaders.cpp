#include "kzmaterialfixture.h"
#include "kzscenefixture.h"
#include "kzblender.h"
#include "kztest.h"

#include "io/fbx/kzexportfbx.h"
#include "io/kzexportobj.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace kzscene;

namespace {

// What Blender makes of each file it imports (one run for them all), by the way it is read: per
// mesh object its name, its materials' names, its corners' UVs (rounded, sorted) and the images its
// materials show (their size is 0 x 0 when the file was not found). "obj" is Blender's own OBJ
// import, which makes one object of the groups and names it after the file; "groups" the older
// one with its groups as objects, which names them as the file does.
const char *const kzObjReadersBlender = R"PY(
import bpy, sys, json
argv = sys.argv[sys.argv.index('--') + 1:]
out, reads = argv[0], argv[1:]
res = {}
for read in reads:
    how, path = read.split(':', 1)
    bpy.ops.wm.read_factory_settings(use_empty=True)
    if how == 'fbx':
        bpy.ops.import_scene.fbx(filepath=path)
    elif how == 'obj':
        bpy.ops.wm.obj_import(filepath=path)
    else:
        bpy.ops.import_scene.obj(filepath=path, use_split_objects=True, use_split_groups=True)
    objects = []
    for o in bpy.data.objects:
        if o.type != 'MESH':
            continue
        uvs = sorted([round(l.uv[0], 4), round(l.uv[1], 4)] for l in o.data.uv_layers[0].data) if o.data.uv_layers else []
        images = []
        for m in o.data.materials:
            for n in (m.node_tree.nodes if m and m.node_tree else []):
                if n.type == 'TEX_IMAGE' and n.image:
                    images.append({'file': bpy.path.abspath(n.image.filepath), 'size': list(n.image.size)})
        objects.append({'name': o.name, 'materials': [m.name for m in o.data.materials if m], 'uvs': uvs, 'images': images})
    res[how] = objects
json.dump(res, open(out, 'w'))
)PY";

} // namespace

// The OBJ export read by other programs beside the FBX export of the same document: Blender 3.4
// finds the same names, the same texture coordinates and the images of both.
class tst_KZExportOBJReaders : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Document> m_doc;
    std::unique_ptr<QWidget> m_panel;

    // A mesh "Körper" of two triangles whose UVs tell up from down, with the material "haut_ä"
    // showing the embedded image "haut_ä.png".
    void buildDocument()
    {
        KZProject *project = m_doc->project();
        KZBasicShaderNode *skin = addMaterial(*m_doc, *m_panel, QString::fromUtf8("haut_\xc3\xa4"));
        addTexture(*m_doc, *m_panel, QString::fromUtf8("haut_\xc3\xa4.png"), qRgb(200, 150, 120));
        skin->diffuseTexture = project->textureCount() - 1;
        KZMeshNode *body = m_doc->addMesh();
        body->setName(QString::fromUtf8("K\xc3\xb6rper"));
        for (const zvm::Vector3 &p : {zvm::Vector3(0, 0, 0), zvm::Vector3(1, 0, 0), zvm::Vector3(1, 2, 0), zvm::Vector3(0, 2, 0)})
            body->appendVertex(p);
        const qint32 first[3] = {0, 1, 2};
        const qint32 second[3] = {0, 2, 3};
        const zvm::Vector2 firstUVs[4] = {{0.1f, 0.9f}, {0.6f, 0.9f}, {0.6f, 0.2f}, {0, 0}};
        const zvm::Vector2 secondUVs[4] = {{0.1f, 0.9f}, {0.6f, 0.2f}, {0.1f, 0.05f}, {0, 0}};
        const int a = body->appendFace(3, first);
        const int b = body->appendFace(3, second);
        body->setFaceUVs(a, firstUVs);
        body->setFaceUVs(b, secondUVs);
        body->setFaceShaderIndex(a, project->shaderIndex(skin));
        body->setFaceShaderIndex(b, project->shaderIndex(skin));
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_doc = std::make_unique<Document>(Headless);
        m_panel = std::make_unique<QWidget>();
    }
    void cleanup()
    {
        m_panel.reset();
        m_doc.reset();
        m_dir.reset();
    }

    void blenderReadsTheObjAsTheFbx()
    {
        const QString blender = kzblender::program();
        if (blender.isEmpty())
            QSKIP("Blender is not installed");
        buildDocument();
        const QString obj = m_dir->filePath(QString::fromUtf8("Ergebnis_\xc3\xa4.obj"));
        const QString fbx = m_dir->filePath(QString::fromUtf8("cr_fbx.fbx"));
        // The OBJ dialog's first values.
        KZExportOBJ objWriter;
        objWriter.setScale(0.01f);
        objWriter.setReverseZ(true);
        objWriter.setReverseV(true);
        QVERIFY(objWriter.write(obj));
        KZExportFBX fbxWriter;
        fbxWriter.setFileFormat(-1);
        fbxWriter.setVersion("FBX201900");
        QVERIFY2(fbxWriter.exportFile(fbx), qPrintable(fbxWriter.errorString()));
        const QString measured = m_dir->filePath(QStringLiteral("read.json"));
        const kzblender::Run ran = kzblender::run(
            blender, QStringLiteral("--python-expr"), QString::fromLatin1(kzObjReadersBlender),
            {measured, QStringLiteral("obj:") + obj, QStringLiteral("groups:") + obj, QStringLiteral("fbx:") + fbx});
        QVERIFY(ran.finished);
        QJsonObject all;
        QVERIFY2(kzblender::readObject(measured, &all), ran.output.constData());
        const QJsonArray fromObj = all.value(QStringLiteral("obj")).toArray();
        const QJsonArray fromGroups = all.value(QStringLiteral("groups")).toArray();
        const QJsonArray fromFbx = all.value(QStringLiteral("fbx")).toArray();
        const QString said = QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
        qInfo().noquote() << "Blender:" << said;
        QVERIFY2(fromObj.size() == 1 && fromGroups.size() == 1 && fromFbx.size() == 1, qPrintable(said));
        const QString objectName = QString::fromUtf8("K\xc3\xb6rper");
        QCOMPARE(fromObj.first().toObject().value(QStringLiteral("name")).toString(), QFileInfo(obj).completeBaseName());
        for (const QJsonArray &objects : {fromObj, fromGroups, fromFbx}) {
            const QJsonObject object = objects.first().toObject();
            if (objects != fromObj)
                QCOMPARE(object.value(QStringLiteral("name")).toString(), objectName);
            QCOMPARE(object.value(QStringLiteral("materials")).toArray(), QJsonArray{QString::fromUtf8("haut_\xc3\xa4")});
            const QJsonArray images = object.value(QStringLiteral("images")).toArray();
            QVERIFY2(!images.isEmpty(), qPrintable(said));
            for (const QJsonValue &image : images)
                QCOMPARE(image.toObject().value(QStringLiteral("size")).toArray(), (QJsonArray{4, 4}));
        }
        // The same UVs, corner for corner.
        const QJsonArray objUVs = fromObj.first().toObject().value(QStringLiteral("uvs")).toArray();
        QCOMPARE(objUVs.size(), 6);
        QCOMPARE(objUVs, fromFbx.first().toObject().value(QStringLiteral("uvs")).toArray());
        // Each image once, with one extension.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name),
                 (QStringList{QString::fromUtf8("Ergebnis_\xc3\xa4_haut_\xc3\xa4.png"),
                              QString::fromUtf8("cr_fbx_haut_\xc3\xa4.png")}));
    }
};

KZ_TEST(tst_KZExportOBJReaders)
#include "tst_kzexportobjreaders.moc"
