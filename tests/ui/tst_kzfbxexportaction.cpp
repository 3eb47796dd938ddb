/*
 * Exports a small imported model through the main window's menu actions and checks both the
 * dialogs shown and the files written. importModel() builds the model as an FBX document, writes
 * it to the scratch folder and imports it, so a test begins with a scene in the project. While an
 * export runs, the handler installed by init() records what the option dialog shows, lets m_change
 * alter it and answers with m_accept. A test therefore sets m_change, m_accept and the queued file
 * names before it triggers an action, and reads the recorded members afterwards.
 */
#include "kzscratchfolder.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "io/fbx/kzimportfbx.h"
#include "mesh/kzmeshnode.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzfileiodialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QUndoStack>

#include <memory>

// File > Export > .fbx and .dae through the main window with a scripted dialog service: the
// rows shown, the morph reset and the pose around the dialog, the remembered rows, the overwrite
// question, and the file written.
class tst_KZFbxExportAction : public QObject
{
    Q_OBJECT
private:
    // These four are built in init() in the order in which they are declared and released by
    // cleanup() in the reverse order.
    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
    std::unique_ptr<KZScriptedDialogs> m_dialogs;
    // Applied to the option dialog before it is answered.
    std::function<void(kzfileiodialog &)> m_change;
    bool m_accept = true;
    QString m_title;
    // Label texts of the last option dialog, refilled each time one is run.
    QStringList m_rows;
    // Entries in the bone container box of the last option dialog. 0 means the box is there but
    // empty, -1 that it was not found or that no dialog has run.
    int m_containers = -1;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }

    // A quad with a morph "Raise", with a two-bone skeleton when asked, imported through the FBX
    // import.
    void importModel(bool skeleton)
    {
        KZFbxDocument doc;
        KZFbxNode *body = doc.create<KZFbxNode>("Body");
        doc.rootNode()->addChild(body);
        auto *mesh = doc.create<KZFbxMesh>("Body");
        body->setNodeAttribute(mesh);
        // A 10 by 10 square in the z = 0 plane, with 1 as the fourth component of each point.
        // Index 2 is the corner (10, 10, 0), which the morph moves and the scale check reads back.
        mesh->controlPoints = {{0, 0, 0, 1}, {10, 0, 0, 1}, {10, 10, 0, 1}, {0, 10, 0, 1}};
        mesh->beginPolygon();
        for (int v : {0, 1, 2, 3})
            mesh->addPolygon(v);
        mesh->endPolygon();
        auto *blend = doc.create<KZFbxBlendShape>("Morph");
        auto *channel = doc.create<KZFbxBlendShapeChannel>("Raise");
        auto *shape = doc.create<KZFbxShape>("Raise");
        // The target shape starts as the base points, so the corner at index 2 is the only
        // difference: its z goes from 0 to 5.
        shape->controlPoints = mesh->controlPoints;
        shape->controlPoints[2][2] = 5.0;
        channel->addTargetShape(shape);
        blend->addChannel(channel);
        mesh->addDeformer(blend);
        if (skeleton) {
            KZFbxNode *hips = doc.create<KZFbxNode>("Hips");
            hips->setNodeAttribute(doc.create<KZFbxSkeleton>("Hips"));
            doc.rootNode()->addChild(hips);
            KZFbxNode *spine = doc.create<KZFbxNode>("Spine");
            spine->setNodeAttribute(doc.create<KZFbxSkeleton>("Spine"));
            spine->lclTranslation = KZFbxVector4(0, 5, 0);
            hips->addChild(spine);
            // The four points are bound with full weight to Spine; Hips carries none and is only
            // its parent.
            auto *skin = doc.create<KZFbxSkin>();
            auto *cluster = doc.create<KZFbxCluster>();
            cluster->link = spine;
            for (int v = 0; v < 4; ++v)
                cluster->addControlPointIndex(v, 1.0);
            skin->addCluster(cluster);
            mesh->addDeformer(skin);
        }
        const QString file = path(QStringLiteral("model.fbx"));
        KZFbxExporter exporter;
        // The writer must be initialized with the file and format before the document is exported;
        // && keeps that order and skips the export if the first step fails.
        QVERIFY(exporter.initialize(file, KZFbxExporter::BinaryFbx) && exporter.exportDocument(doc));
        KZImportFBX reader;
        QVERIFY(reader.importFile(file));
    }
    KZMorph *morph() const
    {
        // Returns the first live morph of the first mesh that has one. Meshes without a morph tag,
        // or with no live morph in it, are passed over; null means that there is none.
        for (KZMeshNode *mesh : m_window->project()->meshes())
            if (auto *tag = qobject_cast<KZTagMorph *>(mesh->findTag(N_TAGMORPH)))
                if (!tag->liveMorphs().isEmpty())
                    return tag->liveMorphs().first();
        return nullptr;
    }
    static KZComboBox *combo(kzfileiodialog &dialog, const char *name)
    {
        // Gives null when the dialog has no combo box of that name, which the handler in init()
        // relies on for m_containers.
        return dialog.findChild<KZComboBox *>(QLatin1String(name));
    }
    static QCheckBox *check(kzfileiodialog &dialog, const char *name)
    {
        return dialog.findChild<QCheckBox *>(QLatin1String(name));
    }
    bool readBack(const QString &file, KZFbxDocument &doc, int *version = nullptr)
    {
        KZFbxImporter importer;
        // The import runs only on a file that could be initialized; if either step fails, *version
        // is left untouched.
        if (!importer.initialize(file, 0) || !importer.import(doc))
            return false;
        int major = 0, minor = 0, revision = 0;
        importer.fileVersion(major, minor, revision);
        // Packs the three parts into one number: 7, 5 and 0 become 7500, and 7, 4 and 0 become
        // 7400.
        if (version)
            *version = major * 1000 + minor * 100 + revision;
        return true;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_settings = std::make_unique<KZSettings>();
        m_dialogs = std::make_unique<KZScriptedDialogs>();
        // Qt Test runs the test functions on one object, so the members that a test may have
        // changed are put back here.
        m_change = nullptr;
        m_accept = true;
        m_dialogs->onExec = [this](QDialog &dialog) {
            auto *options = qobject_cast<kzfileiodialog *>(&dialog);
            // A dialog other than the option dialog is cancelled, and the recorded values stay as
            // they were.
            if (!options)
                return int(QDialog::Rejected);
            m_title = dialog.windowTitle();
            m_rows.clear();
            // isVisibleTo() asks whether a label would show if the dialog did, so a hidden row is
            // left out without the dialog having to be on screen. The alert label is no row and is
            // skipped.
            for (QLabel *label : options->findChildren<QLabel *>())
                if (label->isVisibleTo(options) && label->objectName() != QLatin1String("label_alert"))
                    m_rows << label->text();
            KZComboBox *containers = combo(*options, "combo_boneContainer");
            m_containers = containers ? containers->count() : -1;
            // Runs after the rows are recorded, so m_rows and m_containers describe the dialog as
            // it came up, before the test's changes.
            if (m_change)
                m_change(*options);
            return m_accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        m_window = std::make_unique<kzmainwidget>();
        KZSolution::instance()->setCurrentDir(QDir(m_dir->path()));
    }
    void cleanup()
    {
        // The window goes first, while the dialog service, the settings and the folder still
        // exist.
        m_window.reset();
        m_dialogs.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // The first export of a run: ASCII FBX 2019 at scale 0.1, the rows in order; without a
    // skeleton the container row is empty and no skeleton is written.
    void firstExportWithoutSkeleton()
    {
        importModel(false);
        QVERIFY(action("actionExportFBX")->isEnabled());
        QVERIFY(action("actionExportDAE")->isEnabled());
        const QString file = path(QStringLiteral("first.fbx"));
        m_dialogs->fileNames = QStringList(file);
        action("actionExportFBX")->trigger();
        // The option dialog comes first, and the file name is asked for only after it.
        QCOMPARE(m_dialogs->asked, (QStringList{"dialog: FBX File I/O", "save: Export File"}));
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList("Autodesk FBX (*.fbx)"));
        QCOMPARE(m_rows, (QStringList{"scale", "Embedded Media", "Freeze", "Normals", "Optimize", "Animation",
                                      "Don't Confirm Overwrite", "Post Subdivision", "append TailEnd",
                                      "Bone Container", "UV ReferenceMode", "FBX Version", "Format"}));
        // 0, not -1: the row is present but has nothing to choose from.
        QCOMPARE(m_containers, 0);
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // A binary FBX file begins with these 18 characters, so their absence marks the ASCII
        // form.
        QVERIFY(!raw.read(18).startsWith("Kaydara FBX Binary"));
        raw.close();
        KZFbxDocument doc;
        int version = 0;
        QVERIFY(readBack(file, doc, &version));
        QCOMPARE(version, 7500);
        bool skeleton = false;
        const KZFbxMesh *mesh = nullptr;
        for (const KZFbxNode *node : doc.allNodes()) {
            // The flag stays set once a skeleton node is met, while the mesh kept is the first one
            // found.
            skeleton = skeleton || node->skeleton();
            mesh = mesh ? mesh : node->mesh();
        }
        QVERIFY(!skeleton);
        QVERIFY(mesh);
        // Vertex (10, 10, 0) at scale 0.1.
        QVERIFY(std::abs(mesh->controlPoints[2][0] - 1.0) < 1e-6 && std::abs(mesh->controlPoints[2][1] - 1.0) < 1e-6);
    }

    // A morph at 0.5 is reset in one undoable step, even when the dialog is cancelled; the frame
    // comes back after a cancel and after a write.
    void morphResetAndFrame()
    {
        importModel(true);
        KZProject *project = m_window->project();
        // A frame set by hand, so that a pose left behind by the export would show in the
        // comparisons below.
        project->setAnimationFrame(3);
        KZMorph *raise = morph();
        QVERIFY(raise);
        raise->setValue(0.5f);
        // Counted after the value is set, so a step pushed by setValue() cannot be mistaken for
        // the reset.
        const int steps = m_window->undoStack()->count();
        m_accept = false;
        action("actionExportFBX")->trigger();
        // The two bones form one hierarchy, Spine under Hips, and the box lists one entry.
        QCOMPARE(m_containers, 1);
        QCOMPARE(m_window->undoStack()->count(), steps + 1);
        QCOMPARE(m_window->undoStack()->undoText(), QStringLiteral("Reset Morph"));
        QCOMPARE(raise->value(), 0.0f);
        QCOMPARE(project->animationFrame(), 3);
        // Undo brings 0.5 back, which also gives the second export a morph to reset.
        m_window->undoStack()->undo();
        QCOMPARE(raise->value(), 0.5f);

        // Accepted and written: the reset again, the frame back afterwards.
        m_accept = true;
        m_dialogs->fileNames = QStringList(path(QStringLiteral("posed.fbx")));
        action("actionExportFBX")->trigger();
        QCOMPARE(raise->value(), 0.0f);
        QCOMPARE(project->animationFrame(), 3);
        // Reading the file back shows that this export went through to a readable document, unlike
        // the cancelled one.
        KZFbxDocument doc;
        QVERIFY(readBack(path(QStringLiteral("posed.fbx")), doc));
    }

    // Remembered rows come back in the next export; with "Don't Confirm Overwrite" an existing file
    // is not asked about, without it the question comes and Cancel keeps the file.
    void rememberedRowsAndOverwrite()
    {
        importModel(true);
        const QString file = path(QStringLiteral("again.fbx"));
        m_change = [](kzfileiodialog &dialog) {
            // The choices differ from what the first export gives: the checks below find a binary
            // file of version 7400 in place of ASCII and 7500, and the scale is 1 rather than 0.1.
            combo(dialog, "combo_format")->setCurrentIndex(1);
            combo(dialog, "combo_fbxVersion")->setCurrentIndex(2);
            combo(dialog, "combo_tailEnd")->setCurrentIndex(2);
            check(dialog, "check_dontConfirmOverwrite")->setChecked(true);
            dialog.setScale(1.0);
        };
        m_dialogs->fileNames = QStringList(file);
        action("actionExportFBX")->trigger();
        int version = 0;
        KZFbxDocument doc;
        QVERIFY(readBack(file, doc, &version));
        QCOMPARE(version, 7400);
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(raw.read(18).startsWith("Kaydara FBX Binary"));
        raw.close();

        // The starting values differ from the expected ones, so the comparisons fail if the
        // handler never runs.
        int format = -1, tailEnd = -1;
        bool dontConfirm = false;
        double scale = 0;
        // This handler only reads, so what it finds was carried over from the previous export.
        m_change = [&](kzfileiodialog &dialog) {
            format = combo(dialog, "combo_format")->currentIndex();
            tailEnd = combo(dialog, "combo_tailEnd")->currentIndex();
            dontConfirm = check(dialog, "check_dontConfirmOverwrite")->isChecked();
            scale = dialog.scale();
        };
        // The list grows with each dialog, so the entries of the first export have to go before
        // the exact comparison.
        m_dialogs->asked.clear();
        m_dialogs->fileNames = QStringList(file);
        action("actionExportFBX")->trigger();
        QCOMPARE(format, 1);
        QCOMPARE(tailEnd, 2);
        QVERIFY(dontConfirm);
        QCOMPARE(scale, 1.0);
        QCOMPARE(m_dialogs->asked, (QStringList{"dialog: FBX File I/O", "save: Export File"}));

        // The file dialog asks before overwriting unless the row is ticked.
        m_change = [](kzfileiodialog &dialog) { check(dialog, "check_dontConfirmOverwrite")->setChecked(false); };
        // Earlier exports in this function went through the save dialog too; clearing leaves the
        // next entry alone in the list.
        m_dialogs->overwriteConfirmed.clear();
        m_dialogs->fileNames = QStringList(file);
        action("actionExportFBX")->trigger();
        // One entry per save dialog, true when it was set to ask before overwriting.
        QCOMPARE(m_dialogs->overwriteConfirmed, QList<bool>({true}));
        m_change = [](kzfileiodialog &dialog) { check(dialog, "check_dontConfirmOverwrite")->setChecked(true); };
        m_dialogs->fileNames = QStringList(file);
        action("actionExportFBX")->trigger();
        // The list was not cleared in between: true belongs to the export with the row unticked,
        // false to the one with it ticked.
        QCOMPARE(m_dialogs->overwriteConfirmed, QList<bool>({true, false}));

        // The COLLADA dialog keeps a scale of its own: it starts at 0.1 after the FBX one's 1, and
        // each format gets back what it was given last.
        const QString dae = path(QStringLiteral("again.dae"));
        // Reads the scale before setting it, so the variable holds what the dialog came up with,
        // and 5 is what it should remember.
        m_change = [&](kzfileiodialog &dialog) {
            scale = dialog.scale();
            dialog.setScale(5.0);
        };
        m_dialogs->fileNames = QStringList(dae);
        action("actionExportDAE")->trigger();
        // Compared as float, so a 0.1 that has passed through single precision still matches.
        QCOMPARE(float(scale), 0.1f);
        // Refers to a local variable, so it must not be called once this function has returned;
        // init() drops it before the next test. It changes nothing, so both exports below show
        // purely remembered scales: 1 for FBX, although 5 was entered last, and 5 for COLLADA.
        m_change = [&](kzfileiodialog &dialog) { scale = dialog.scale(); };
        m_dialogs->fileNames = QStringList(file);
        action("actionExportFBX")->trigger();
        QCOMPARE(scale, 1.0);
        m_dialogs->fileNames = QStringList(dae);
        action("actionExportDAE")->trigger();
        QCOMPARE(scale, 5.0);
    }

    // File > Export > .dae: no UV, version or format rows; a COLLADA file is written.
    void colladaRows()
    {
        // The skeleton is needed for the last check, which looks for a bone's name in the file.
        importModel(true);
        const QString file = path(QStringLiteral("scene.dae"));
        m_dialogs->fileNames = QStringList(file);
        action("actionExportDAE")->trigger();
        QCOMPARE(m_dialogs->asked, (QStringList{"dialog: COLLADA File I/O", "save: Export File"}));
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList("Khronos COLLADA (*.dae)"));
        QVERIFY(!m_rows.contains(QStringLiteral("UV ReferenceMode")));
        QVERIFY(!m_rows.contains(QStringLiteral("FBX Version")));
        QVERIFY(!m_rows.contains(QStringLiteral("Format")));
        QVERIFY(m_rows.contains(QStringLiteral("Bone Container")));
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // COLLADA is XML text, so the root element and the bone name can be searched for directly,
        // without an importer.
        const QByteArray text = raw.readAll();
        QVERIFY(text.contains("<COLLADA"));
        QVERIFY(text.contains("Spine"));
    }
};

KZ_TEST(tst_KZFbxExportAction)
#include "tst_kzfbxexportaction.moc"
