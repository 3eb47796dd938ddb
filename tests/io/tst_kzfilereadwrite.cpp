#include "kzrecordtestutil.h"
#include "kzsamplemesh.h"
#include "kzfailingdevice.h"
#include "kzfilescene.h"
#include "kzmessagecatcher.h"
#include "kzmutator.h"
#include "kzscenefixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "app/kzapplication.h"
#include "app/kzparallel.h"
#include "commands/kzbonemmdtemplate.h"
#include "primitives/kzprim3dtextnode.h"
#include "primitives/kzprimsvgnode.h"
#include "io/kzcheckedsavefile.h"
#include "io/kzdocumentrecords.h"
#include "io/kzfilereader.h"
#include "io/kzfilewriter.h"
#include "io/kzrecordreader.h"
#include "io/kzrecordwriter.h"
#include "mesh/kzmeshrecords.h"
#include "primitives/kzprimcubenode.h"
#include "modifiers/kzmodifiernode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "primitives/kzprimcylindernode.h"
#include "primitives/kzprimplanenode.h"
#include "primitives/kzprimspherenode.h"
#include "primitives/kzprimtorusnode.h"
#include "scene/kzblueprint.h"
#include "scene/kzcameranode.h"
#include "scene/kzcamerarecord.h"
#include "scene/kzdisplaynode.h"
#include "scene/kzenvironment.h"
#include "scene/kzproctexturenode.h"
#include "scene/kzshadernode.h"
#include "scene/kztexturenode.h"
#include "scene/kzvaluecontainers.h"
#include "schematic/kzgraphicsscene.h"
#include "schematic/kzschematicitems.h"
#include "undo/kzschematiccommands.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

using kzscene::Document;

namespace {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writes the document's records as a file (records changed by a test).
bool writeRecords(const QString &path, const KZDocumentRecord &d)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeDocument(out, d);
    return writeBytes(path, bytes);
}

using kztest::FailingDevice;
using kzfilescene::add;
using kzfilescene::basicShader;
using kzfilescene::buildScene;
using kzfilescene::buildSceneWithEverySection;
using kzfilescene::placed;
using kzfilescene::sceneNode;

// Limits the size of every file this process writes, as a full disk limits a file: writes beyond
// the limit fail with "File too large" (the signal the system would send is ignored meanwhile).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// An embedded texture of noise, which no compression shrinks: makes a file of a few hundred KiB.
void addNoiseTexture(Document &doc, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, random.generate());
    auto *texture = new KZEmbeddedTextureNode;
    texture->setImage(image);
    texture->setName(QStringLiteral("Noise"));
    doc.project()->addNode(texture);
}

// An n x n grid of quads, every fifth a triangle, with UVs, colours and shaders varying by face,
// and every 97th face slot emptied: a mesh whose faces are written in several runs, with holes.
void addHoledGrid(Document &doc, int n)
{
    KZMeshNode *mesh = doc.addMesh(QStringLiteral("Grid"));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            mesh->appendVertex({float(i), float(j), 0.25f * float(i % 3)});
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            const qint32 corners[4] = {i + j * (n + 1), i + (j + 1) * (n + 1), i + 1 + (j + 1) * (n + 1),
                                       i + 1 + j * (n + 1)};
            const int f = mesh->appendFace((i + j) % 5 == 0 ? 3 : 4, corners);
            KZFace *face = mesh->faceAt(f);
            for (int c = 0; c < face->cornerCount; ++c) {
                face->uvs[c] = {float(i) / float(n), float(j + c) / float(n)};
                face->colors.set(c, {float(c) / 4.0f, float(i % 7) / 7.0f, 0.5f, 1.0f});
            }
            face->shaderIndex = (i + j) % 3 - 1;
        }
    }
    for (int f = 0; f < mesh->faceCount(); f += 97)
        mesh->removeFace(f);
    mesh->rebuildEdges();
}

// The document as the writer sees it, with the ids renumbered in order of appearance and without
// the thumbnail: two saves of the same scene give the same bytes.
QByteArray canonicalBytes(const QString &path = QString())
{
    KZDocumentRecord d = KZFileWriter().capture(path, false);
    kzio::IdRenumbering().document(d);
    d.thumbnail = QImage();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    kzrecord::writeDocument(out, d);
    return bytes;
}

// The names of the live bones of a list, in its order.
QStringList boneNames(const QList<KZBone *> &bones)
{
    QStringList names;
    for (const KZBone *bone : bones)
        if (bone && !bone->isDeleted())
            names << bone->name();
    return names;
}

// Where the whole records of a native file's schematic stream end, 0 first.
QVector<int> schematicRecordEnds(const QByteArray &stream)
{
    QDataStream in(stream);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    QVector<int> ends{0};
    while (!in.atEnd() && in.status() == QDataStream::Ok) {
        qint32 tag = 0;
        quint64 id = 0;
        in >> tag;
        if (tag == QNEBlock::Type) {
            bool flag = false;
            float x = 0.0f, y = 0.0f;
            qint32 ports = 0;
            in >> flag >> id >> x >> y >> ports;
            for (qint32 i = 0; i < ports; ++i) {
                QString name;
                qint32 kind = 0;
                in >> id >> name >> flag >> kind >> flag >> id;
            }
        } else {
            in >> id >> id;
        }
        ends.append(int(in.device()->pos()));
    }
    return ends;
}

// Passes every write through to the file and counts those made on a thread other than the one
// that opened it: the blocks a write-behind thread wrote.
class ThreadNotingDevice : public QIODevice
{
public:
    ThreadNotingDevice(QIODevice *target, std::shared_ptr<std::atomic<int>> elsewhere)
        : m_target(target)
        , m_opener(std::this_thread::get_id())
        , m_elsewhere(std::move(elsewhere))
    {
        open(QIODevice::WriteOnly);
    }
    bool isSequential() const override { return m_target->isSequential(); }
    bool seek(qint64 pos) override { return m_target->seek(pos) && QIODevice::seek(pos); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (std::this_thread::get_id() != m_opener)
            ++*m_elsewhere;
        return m_target->write(data, length);
    }

private:
    QIODevice *m_target;
    std::thread::id m_opener;
    std::shared_ptr<std::atomic<int>> m_elsewhere;
};

struct DocumentState
{
    QStringList outline;
    QString fileName;
    QString title;
    bool modified = false;
    int undoSteps = 0;
    int nodes = 0;

    static DocumentState of(Document &doc)
    {
        return {doc.outline(), doc.solution()->fileName(), doc.title(), doc.solution()->isModified(),
                doc.stack()->count(), int(doc.project()->allNodes().size())};
    }
    bool operator==(const DocumentState &o) const
    {
        return outline == o.outline && fileName == o.fileName && title == o.title && modified == o.modified
               && undoSteps == o.undoSteps && nodes == o.nodes;
    }
};

QString backupFolder()
{
    return QDir(applicationFolder()).filePath(QStringLiteral("backup"));
}

QStringList backupZips()
{
    return QDir(backupFolder()).entryList({QStringLiteral("*.zip")}, QDir::Files);
}

} // namespace

class tst_KZFileReadWrite : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    int m_threads = 1;

    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }

    // A saved scene and its document, titled and unmodified.
    void saveScene(Document &doc, const QString &file)
    {
        buildScene(doc);
        QVERIFY(doc.solution()->saveAs(file));
        QVERIFY(!doc.solution()->isModified());
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QDir(backupFolder()).removeRecursively();
        m_threads = KZParallel::maxThreads();
    }
    void cleanup()
    {
        KZFileWriter::setDeviceWrapper({});
        KZCheckedSaveFile::setWriteBehindBlockSize(0);
        KZParallel::setMaxThreads(m_threads);
        QDir(backupFolder()).removeRecursively();
        m_dir.reset();
    }

    // A file whose parents loop (Root under its own grandchild, the first bone under the last):
    // the loop is cut where it closes, at the top level, and the status line and the log say how
    // many nodes and bones were placed there.
    void parentLoopsAreCutAndReported()
    {
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        saveScene(doc, file);
        KZDocumentRecord d;
        QVERIFY(KZFileReader::parse(fileBytes(file), d, nullptr));
        QHash<QString, KZNodeRecord *> byName;
        for (KZNodeRecord &node : d.nodes)
            byName.insert(node.prefix.name, &node);
        QVERIFY(byName.contains(QStringLiteral("Root")) && byName.contains(QStringLiteral("Box")));
        byName[QStringLiteral("Root")]->parentItemId = byName[QStringLiteral("Box")]->itemId;
        QVector<KZBoneRecord> &bones = byName[QStringLiteral("Skeleton")]->bones;
        QVERIFY(bones.size() > 2 && bones.first().parentItemId == 0);
        bones.first().parentItemId = bones.last().itemId;
        const QString looped = path(QStringLiteral("looped.kzm"));
        QVERIFY(writeRecords(looped, d));

        kztest::MessageCatcher log;
        QVERIFY(doc.solution()->open(looped));
        QCOMPARE(doc.outline().mid(0, 3), QStringList({"Root", ".Body", "..Box"}));
        const QString nodes = QStringLiteral("1 node(s) whose parent is missing from the file or lies below them were "
                                             "placed at the top level.");
        const QString skeleton = QStringLiteral("Skeleton: 1 bone(s) whose parent is missing from the file or lies "
                                                "below them were placed at the top level.");
        QVERIFY2(log.contains(nodes), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY2(log.contains(skeleton), qPrintable(log.lines().join(QLatin1Char('\n'))));
        QVERIFY2(doc.status().contains(nodes) && doc.status().contains(skeleton), qPrintable(doc.status()));
    }

    void saveThenOpenBringsBackTheScene()
    {
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        saveScene(doc, file);
        const QByteArray before = canonicalBytes();
        const QStringList outline = doc.outline();
        QCOMPARE(outline, QStringList({"Root", ".Body", "..Box", ".Hidden", "Ball", "Pole", "Ring", "Floor", "Plan",
                                       "Flag", "Count", "Ratio", "Skeleton"}));

        doc.solution()->newDocument();
        QCOMPARE(doc.outline(), QStringList());
        QVERIFY(doc.solution()->open(file));
        QCOMPARE(doc.outline(), outline);
        QCOMPARE(doc.solution()->fileName(), file);
        QVERIFY(!doc.solution()->isModified());
        QCOMPARE(doc.stack()->count(), 0);
        QCOMPARE(doc.listsOutOfStep(), QString());

        // Every field comes back: the reopened document saves to the same bytes, ids apart.
        const QByteArray after = canonicalBytes();
        QCOMPARE(after.size(), before.size());
        QVERIFY(after == before);

        auto *current = qobject_cast<KZMeshNode *>(doc.solution()->currentNode());
        QVERIFY(current);
        QCOMPARE(current->name(), QStringLiteral("Body"));
        QCOMPARE(current->tags().size(), 7);
        auto *weights = qobject_cast<KZTagBoneWeight *>(current->getTag(6));
        QVERIFY(weights);
        QCOMPARE(weights->entryCount(), 12);
        auto *bone = qobject_cast<KZBone *>(doc.solution()->currentBone());
        QVERIFY(bone);
        QCOMPARE(bone->name(), QStringLiteral("Spine"));
        QVERIFY(bone->isSelected());
        QCOMPARE(weights->entryAt(1).bone, bone);
        QCOMPARE(doc.solution()->currentShader(), doc.project()->shader(0));
        QCOMPARE(doc.solution()->currentTexture(), doc.project()->texture(1));
        auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(doc.project()->texture(1));
        QVERIFY(embedded);
        QCOMPARE(embedded->image().pixelColor(2, 1), QColor(12, 34, 56, 200));
        QVERIFY(qobject_cast<KZProcTextureNode *>(doc.project()->texture(2)));
        QVERIFY(doc.tree()->topLevelItem(0)->isExpanded());
        QVERIFY(!doc.tree()->topLevelItem(0)->child(0)->isExpanded());
        auto *hidden = containerFromItem(doc.tree()->topLevelItem(0)->child(1));
        QVERIFY(hidden->isLocked());
        QVERIFY(!hidden->isVisible());
        QCOMPARE(doc.solution()->outlineSize(), 150);
        QVERIFY(doc.solution()->modifierFilter());
        QCOMPARE(doc.project()->displayNodes().size(), 1);

        // Saving again writes the same bytes apart from ids.
        const QString again = path(QStringLiteral("again.kzm"));
        QVERIFY(doc.solution()->saveAs(again));
        KZDocumentRecord first, second;
        QVERIFY(KZFileReader::parse(fileBytes(file), first, nullptr));
        QVERIFY(KZFileReader::parse(fileBytes(again), second, nullptr));
        QCOMPARE(second.version, double(4.4f));
        QCOMPARE(second.nodes.size(), first.nodes.size());
    }

    // The bone list keeps the order the bones were made in through a save and an open: the
    // standard skeleton makes its bones in another order than its tree's. A file whose bones give
    // no places in the list (older files write 0 there) or places that do not number each bone
    // once lists them in the records' order, the tree's.
    void boneListOrderComesBack_data()
    {
        QTest::addColumn<QString>("places");
        QTest::addColumn<bool>("madeOrder");
        QTest::newRow("as saved") << "saved" << true;
        QTest::newRow("none (older file)") << "zero" << false;
        QTest::newRow("one repeated") << "repeated" << false;
        QTest::newRow("one past the end") << "past" << false;
    }
    void boneListOrderComesBack()
    {
        QFETCH(QString, places);
        QFETCH(bool, madeOrder);
        Document doc(kzscene::Headless);
        auto *skeleton = new KZBoneContainer;
        doc.project()->addNode(skeleton);
        doc.solution()->beginMacro(QStringLiteral("Inset MMD Bone"));
        {
            KZBoneMMDTemplate bones;
            bones.insertBones(skeleton);
        }
        doc.solution()->endMacro();
        const QStringList made = boneNames(skeleton->bones());
        const QStringList tree = boneNames(skeleton->hierarchy());
        QCOMPARE(made.size(), 62);
        QVERIFY(made != tree);
        const QString file = path(QStringLiteral("standard.kzm"));
        QVERIFY(doc.solution()->saveAs(file));
        if (places != QLatin1String("saved")) {
            KZDocumentRecord d;
            QVERIFY(KZFileReader::parse(fileBytes(file), d, nullptr));
            KZNodeRecord *record = nullptr;
            for (KZNodeRecord &node : d.nodes)
                record = node.type == N_BONECONTAINER ? &node : record;
            QVERIFY(record && record->bones.size() == 62);
            QVector<KZBoneRecord> &bones = record->bones;
            if (places == QLatin1String("zero"))
                for (KZBoneRecord &bone : bones)
                    bone.listPosition = 0;
            else if (places == QLatin1String("repeated"))
                bones[5].listPosition = bones[9].listPosition;
            else
                bones[5].listPosition = 63;
            QVERIFY(writeRecords(file, d));
        }

        doc.solution()->newDocument();
        QVERIFY(doc.solution()->open(file));
        KZBoneContainer *opened = nullptr;
        for (KZNode *node : doc.project()->allNodes())
            opened = opened ? opened : qobject_cast<KZBoneContainer *>(node);
        QVERIFY(opened);
        QCOMPARE(boneNames(opened->bones()), madeOrder ? made : tree);
        QCOMPARE(boneNames(opened->hierarchy()), tree);
    }

    // Opening sets the animation range to the last keyed frame of the skeleton read last, whatever
    // range the document before had.
    void openSetsTheAnimationRangeFromTheKeys_data()
    {
        QTest::addColumn<QList<quint32>>("firstFrames");
        QTest::addColumn<QList<quint32>>("lastFrames");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("keys beyond the range before") << QList<quint32>() << QList<quint32>{0, 2400, 30} << 2400u;
        QTest::newRow("keys within it") << QList<quint32>() << QList<quint32>{5, 12} << 12u;
        QTest::newRow("no keys") << QList<quint32>() << QList<quint32>() << 0u;
        QTest::newRow("the skeleton read last") << QList<quint32>{3000} << QList<quint32>{7} << 7u;
    }
    void openSetsTheAnimationRangeFromTheKeys()
    {
        QFETCH(QList<quint32>, firstFrames);
        QFETCH(QList<quint32>, lastFrames);
        QFETCH(quint32, expected);
        Document doc(kzscene::Headless);
        const auto skeleton = [&doc](const QString &name, const QList<quint32> &frames) {
            KZBoneContainer *container = add(doc.project(), kzio::sampleSkeleton(), name);
            container->animation()->clear();  // the sample's own keys
            for (quint32 frame : frames) {
                KZBoneKey key;
                key.name = QStringLiteral("Spine");
                key.frameno = frame;
                key.position = zvm::Vector3(0.0f, 1.0f, 0.0f);
                container->animation()->addKey(key);
            }
        };
        if (!firstFrames.isEmpty())
            skeleton(QStringLiteral("First"), firstFrames);
        skeleton(QStringLiteral("Last"), lastFrames);
        const QString file = path(QStringLiteral("keys.kzm"));
        QVERIFY(doc.solution()->saveAs(file));

        QSignalSpy range(doc.solution(), &KZSolution::maxFrameChanged);
        doc.solution()->newDocument();
        doc.solution()->setMaxFrame(1000);
        QVERIFY(doc.solution()->open(file));
        QCOMPARE(doc.solution()->maxFrame(), expected);
        QVERIFY(!range.isEmpty());
        QCOMPARE(range.constLast().at(0).value<quint32>(), expected);
        QCOMPARE(doc.project()->animationFrame(), 0);
    }

    void importShiftsMaterialsAndScales()
    {
        Document doc(kzscene::Headless);
        // The file: 3 shaders, a mesh on shaders 1 and 2 and a face past the list.
        KZProject *project = doc.project();
        for (int i = 0; i < 3; ++i)
            add(project, basicShader(QStringLiteral("F%1").arg(i), -1), QStringLiteral("F%1").arg(i));
        KZMeshNode *mesh = kzio::sampleMeshNode();
        add(project, mesh, QStringLiteral("Imported"));
        mesh->faceAt(0)->shaderIndex = 1;
        mesh->faceAt(1)->shaderIndex = 3;
        const QString file = path(QStringLiteral("three.kzm"));
        QVERIFY(doc.solution()->saveAs(file));

        // The document: 5 shaders, its own camera and settings and an undo step.
        doc.solution()->newDocument();
        for (int i = 0; i < 5; ++i)
            add(project, basicShader(QStringLiteral("D%1").arg(i), -1), QStringLiteral("D%1").arg(i));
        doc.addNull()->setName(QStringLiteral("Mine"));
        doc.solution()->setOutlineSize(80);
        doc.solution()->setSnapOptions(0x101);
        KZCameraNode *camera = project->camera(0);
        KZCameraRecord record = KZCameraRecord::capture(*camera);
        record.distance = 1234.0f;
        record.applyTo(*camera);
        QVERIFY(doc.stack()->count() > 0);
        const float distance = KZCameraRecord::capture(*camera).distance;

        QVERIFY(doc.solution()->importFile(file, 0.5f));
        QCOMPARE(project->shaderCount(), 8);
        QCOMPARE(project->shader(5)->name(), QStringLiteral("F0"));
        QCOMPARE(project->shader(7)->name(), QStringLiteral("F2"));
        QCOMPARE(doc.outline(), QStringList({"Mine", "Imported"}));
        auto *imported = qobject_cast<KZMeshNode *>(containerFromItem(doc.tree()->topLevelItem(1)));
        QVERIFY(imported);
        QCOMPARE(imported->faceAt(0)->shaderIndex, 6);
        QCOMPARE(imported->faceAt(1)->shaderIndex, -1);
        QCOMPARE(imported->vertexAt(4)->position, zvm::Vector3(0.5f, 0.5f, 0.25f));
        QCOMPARE(imported->translation, zvm::Vector3(5.0f, -10.0f, 15.25f));
        QCOMPARE(doc.stack()->count(), 0);
        // The document's own settings stay; the outline size is the file's.
        QCOMPARE(KZCameraRecord::capture(*camera).distance, distance);
        QCOMPARE(doc.solution()->snapOptions(), quint32(0x101));
        QCOMPARE(doc.solution()->outlineSize(), 100);
        QCOMPARE(doc.listsOutOfStep(), QString());
    }

    // A load builds the modifier stacks of its meshes inside itself: an open or an import of a
    // mesh with a modifier leaves no undo step behind.
    void loadsWithModifiersLeaveNoHistory_data()
    {
        QTest::addColumn<bool>("importing");
        QTest::newRow("open") << false;
        QTest::newRow("import") << true;
    }
    void loadsWithModifiersLeaveNoHistory()
    {
        QFETCH(bool, importing);
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.insert(doc.addNull(QStringLiteral("Root")), kzio::sampleMeshNode());
        doc.insert(mesh, new KZModSymNode);
        const QString file = path(QStringLiteral("mirrored.kzm"));
        QVERIFY(doc.solution()->saveAs(file));
        doc.solution()->newDocument();
        doc.addNull(QStringLiteral("Mine"));

        QVERIFY(importing ? doc.solution()->importFile(file, 1.0f) : doc.solution()->open(file));
        QCOMPARE(doc.project()->treeModifiers().size(), 1);
        QCOMPARE(doc.stack()->count(), 0);
        QVERIFY(!doc.stack()->canUndo());
    }

    // An open with its modifiers switched off (a recovery copy whose build ended the program)
    // keeps every modifier, hidden, so that none joins its mesh's chain and builds a result; an
    // open as stored builds the chain as the file has it.
    void anOpenWithModifiersOffHidesThemOutOfEveryChain_data()
    {
        QTest::addColumn<bool>("off");
        QTest::newRow("switched off") << true;
        QTest::newRow("as stored") << false;
    }
    void anOpenWithModifiersOffHidesThemOutOfEveryChain()
    {
        QFETCH(bool, off);
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.insert(doc.addNull(QStringLiteral("Root")), kzio::sampleMeshNode());
        doc.insert(mesh, new KZModSymNode);
        doc.insert(mesh, new KZModSolidNode);
        const QString file = path(QStringLiteral("modified.kzm"));
        QVERIFY(doc.solution()->saveAs(file));
        doc.solution()->newDocument();

        QVERIFY(doc.solution()->open(file, off ? KZSolution::Modifiers::SwitchedOff : KZSolution::Modifiers::AsStored));
        const QList<KZModifierNode *> modifiers = doc.project()->treeModifiers();
        QCOMPARE(modifiers.size(), 2);
        for (KZModifierNode *modifier : modifiers)
            QCOMPARE(modifier->isVisible(), !off);
        const QList<KZMeshNode *> meshes = doc.project()->treeMeshes();
        QCOMPARE(meshes.size(), 1);
        QCOMPARE(meshes.first()->hasModifiers(), !off);
        QVERIFY(!doc.solution()->opensWithModifiersOff());
    }

    // An open with its tree collapsed (a recovery copy whose first showing ended the program)
    // shows every row collapsed, whatever the file stored, and leaves no node current (its row
    // would be revealed); an open as stored expands the rows the file has expanded.
    void anOpenWithTheTreeCollapsedExpandsNoRow_data()
    {
        QTest::addColumn<bool>("collapsed");
        QTest::newRow("collapsed") << true;
        QTest::newRow("as stored") << false;
    }
    void anOpenWithTheTreeCollapsedExpandsNoRow()
    {
        QFETCH(bool, collapsed);
        Document doc(kzscene::Headless);
        KZNullNode *root = doc.addNull(QStringLiteral("Root"));
        KZMeshNode *mesh = doc.insert(root, kzio::sampleMeshNode());
        doc.insert(mesh, new KZModSymNode);
        root->item()->setExpanded(true);
        mesh->item()->setExpanded(true);
        doc.solution()->setCurrentNode(mesh);
        const QStringList names = {root->name(), mesh->name()};
        const QString file = path(QStringLiteral("expanded.kzm"));
        QVERIFY(doc.solution()->saveAs(file));
        doc.solution()->newDocument();

        QVERIFY(doc.solution()->open(file, KZSolution::Modifiers::AsStored,
                                     collapsed ? KZSolution::Tree::Collapsed : KZSolution::Tree::AsStored));
        QStringList expanded;
        for (QTreeWidgetItem *item : allTreeItems(doc.tree()))
            if (item->isExpanded())
                expanded << containerFromItem(item)->name();
        QCOMPARE(expanded, collapsed ? QStringList() : names);
        QCOMPARE(doc.solution()->currentNode() == nullptr, collapsed);
        QCOMPARE(doc.tree()->currentItem() == nullptr, collapsed);
        QVERIFY(!doc.solution()->opensWithTreeCollapsed());
    }

    void version1ExportLeavesTheDocumentAlone()
    {
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        saveScene(doc, file);
        doc.addNull(QStringLiteral("Extra"));
        const DocumentState state = DocumentState::of(doc);
        const QByteArray before = canonicalBytes();

        const QString old = path(QStringLiteral("old.kzm"));
        QVERIFY(doc.solution()->exportFile(old, 199.9f));
        QVERIFY(DocumentState::of(doc) == state);
        QVERIFY(canonicalBytes() == before);
        KZDocumentRecord v1;
        QString error;
        QVERIFY2(KZFileReader::parse(fileBytes(old), v1, &error), qPrintable(error));
        QCOMPARE(v1.version, 3.0);
        // Normal and group tags are not in a version-1 file.
        for (const KZNodeRecord &node : qAsConst(v1.nodes))
            for (const KZTagRecord &tag : node.tags)
                QVERIFY(tag.type != N_TAGNORMAL && tag.type != N_TAGGROUP);

        QVERIFY(doc.solution()->save());
        KZDocumentRecord current;
        QVERIFY(KZFileReader::parse(fileBytes(file), current, nullptr));
        QCOMPARE(current.version, double(4.4f));

        // The old file opens.
        QVERIFY(doc.solution()->open(old));
        QCOMPARE(doc.outline().size(), state.outline.size());
    }

    // A save writes its bytes on a thread of its own while the next ones are encoded, and a mesh's
    // faces straight from the mesh: the file holds exactly the encoding of the document's record,
    // whatever the blocks and threads (the faces in several runs, with empty slots).
    // (The thread count is set whatever the machine: a one-core runner writes behind too.)
    void aSaveIsTheEncodingOfItsRecord_data()
    {
        QTest::addColumn<float>("version");
        QTest::addColumn<int>("threads");
        QTest::newRow("current, four threads, written behind") << 225.0f << 4;
        QTest::newRow("current, one thread") << 225.0f << 1;
        QTest::newRow("version-1 compatible, two threads, written behind") << 150.0f << 2;
    }
    void aSaveIsTheEncodingOfItsRecord()
    {
        QFETCH(float, version);
        QFETCH(int, threads);
        Document doc(kzscene::Headless);
        buildScene(doc);
        addNoiseTexture(doc, 64);
        addHoledGrid(doc, 130);
        const QString file = path(QStringLiteral("scene.kzm"));
        KZParallel::setMaxThreads(threads);
        KZCheckedSaveFile::setWriteBehindBlockSize(16 * 1024);
        auto behind = std::make_shared<std::atomic<int>>(0);
        KZFileWriter::setDeviceWrapper([behind](QIODevice *target) {
            return std::unique_ptr<QIODevice>(new ThreadNotingDevice(target, behind));
        });
        QVERIFY(KZFileWriter().write(file, version));
        KZFileWriter::setDeviceWrapper({});
        // Blocks went to the write-behind thread exactly where more than one thread may work.
        QCOMPARE(*behind > 0, threads > 1);

        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        QDataStream out(&buffer);
        const KZDocumentRecord record = KZFileWriter().capture(file, version < 200.0f);
        kzrecord::writeDocument(out, record);
        // The grid as captured (the largest mesh): every face but the emptied slots, in slot order.
        const auto grid = std::max_element(record.nodes.begin(), record.nodes.end(),
                                           [](const KZNodeRecord &a, const KZNodeRecord &b) {
                                               return a.mesh.vertices.size() < b.mesh.vertices.size();
                                           });
        QVERIFY(grid != record.nodes.end());
        QCOMPARE(grid->mesh.faces.size(), 130 * 130 - 175);
        QCOMPARE(grid->mesh.faces.last().corners[2].vertex, 130 + 130 * 131);
        const QByteArray saved = fileBytes(file);
        QVERIFY(expected.size() > 40 * 16 * 1024);
        QCOMPARE(saved.size(), expected.size());
        QVERIFY(saved == expected);
    }

    // An Open of many one-quad meshes builds each one on the calling thread: handing so small a
    // build to a helper thread costs more than the build.
    void manySmallMeshesOpenOnTheCallingThread()
    {
        Document doc(kzscene::Headless);
        const int meshes = 200;
        for (int i = 0; i < meshes; ++i) {
            KZMeshNode *mesh = doc.addMesh(QStringLiteral("Quad%1").arg(i));
            for (int c = 0; c < 4; ++c)
                mesh->appendVertex({float(c & 1), float(c >> 1), float(i)});
            const qint32 corners[4] = {0, 1, 3, 2};
            mesh->appendFace(4, corners);
        }
        const QString file = path(QStringLiteral("quads.kzm"));
        QVERIFY(doc.solution()->saveAs(file));
        KZParallel::setMaxThreads(4);
        const long long helpers = KZParallel::helpersStarted();
        QVERIFY(doc.solution()->open(file));
        QCOMPARE(KZParallel::helpersStarted() - helpers, 0LL);
        QCOMPARE(doc.project()->meshes().size(), meshes);
        for (KZMeshNode *mesh : doc.project()->meshes())
            QCOMPARE(mesh->edgeCount(), 4);
    }

    void failedWritesKeepThePreviousFile_data()
    {
        QTest::addColumn<double>("part");  // of the file's size, where the device fails
        QTest::addColumn<int>("block");    // bytes of a write-behind block; 0 the default
        QTest::newRow("fails at once") << 0.0 << 0;
        QTest::newRow("fails after 100 bytes") << 100.0 << 0;
        QTest::newRow("fails half way") << 0.5 << 0;
        QTest::newRow("fails at the last byte") << 0.9999 << 0;
        // The file goes through many blocks: the failure is met on the writing thread while the
        // next blocks are still being made.
        QTest::newRow("fails half way, small blocks") << 0.5 << 4096;
        QTest::newRow("fails at the last byte, small blocks") << 0.9999 << 4096;
    }
    void failedWritesKeepThePreviousFile()
    {
        QFETCH(double, part);
        QFETCH(int, block);
        KZCheckedSaveFile::setWriteBehindBlockSize(block);
        KZScriptedDialogs dialogs;
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        saveScene(doc, file);
        const QByteArray saved = fileBytes(file);
        QVERIFY(QDir().mkpath(backupFolder()));
        KZSettings::instance()->enableBackup = true;
        doc.addNull(QStringLiteral("Change"));
        QVERIFY(doc.solution()->isModified());

        const qint64 limit = part >= 1.0 ? qint64(part) : qint64(part * saved.size());
        KZFileWriter::setDeviceWrapper([limit](QIODevice *target) {
            return std::unique_ptr<QIODevice>(new FailingDevice(target, limit));
        });
        QVERIFY(!doc.solution()->save());
        QVERIFY(fileBytes(file) == saved);
        QVERIFY(doc.solution()->isModified());
        QVERIFY(backupZips().isEmpty());
        QVERIFY2(doc.status().startsWith(QStringLiteral("Could not save")),
                 qPrintable(doc.status()));
        // A failed Save as keeps the name and leaves no file.
        QVERIFY(!doc.solution()->saveAs(path(QStringLiteral("other.kzm"))));
        QCOMPARE(doc.solution()->fileName(), file);
        QVERIFY(!QFile::exists(path(QStringLiteral("other.kzm"))));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({"scene.kzm"}));
        KZSettings::instance()->enableBackup = false;
    }

    // A save whose last bytes do not fit: the first refused write (at the seam beneath the
    // writer's buffer, under a file size limit, which refuses the real writes the way a full disk
    // does, or on a real small file system filled up, which scripts/diskfull-save.sh mounts and
    // names in KZ_TMPFS_DIR) cancels the save. The old file stays byte for byte, no temporary file
    // is left, and the cause is shown in a message box and logged.
    void aSaveThatDoesNotFitKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("missing");  // bytes at the end of the new file that do not fit
        QTest::addColumn<QString>("cause");
        for (int kib : {4, 16, 64}) {
            QTest::addRow("seam, last %d KiB", kib) << "seam" << kib * 1024 << "No space left on device";
            QTest::addRow("file size limit, last %d KiB", kib) << "file size" << kib * 1024 << "File too large";
            QTest::addRow("full tmpfs, last %d KiB", kib) << "tmpfs" << kib * 1024 << "No space left on device";
        }
    }
    void aSaveThatDoesNotFitKeepsTheOldFile()
    {
        QFETCH(QString, limit);
        QFETCH(int, missing);
        QFETCH(QString, cause);
        QString folder = m_dir->path();
        if (limit == QLatin1String("tmpfs")) {
            folder = qEnvironmentVariable("KZ_TMPFS_DIR");
            if (folder.isEmpty())
                QSKIP("no small file system to fill (scripts/diskfull-save.sh provides one)");
        }
        KZScriptedDialogs dialogs;
        Document doc(kzscene::Headless);
        buildScene(doc);
        addNoiseTexture(doc, 256);
        const QString file = QDir(folder).filePath(QStringLiteral("scene.kzm"));
        const QString filler = QDir(folder).filePath(QStringLiteral("filler"));
        QVERIFY(doc.solution()->saveAs(file));
        const QByteArray saved = fileBytes(file);
        doc.addNull(QStringLiteral("Change"));
        const QString probe = QDir(folder).filePath(QStringLiteral("probe.kzm"));
        QVERIFY(KZFileWriter().write(probe, 225.0f));
        const qint64 fits = QFileInfo(probe).size() - missing;
        QVERIFY(QFile::remove(probe));
        QVERIFY(fits > 128 * 1024);

        kztest::MessageCatcher log;
        bool savedAgain = true;
        if (limit == QLatin1String("seam")) {
            KZFileWriter::setDeviceWrapper([fits](QIODevice *target) {
                return std::unique_ptr<QIODevice>(new FailingDevice(target, fits));
            });
            savedAgain = doc.solution()->save();
        } else if (limit == QLatin1String("file size")) {
            FileSizeLimit sizeLimit(fits);
            savedAgain = doc.solution()->save();
        } else {
            struct statvfs space;
            QVERIFY(statvfs(QFile::encodeName(folder).constData(), &space) == 0);
            const qint64 block = qint64(space.f_bsize);
            const qint64 room = qint64(space.f_bavail) * block;
            QVERIFY(room > fits);
            QVERIFY(writeBytes(filler, QByteArray(int(room - fits / block * block), 'f')));
            savedAgain = doc.solution()->save();
            QVERIFY(QFile::remove(filler));
        }
        QVERIFY(!savedAgain);
        QVERIFY(fileBytes(file) == saved);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList({"scene.kzm"}));
        QVERIFY(doc.solution()->isModified());
        QCOMPARE(dialogs.messages.size(), 1);
        QCOMPARE(dialogs.messages.first().icon, QMessageBox::Critical);
        const QString message = dialogs.messages.first().text;
        QVERIFY2(message.startsWith(QStringLiteral("Could not save")) && message.endsWith(cause), qPrintable(message));
        QVERIFY2(log.contains(message), qPrintable(log.lines().join(QLatin1Char('\n'))));
        if (limit == QLatin1String("tmpfs"))
            QVERIFY(QFile::remove(file));
    }

    // The recovery copy and the backup zip go through the same checked path: a recovery copy that
    // does not fit fails silently and keeps the older one; a backup zip that does not fit is
    // dropped whole while the save itself stands.
    void recoveryCopyAndBackupZipAreChecked()
    {
        KZScriptedDialogs dialogs;
        Document doc(kzscene::Headless);
        buildScene(doc);
        addNoiseTexture(doc, 128);
        const QString recovery = path(QStringLiteral("_backup_.kzm"));
        QVERIFY(writeBytes(recovery, "older recovery"));
        KZFileWriter::setDeviceWrapper([](QIODevice *target) {
            return std::unique_ptr<QIODevice>(new FailingDevice(target, 1000));
        });
        QVERIFY(!doc.solution()->writeRecoveryCopy(recovery));
        QCOMPARE(fileBytes(recovery), QByteArray("older recovery"));
        QVERIFY(dialogs.messages.isEmpty());

        // Only the archive fails.
        KZFileWriter::setDeviceWrapper([](QIODevice *target) -> std::unique_ptr<QIODevice> {
            const auto *file = qobject_cast<QFileDevice *>(target);
            if (!file || !file->fileName().endsWith(QLatin1String(".zip")))
                return nullptr;
            return std::unique_ptr<QIODevice>(new FailingDevice(target, 1000));
        });
        QVERIFY(QDir().mkpath(backupFolder()));
        KZSettings::instance()->enableBackup = true;
        const QString file = path(QStringLiteral("scene.kzm"));
        QVERIFY(doc.solution()->saveAs(file));
        QVERIFY(!doc.solution()->isModified());
        QVERIFY(backupZips().isEmpty());
        KZFileWriter::setDeviceWrapper({});
        QVERIFY(KZFileWriter::backup(file).endsWith(QLatin1String(".zip")));
        KZSettings::instance()->enableBackup = false;
        QCOMPARE(backupZips().size(), 1);
    }

    // A kind the file has no record for yet is left out of the save, and the save names it; the
    // rest of the document is saved.
    void kindsWithoutRecordAreNamed()
    {
        Document doc(kzscene::Headless);
        KZMeshNode *mesh = doc.addMesh(QStringLiteral("Body"));
        doc.insert(mesh, new KZModifierNode);
        QCOMPARE(doc.outline().size(), 2);
        const QString file = path(QStringLiteral("scene.kzm"));
        QVERIFY(doc.solution()->saveAs(file));
        const QString message = doc.status();
        QVERIFY2(message.contains(nodeTypeName(N_MODIFIER)), qPrintable(message));
        KZDocumentRecord saved;
        QVERIFY(KZFileReader::parse(fileBytes(file), saved, nullptr));
        QCOMPARE(saved.nodes.size(), 1);
    }

    // A 3D text comes back with its font, depth and alignment; an SVG primitive is written as its
    // header alone and read back as nothing, and the rest of the file opens.
    void textAndSvgPrimitives()
    {
        Document doc;
        auto *text = new KZPrim3DTextNode;
        doc.project()->addNode(text);
        text->setName(QStringLiteral("Title"));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(40);
        font.setBold(true);
        text->setParameters(QStringLiteral("Saved"), font, 7.0f, 4);
        doc.project()->addNode(new KZPrimSVGNode);
        const QString after = doc.addNull(QStringLiteral("After"))->name();
        const QString file = path(QStringLiteral("text.kzm"));
        QVERIFY(doc.solution()->saveAs(file));
        const int faces = text->outputMesh()->faceCount();

        doc.solution()->newDocument();
        QVERIFY(doc.solution()->open(file));
        QCOMPARE(doc.outline(), QStringList({"Title", after}));
        QCOMPARE(doc.project()->treePrimitives().size(), 1);
        auto *read = qobject_cast<KZPrim3DTextNode *>(doc.project()->treePrimitives().first());
        QVERIFY(read);
        QCOMPARE(read->text(), QStringLiteral("Saved"));
        QCOMPARE(read->font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(read->font().pixelSize(), 40);
        QVERIFY(read->font().bold());
        QVERIFY(!read->font().italic());
        QCOMPARE(read->depth(), 7.0f);
        QCOMPARE(read->alignment(), 4);
        QCOMPARE(read->outputMesh()->faceCount(), faces);
    }

    void readOnlyTargetIsRefused()
    {
        if (geteuid() == 0)
            QSKIP("file permissions do not bind the superuser");
        KZScriptedDialogs dialogs;
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("locked.kzm"));
        QVERIFY(writeBytes(file, "old bytes"));
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        doc.addNull();
        QTest::ignoreMessage(QtDebugMsg, "file open error.");
        QVERIFY(!doc.solution()->saveAs(file));
        QCOMPARE(fileBytes(file), QByteArray("old bytes"));
        QVERIFY(doc.solution()->isModified());
    }

    void backups()
    {
        Document doc(kzscene::Headless);
        KZSettings *settings = KZSettings::instance();
        settings->setBackupDir(QStringLiteral("backup"));
        const QString file = path(QStringLiteral("car.kzm"));

        // Off, or without the folder: no zip.
        buildScene(doc);
        QVERIFY(doc.solution()->saveAs(file));
        QVERIFY(!QFileInfo::exists(backupFolder()));
        settings->enableBackup = true;
        QVERIFY(doc.solution()->saveAs(file));
        QVERIFY(!QFileInfo::exists(backupFolder()));

        // With the folder: one zip holding the saved bytes in one deflated entry.
        QVERIFY(QDir().mkpath(backupFolder()));
        QVERIFY(doc.solution()->saveAs(file));
        const QStringList zips = backupZips();
        QCOMPARE(zips.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^car_\\d{14}\\.zip$")).match(zips.first()).hasMatch(),
                 qPrintable(zips.first()));
        QuaZip zip(QDir(backupFolder()).filePath(zips.first()));
        QVERIFY(zip.open(QuaZip::mdUnzip));
        QCOMPARE(zip.getEntriesCount(), 1);
        QVERIFY(zip.goToFirstFile());
        QCOMPARE(zip.getCurrentFileName(), QStringLiteral("car.kzm"));
        QuaZipFileInfo64 info;
        QVERIFY(zip.getCurrentFileInfo(&info));
        QCOMPARE(int(info.method), Z_DEFLATED);
        QuaZipFile entry(&zip);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QVERIFY(entry.readAll() == fileBytes(file));
        entry.close();
        zip.close();

        // A backup that cannot be made leaves no zip; the save still succeeds.
        QDir(backupFolder()).removeRecursively();
        QVERIFY(writeBytes(backupFolder(), "a file where the folder was"));
        settings->setBackupDir(backupFolder());
        QVERIFY(doc.solution()->saveAs(file));
        QFile::remove(backupFolder());
        settings->enableBackup = false;
        settings->setBackupDir(QStringLiteral("backup"));
    }

    void badFilesChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "the file is empty";
        QTest::newRow("not a kzm file") << QByteArray("solid cube\nfacet normal 0 0 1\n") << "not a KAZUV model file";
        QByteArray magic;
        {
            QDataStream out(&magic, QIODevice::WriteOnly);
            kzrecord::prepareStream(out);
            out << QStringLiteral("kzm");
        }
        QTest::newRow("ends after the magic") << magic << "version";
        QByteArray otherMagic;
        {
            QDataStream out(&otherMagic, QIODevice::WriteOnly);
            kzrecord::prepareStream(out);
            out << QStringLiteral("mqo") << 4.4;
        }
        QTest::newRow("another magic") << otherMagic << "not a KAZUV model file";
        QByteArray badVersion;
        {
            QDataStream out(&badVersion, QIODevice::WriteOnly);
            kzrecord::prepareStream(out);
            out << QStringLiteral("kzm") << -1.0;
        }
        QTest::newRow("negative version") << badVersion << "version";
    }
    void badFilesChangeNothing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        saveScene(doc, file);
        doc.addNull(QStringLiteral("Unsaved"));
        const DocumentState state = DocumentState::of(doc);
        const QByteArray before = canonicalBytes();
        const QString bad = path(QStringLiteral("bad.kzm"));
        QVERIFY(writeBytes(bad, bytes));

        QVERIFY(!doc.solution()->open(bad));
        const QString message = doc.status();
        QVERIFY2(message.startsWith(QStringLiteral("Could not read ")) && message.contains(QStringLiteral("bad.kzm"))
                     && message.contains(reason),
                 qPrintable(message));
        QVERIFY(!doc.solution()->importFile(bad, 1.0f));
        QVERIFY(DocumentState::of(doc) == state);
        QVERIFY(canonicalBytes() == before);
        // Undo still reaches the unsaved step.
        doc.stack()->undo();
        QCOMPARE(doc.outline().last(), QStringLiteral("Skeleton"));
    }

    // A file cut short anywhere, inside any section's last record too, is damaged: the parse
    // refuses every proper prefix of a saved scene, and an open or an import of one changes
    // nothing. Bytes after the last section are not: the file opens, and the output dock tells
    // how many were ignored.
    void cutFilesAreRefused_data()
    {
        QTest::addColumn<int>("cutFromEnd");
        QTest::newRow("without the last byte") << 1;
        QTest::newRow("inside the view rectangle") << 17;
        QTest::newRow("inside the view transform") << 2 * 32 + 40;
    }
    void cutFilesAreRefused()
    {
        QFETCH(int, cutFromEnd);
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        saveScene(doc, file);
        const QByteArray saved = fileBytes(file);
        doc.addNull(QStringLiteral("Unsaved"));
        const DocumentState state = DocumentState::of(doc);
        const QString cut = path(QStringLiteral("cut.kzm"));
        QVERIFY(writeBytes(cut, saved.left(saved.size() - cutFromEnd)));
        QVERIFY(!doc.solution()->open(cut));
        const QString message = doc.status();
        QVERIFY2(QRegularExpression(QStringLiteral("Damaged file \\(schematic view[^)]*\\) at byte \\d+"))
                     .match(message)
                     .hasMatch(),
                 qPrintable(message));
        QVERIFY(!doc.solution()->importFile(cut, 1.0f));
        QVERIFY(DocumentState::of(doc) == state);
    }

    // The scene, and the scene with every optional section (schematic, animation keys, display
    // items, physics tags). The schematic stream has neither a count nor an end mark: a prefix
    // that ends where one of its records ends, or less than a tag after, is a whole file with a
    // shorter schematic. Every other prefix, one cut inside a schematic record too, is refused.
    void everyPrefixOfASavedSceneIsDamaged_data()
    {
        QTest::addColumn<bool>("everySection");
        QTest::newRow("scene") << false;
        QTest::newRow("every section") << true;
    }
    void everyPrefixOfASavedSceneIsDamaged()
    {
        QFETCH(bool, everySection);
        KZGraphicsScene schematic;
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        if (everySection) {
            buildSceneWithEverySection(doc, schematic);
            QVERIFY(doc.solution()->saveAs(file));
        } else {
            saveScene(doc, file);
        }
        const QByteArray saved = fileBytes(file);
        KZDocumentRecord whole;
        QVERIFY(KZFileReader::parse(saved, whole, nullptr));
        QCOMPARE(whole.schematic.isEmpty(), !everySection);
        QVERIFY(!everySection || !whole.displayFrames.first().items.isEmpty());
        const int schematicStart = saved.size() - whole.schematic.size();
        const QVector<int> ends = schematicRecordEnds(whole.schematic);
        QCOMPARE(ends.last(), whole.schematic.size());
        for (int size = 0; size < saved.size(); ++size) {
            KZDocumentRecord record;
            QString error;
            qint64 ignored = -1;
            const bool parsed = KZFileReader::parse(saved.left(size), record, &error, &ignored);
            int recordEnd = -1;
            for (int end : ends)
                if (schematicStart + end <= size)
                    recordEnd = end;
            const int tail = size - schematicStart - recordEnd;
            if (recordEnd >= 0 && tail < 4) {
                QVERIFY2(parsed, qPrintable(QStringLiteral("%1: %2").arg(size).arg(error)));
                QCOMPARE(record.schematic, whole.schematic.left(size - schematicStart));
                QCOMPARE(ignored, qint64(tail));
                continue;
            }
            QVERIFY2(!parsed, qPrintable(QString::number(size)));
            // (Within the magic the file is not a model file at all.)
            QVERIFY2(size < 10 || error.startsWith(QStringLiteral("Damaged file (")),
                     qPrintable(QStringLiteral("%1: %2").arg(size).arg(error)));
        }
    }

    // Hostile files, made from a saved scene: primitive counts outside what the kind's page
    // offers (as large as make the generators allocate gigabytes or multiply past int), a camera
    // whose viewport is beyond int, the scene cut inside its last schematic record. Open and
    // import refuse each as damage at the field that is wrong and change nothing.
    void hostileFilesAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("reason");
        const QString cylinder = QStringLiteral("node list, N_CYLINDER record");
        const QString sphere = QStringLiteral("node list, N_SPHERE record");
        const QString torus = QStringLiteral("node list, N_TORUS record");
        const QString plane = QStringLiteral("node list, N_PLANE record");
        QTest::newRow("cylinder of tens of millions of cells")
            << "cylinder rows" << 10000000 << cylinder << "cylinder rows 10000000 is outside 4 to 101";
        QTest::newRow("cylinder one column over") << "cylinder columns" << 101 << cylinder
                                                  << "cylinder columns 101 is outside 4 to 100";
        QTest::newRow("sphere below its rows") << "sphere rows" << 2 << sphere << "sphere rows 2 is outside 3 to 100";
        QTest::newRow("sphere one column over") << "sphere columns" << 102 << sphere
                                                << "sphere columns 102 is outside 4 to 101";
        QTest::newRow("torus counts past 2^31 together") << "torus rings" << 65536 << torus
                                                         << "torus rings 65536 is outside 3 to 99";
        QTest::newRow("tube one ring over") << "tube rings" << 100 << torus << "tube rings 100 is outside 3 to 99";
        QTest::newRow("plane of huge divisions") << "U divisions" << 40000 << plane
                                                 << "U divisions 40000 is outside 1 to 99";
        QTest::newRow("plane of negative divisions") << "V divisions" << -1 << plane
                                                     << "V divisions -1 is outside 1 to 99";
        QTest::newRow("camera viewport of 3e9") << "viewport width" << 0 << "cameras, camera 0"
                                                << "viewport size 3e\\+09 x \\S+ is outside the int range";
        QTest::newRow("cut inside the last schematic record")
            << "last byte" << 0 << "schematic view, connection 0" << "connection end port cut short";
    }
    void hostileFilesAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(qint32, value);
        QFETCH(QString, where);
        QFETCH(QString, reason);
        KZGraphicsScene schematic;
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        buildSceneWithEverySection(doc, schematic);
        QVERIFY(doc.solution()->saveAs(file));
        QByteArray bytes = fileBytes(file);
        if (field == QLatin1String("last byte")) {
            bytes.chop(1);
        } else {
            KZDocumentRecord d;
            QVERIFY(KZFileReader::parse(bytes, d, nullptr));
            const QStringList counts = {"sphere rows", "sphere columns", "cylinder rows", "cylinder columns",
                                        "torus rings", "tube rings", "U divisions", "V divisions"};
            const quint32 types[] = {N_SPHERE, N_CYLINDER, N_TORUS, N_PLANE};
            const int index = counts.indexOf(field);
            for (KZNodeRecord &node : d.nodes)
                if (index >= 0 && node.type == types[index / 2]) {
                    // Both counts: the generators' arrays take their product.
                    node.primitive.counts[0] = node.primitive.counts[1] = 99;
                    node.primitive.counts[index % 2] = value;
                }
            if (field == QLatin1String("viewport width"))
                d.cameras.first().width = 3.0e9f;
            bytes.clear();
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QDataStream out(&buffer);
            kzrecord::writeDocument(out, d);
        }
        doc.addNull(QStringLiteral("Unsaved"));
        const DocumentState state = DocumentState::of(doc);
        const QByteArray before = canonicalBytes();
        const QString hostile = path(QStringLiteral("hostile.kzm"));
        QVERIFY(writeBytes(hostile, bytes));

        QVERIFY(!doc.solution()->open(hostile));
        const QString message = doc.status();
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("Damaged file \\(%1\\) at byte (\\d+): %2\\.$")
                                   .arg(QRegularExpression::escape(where), reason))
                .match(message);
        QVERIFY2(match.hasMatch(), qPrintable(message));
        // The byte named is where the count is stored.
        const int at = match.captured(1).toInt();
        if (value != 0)
            QCOMPARE(qFromBigEndian<qint32>(bytes.constData() + at), value);
        QVERIFY(!doc.solution()->importFile(hostile, 1.0f));
        QVERIFY(DocumentState::of(doc) == state);
        QVERIFY(canonicalBytes() == before);
    }

    void trailingBytesAreIgnoredAndReported()
    {
        Document doc(kzscene::Headless);
        const QString file = path(QStringLiteral("scene.kzm"));
        saveScene(doc, file);
        const QStringList outline = doc.outline();
        const QString padded = path(QStringLiteral("padded.kzm"));
        QVERIFY(writeBytes(padded, fileBytes(file) + QByteArray("\0\1\2\3\4", 5)));
        KZDocumentRecord record;
        qint64 ignored = -1;
        QVERIFY(KZFileReader::parse(fileBytes(padded), record, nullptr, &ignored));
        QCOMPARE(ignored, qint64(5));
        QVERIFY(KZFileReader::parse(fileBytes(file), record, nullptr, &ignored));
        QCOMPARE(ignored, qint64(0));

        doc.solution()->newDocument();
        const QString report = QDir::toNativeSeparators(padded) + QStringLiteral(": 5 bytes after the last section were ignored.");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(report));
        QVERIFY(doc.solution()->open(padded));
        QCOMPARE(doc.outline(), outline);
        QCOMPARE(doc.stack()->count(), 0);
    }

    // A colour record whose model byte names no colour model is refused before Qt takes it.
    void damagedColourIsRefused()
    {
        QByteArray bytes(11, '\0');
        bytes[0] = char(0xaa);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QDataStream in(&buffer);
        kzrecord::prepareStream(in);
        KZRecordReader reader(in);
        QColor colour;
        QVERIFY(!reader.readColor(colour, "light colour"));
        QVERIFY2(reader.errorString().contains(QStringLiteral("light colour has an unknown colour model")),
                 qPrintable(reader.errorString()));
    }
};

KZ_TEST(tst_KZFileReadWrite)

// Seeded mutations of a saved scene: truncations and single- and multi-byte flips (KZ_MUTATION_RUNS
// multiplies the runs). A class of its own: the runs take as long as the rest of the file tests.
class tst_KZFileMutations : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    Document *m_doc = nullptr;
    QString m_file;
    QByteArray m_original;
    KZMutator m_mutator{20261213};

    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    QByteArray mutate(int run) { return m_mutator.mutate(m_original, run); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_doc = new Document(kzscene::Headless);
        m_file = path(QStringLiteral("scene.kzm"));
        buildScene(*m_doc);
        QVERIFY(m_doc->solution()->saveAs(m_file));
        m_original = fileBytes(m_file);
        m_mutator.seed(20261213);
    }
    void cleanup()
    {
        delete m_doc;
        m_doc = nullptr;
        QDir(backupFolder()).removeRecursively();
        m_dir.reset();
    }

    // Thousands of mutations go through the parse step, which decides alone whether anything changes.
    void mutatedBytesParseWholeOrAreRefused()
    {
        const QByteArray &original = m_original;
        int refused = 0;
        for (int run = 0; run < KZMutator::runs(3000); ++run) {
            KZDocumentRecord record;
            const QByteArray bytes = mutate(run);
            const bool parsed = KZFileReader::parse(bytes, record, nullptr);
            if (!parsed)
                ++refused;
            // A truncation is always a damaged file; bytes added at the end never are.
            if (KZMutator::truncates(run))
                QVERIFY2(!parsed, qPrintable(QStringLiteral("run %1 kept %2 bytes").arg(run).arg(bytes.size())));
            if (run % 100 == 0) {
                qint64 ignored = 0;
                QVERIFY(KZFileReader::parse(original + bytes.left(run % 7 + 1), record, nullptr, &ignored));
                QCOMPARE(ignored, qint64(qMin(bytes.size(), run % 7 + 1)));
            }
        }
        QVERIFY(refused > 0);
    }

    // Forty (times KZ_MUTATION_RUNS) are opened and imported, each a complete success or a clean
    // failure that leaves the document as it was.
    void mutatedFilesOpenWholeOrNotAtAll()
    {
        Document &doc = *m_doc;
        const QString &file = m_file;
        const QString mutated = path(QStringLiteral("mutated.kzm"));
        for (int run = 0; run < KZMutator::runs(40); ++run) {
            QVERIFY(writeBytes(mutated, mutate(run)));
            const DocumentState state = DocumentState::of(doc);
            const bool importing = run % 2 == 1;
            const bool ok = importing ? doc.solution()->importFile(mutated, 1.0f) : doc.solution()->open(mutated);
            if (ok) {
                QCOMPARE(doc.listsOutOfStep(), QString());
                // Back to the scene for the next run.
                QVERIFY(doc.solution()->open(file));
                continue;
            }
            QVERIFY2(DocumentState::of(doc) == state, qPrintable(QStringLiteral("run %1").arg(run)));
        }
    }
};

KZ_TEST(tst_KZFileMutations)
#include "tst_kzfilereadwrite.moc"
