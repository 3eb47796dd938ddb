/*
 * Drives the main window's foreign format entries from start to end: a test writes or builds an
 * input file in a scratch folder, queues the dialog answers, triggers a menu action or slot, then
 * compares the scene, the undo stack, the written files and the dialogs that were asked for.
 * Option dialogs pass through one callback, which records what they offered before it changes or
 * answers them; file dialogs are answered from a list of names. The fixture is built anew for each
 * test and data row, so the remembered options and the recorded dialogs begin fresh. Answers must
 * be queued before the action runs.
 */
#include "io/gltf/kzglbbuilder.h"
#include "kzscratchfolder.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "io/kzmotionfixture.h"
#include "io/kzpmxfixture.h"

#include "app/kzapplication.h"
#include "app/kzmessagehandler.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxmanager.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshnode.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "ui/kzmainwidget.h"
#include "ui/kzoutputwidget.h"
#include "ui/kzshaderwidget.h"
#include "widgets/kzfileiodialog.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

namespace {

// A unit cube: 8 positions, 4 texture coordinates and 6 quads, 3 under Red and 3 under Green. The
// counts checked later rest on it: 1 mesh, 2 shaders, 6 faces, and 12 triangles once STL splits
// the quads.
const char boxObj[] =
    "mtllib box.mtl\n"
    "o Box\n"
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl Red\n"
    "f 1/1 2/2 3/3 4/4\nf 5/1 8/4 7/3 6/2\nf 1/1 5/2 6/3 2/4\n"
    "usemtl Green\n"
    "f 2/1 6/2 7/3 3/4\nf 3/1 7/2 8/3 4/4\nf 4/1 8/2 5/3 1/4\n";
// The names must match the usemtl lines of boxObj. Red comes first here and in the faces, and the
// import test expects it as shader 0.
const char boxMtl[] = "newmtl Red\nKd 1 0 0\nNs 30\n\nnewmtl Green\nKd 0 1 0\n";

// What one option dialog showed: its title, the values of its rows and which rows were visible.
struct Shown
{
    QString title;
    float scale = 0;
    // Tests slice this by position: mid(0, 5) gives the five reverse flags and mid(5) the freeze
    // and view flags, so a new value belongs at the end.
    QList<bool> values;  // reverse X, Y, Z, V, Face, freeze Mods, view Nodes Only
    QStringList rows;    // visible row labels
    // Stays false for a dialog that has no such check box, so it can't tell a missing box from an
    // unticked one.
    bool relativePath = false;
};

} // namespace

// The Import and Export entries of the foreign formats, driven through the real main window with
// a scripted dialog service: File > Import > .obj and File > Export > .obj, .stl and .x.
class tst_KZMainWidgetFormats : public QObject
{
    Q_OBJECT
private:
    // Holds the input and output files of a test. It is created first and released last, as the
    // window's current directory points into it.
    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<kzmainwidget> m_window;
    // Stands in for the user. Tests fill fileNames and messageAnswers before an action and read
    // asked, fileDialogFilters, fileDialogFolders and messages after it. Those records pile up
    // over several actions, so a test that compares a whole list clears it first or counts the
    // earlier entries in.
    std::unique_ptr<KZScriptedDialogs> m_dialogs;
    // One entry for each kzfileiodialog run, in the order they ran; a rejected dialog is recorded
    // too.
    QList<Shown> m_shown;
    // Object names of the dialogs that are not a kzfileiodialog, such as the MQO import's own
    // option dialog.
    QStringList m_otherDialogs;
    // Applied to the dialog before it is answered; empty: accept as shown.
    std::function<void(kzfileiodialog &)> m_change;
    // Answers the dialogs that reach onExec. File dialogs don't look at it: they are cancelled by
    // leaving m_dialogs->fileNames empty.
    bool m_accept = true;

    QString path(const QString &name) const { return m_dir->filePath(name); }
    KZSolution *solution() const { return KZSolution::instance(); }
    // Looks the action up by object name among the window's children at any depth. The result is
    // null when no name matches, and callers use it directly, so the strings in the tests must
    // follow the names set in the window.
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    // The file is closed when the QFile goes out of scope, so the bytes are on disk before the
    // caller triggers an import.
    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Counts the meshes not flagged as deleted; the size of meshes() alone would count flagged
    // ones as well.
    int liveMeshes() const
    {
        int count = 0;
        for (const KZMeshNode *mesh : m_window->project()->meshes())
            count += mesh->isDeleted() ? 0 : 1;
        return count;
    }
    void createWindow()
    {
        m_window = std::make_unique<kzmainwidget>();
        // The file dialogs are expected to open in this folder, so the current directory is set
        // again for each window that is made, before any action runs.
        solution()->setCurrentDir(QDir(m_dir->path()));
    }
    // Installs the callback that runs in place of a dialog's exec. It captures this and reads
    // m_change and m_accept at the time a dialog runs, so a test can alter both between two
    // actions without installing it again.
    void watchDialogs()
    {
        m_dialogs->onExec = [this](QDialog &dialog) {
            auto *options = qobject_cast<kzfileiodialog *>(&dialog);
            // Dialogs of another class have none of the option getters, so just their name is
            // kept. m_change is not applied to them, but m_accept still decides the answer.
            if (!options) {
                m_otherDialogs << dialog.objectName();
                return m_accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
            }
            Shown shown;
            shown.title = dialog.windowTitle();
            shown.scale = options->scale();
            shown.values = {options->reverseX(), options->reverseY(), options->reverseZ(), options->reverseV(),
                            options->reverseFace(), options->freezeMods(), options->viewNodesOnly()};
            for (QLabel *label : options->findChildren<QLabel *>()) {
                // isVisibleTo asks whether the label would show if the dialog were shown.
                // isVisible would be false for each label of a dialog that is never put on screen.
                // The alert label is no option row and is left out.
                if (label->isVisibleTo(options) && label->objectName() != QLatin1String("label_alert"))
                    shown.rows << label->text();
            }
            if (auto *box = options->findChild<QCheckBox *>(QStringLiteral("check_relativePath")))
                shown.relativePath = box->isChecked();
            // Stored before m_change runs, so Shown holds what the program offered and not what
            // the test then entered. With a change that adds 1.0, a dialog offering 1.0 is
            // recorded as 1.0 and accepted as 2.0.
            m_shown << shown;
            if (m_change)
                m_change(*options);
            return m_accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }

private slots:
    // Qt Test runs this before each test function and each data row. The settings and the scripted
    // dialogs exist before the window is built, and the callback is in place before anything can
    // open a dialog.
    void init()
    {
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_settings = std::make_unique<KZSettings>();
        m_dialogs = std::make_unique<KZScriptedDialogs>();
        m_shown.clear();
        m_change = nullptr;
        m_accept = true;
        watchDialogs();
        createWindow();
    }
    // Takes things down in the reverse order of init: the window goes first, while the dialogs,
    // settings and folder it was built on still exist.
    void cleanup()
    {
        m_window.reset();
        m_dialogs.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // File > Import > .obj brings a model in with its materials; File > Export > .obj, .stl and .x
    // write it out again.
    void importAndExportThroughTheMenu()
    {
        writeFile(QStringLiteral("box.obj"), boxObj);
        writeFile(QStringLiteral("box.mtl"), boxMtl);
        QVERIFY(action("actionImportOBJ")->isEnabled());
        // Names the file that the coming file dialog returns. The options are asked first and the
        // file second, as the order in asked shows.
        m_dialogs->fileNames = QStringList(path(QStringLiteral("box.obj")));
        action("actionImportOBJ")->trigger();
        QCOMPARE(m_dialogs->asked, (QStringList{"dialog: OBJ File I/O", "open: Import File"}));
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList("Wavefront (*.obj)"));
        QCOMPARE(m_dialogs->fileDialogFolders, QStringList(m_dir->path()));
        QCOMPARE(m_shown.first().rows, (QStringList{"scale", "reverse X Axis", "reverse Y Axis", "reverse Z Axis",
                                                    "reverse V", "reverse Face"}));
        QCOMPARE(m_window->project()->shaderCount(), 2);
        QCOMPARE(m_window->project()->shader(0)->name(), QString("Red"));
        QCOMPARE(liveMeshes(), 1);
        QCOMPARE(m_window->project()->meshes().first()->faceCount(), 6);
        // This import leaves no undo step, unlike glTF and VRM, which push one.
        QCOMPARE(m_window->undoStack()->count(), 0);

        const struct
        {
            const char *action;
            QString file;
            QString filter;
            QString title;
        } exports[] = {
            {"actionExportOBJ", path("out.obj"), "Wavefront (*.obj)", "OBJ File I/O"},
            {"actionExportSTL", path("out.stl"), "3D Systems Polygon File(*.stl)", "STL File I/O"},
            {"actionExportDotX", path("out.x"), "Macrosoft DotX (*.x)", "X File I/O"},
            {"actionExportMQO", path("out.mqo"), "Metaseuoia Model File (*.mqo)", "MQO File I/O"},
        };
        for (const auto &entry : exports) {
            QVERIFY(action(entry.action)->isEnabled());
            // The lists still hold the entries of the import or of the previous export. Without
            // clearing them the whole-list comparisons below would fail from the first pass on.
            m_dialogs->asked.clear();
            m_dialogs->fileDialogFilters.clear();
            m_dialogs->fileNames = QStringList(entry.file);
            action(entry.action)->trigger();
            QCOMPARE(m_dialogs->asked, (QStringList{"dialog: " + entry.title, "save: Export File"}));
            QCOMPARE(m_dialogs->fileDialogFilters, QStringList(entry.filter));
            // 84 bytes is a binary STL with no triangles: an 80-byte header and a 4-byte count. A
            // size above that shows the STL holds geometry; for the text formats it is a rough
            // check against an almost empty file.
            QVERIFY2(QFileInfo(entry.file).size() > 84, entry.action);
        }
        QVERIFY(QFile::exists(path("out.mtl")));
        // Binary STL takes 50 bytes a triangle. The 6 quads make 12 triangles, so the file is 84 +
        // 600 = 684 bytes.
        QCOMPARE(QFileInfo(path("out.stl")).size(), qint64(84 + 12 * 50));

        // The written OBJ comes back in with its materials.
        m_dialogs->fileNames = QStringList(path(QStringLiteral("out.obj")));
        action("actionImportOBJ")->trigger();
        // The import adds to the scene and replaces nothing: 1 + 1 meshes and 2 + 2 shaders.
        // Materials of the same name are not merged.
        QCOMPARE(liveMeshes(), 2);
        QCOMPARE(m_window->project()->shaderCount(), 4);
        QCOMPARE(m_window->project()->meshes().last()->faceCount(), 6);

        // The written MQO comes back in through File > Import > .mqo, with its materials.
        QVERIFY(action("actionImportMQO")->isEnabled());
        m_dialogs->asked.clear();
        m_dialogs->fileDialogFilters.clear();
        m_dialogs->fileNames = QStringList(path(QStringLiteral("out.mqo")));
        action("actionImportMQO")->trigger();
        QCOMPARE(m_dialogs->asked, (QStringList{"dialog: File I/O", "open: Open File"}));
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList("Metasequoia Model File (*.mqo)"));
        // The four exports before it used a kzfileiodialog, so this list holds the MQO import's
        // dialog alone.
        QCOMPARE(m_otherDialogs, QStringList("KZImportMQODialog"));
        QCOMPARE(liveMeshes(), 3);
        // out.mqo was written while the scene held one mesh and two shaders, so reading it adds
        // that many to the 2 meshes and 4 shaders present, giving 3 and 6.
        QCOMPARE(m_window->project()->shaderCount(), 6);
        QCOMPARE(m_window->project()->meshes().last()->faceCount(), 6);
        QCOMPARE(m_window->undoStack()->count(), 0);
    }

    // File > Import > .mqo of a file whose material names a folder as its texture and whose object
    // is one polygon with its corners on one line: both are named in the status line and in the
    // Output dock, and the import keeps the material and the object.
    void mqoImportNamesWhatItLeftOut()
    {
        // A folder that bears the texture's name: the path exists, so the note has to come from a
        // check that it is a file, not from a failed lookup.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("tex.png")));
        writeFile(QStringLiteral("flat.mqo"),
                  "Metasequoia Document\nFormat Text Ver 1.0\n"
                  "Material 1 {\n\t\"m\" col(1 1 1 1) dif(1) tex(\"tex.png\")\n}\n"
                  "Object \"flat\" {\n\tvertex 5 {\n\t\t0 0 0\n\t\t1 0 0\n\t\t2 0 0\n\t\t3 0 0\n\t\t4 0 0\n\t}\n"
                  "\tface 1 {\n\t\t5 V(0 1 2 3 4)\n\t}\n}\nEof\n");
        m_dialogs->fileNames = QStringList(path(QStringLiteral("flat.mqo")));
        // The Output dock is filled by the program's message handler, so that handler has to be
        // active while the import runs. The previous one is put back before the first check,
        // because a failing QCOMPARE returns from the function at once and would leave it
        // installed.
        const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
        action("actionImportMQO")->trigger();
        qInstallMessageHandler(previous);
        QCOMPARE(liveMeshes(), 1);
        QCOMPARE(m_window->project()->shaderCount(), 1);
        const QStringList notes{
            QStringLiteral("Texture is not a file (a folder, a pipe or a device): %1")
                .arg(QDir::toNativeSeparators(path(QStringLiteral("tex.png")))),
            QStringLiteral("flat.mqo: the object \"flat\" has 1 polygon(s) whose corners lie on one line")};
        const QString status = m_window->statusBar()->currentMessage();
        const QString output = m_window->outputWidget()->textView()->toPlainText();
        for (const QString &note : notes) {
            // Looks for each note inside the message and not for an exact match, since one status
            // message carries both.
            QVERIFY2(status.contains(note), qPrintable(status));
            QVERIFY2(output.contains(note), qPrintable(output));
        }
    }

    // An OBJ imported and exported with the dialogs' first values comes back as it was: its
    // positions, its faces and its texture coordinates.
    void objComesBackWithTheFirstValues()
    {
        // The V values differ from their mirror images, so a flip on one side only would show: 0.1
        // would come back as 0.9. The lines are in the order the exporter writes them, because the
        // comparison is line by line.
        const QStringList body{"v 0 0 0", "v 1 0 0", "v 0 1 0", "v 1 1 0",
                               "vt 0.25 0.1", "vt 0.75 0.2", "vt 0.5 0.9", "vt 1 1",
                               "f 1/1 2/2 3/3", "f 2/2 4/4 3/3"};
        writeFile(QStringLiteral("uv.obj"), body.join('\n').toUtf8() + '\n');
        m_dialogs->fileNames = QStringList(path(QStringLiteral("uv.obj")));
        action("actionImportOBJ")->trigger();
        QCOMPARE(liveMeshes(), 1);
        m_dialogs->fileNames = QStringList(path(QStringLiteral("out.obj")));
        action("actionExportOBJ")->trigger();
        QFile out(path(QStringLiteral("out.obj")));
        // Opened without the Text flag, so a carriage return at a line's end would stay in the
        // string and fail the comparison.
        QVERIFY(out.open(QIODevice::ReadOnly));
        QStringList written;
        for (const QString &line : QString::fromUtf8(out.readAll()).split('\n')) {
            // The bare "v" prefix takes in "vt" and "vn" as well as positions. A normal line in
            // the output would thus be listed and fail the test, while comments, material and
            // object lines are skipped.
            if (line.startsWith(QLatin1String("v")) || line.startsWith(QLatin1String("f ")))
                written << line;
        }
        QCOMPARE(written, body);
    }

    // Each dialog gets 1.0 added to its scale, so the next one of the same format shows whether
    // the accepted value was kept: import goes 1.0, then 2.0. The first OBJ export still shows
    // 1.0, which proves that import and export keep separate sets. No file name is queued, so the
    // options are remembered even though the file dialog is cancelled each time.
    void optionsAreRememberedPerFormatForTheRun()
    {
        m_change = [this](kzfileiodialog &dialog) {
            dialog.setScale(dialog.scale() + 1.0);
            dialog.setReverseX(true);
        };
        m_window->onMenuImportOBJ();   // accepted, file dialog cancelled
        m_window->onMenuImportOBJ();
        m_window->onMenuExportOBJ();
        m_window->onMenuExportSTL();
        m_window->onMenuExportDotX();
        m_window->onMenuExportDotX();
        QCOMPARE(m_shown.size(), 6);
        // Import: 1.0, off, off, on, off, on, then what was accepted.
        QCOMPARE(m_shown[0].scale, 1.0f);
        QCOMPARE(m_shown[0].values.mid(0, 5), (QList<bool>{false, false, true, false, true}));
        QCOMPARE(m_shown[1].scale, 2.0f);
        QCOMPARE(m_shown[1].values.mid(0, 5), (QList<bool>{true, false, true, false, true}));
        // The export keeps its own set: 1.0, off, off, on, on (as the import's off reads V), off,
        // freeze off, view on.
        QCOMPARE(m_shown[2].scale, 1.0f);
        QCOMPARE(m_shown[2].values, (QList<bool>{false, false, true, true, false, false, true}));
        // STL: scale and the node rows only.
        QCOMPARE(m_shown[3].rows, (QStringList{"scale", "freeze Mods", "view Nodes Only"}));
        QCOMPARE(m_shown[3].scale, 1.0f);
        // DirectX: 0.01 with freeze, view and To Relative Path ticked, then the accepted scale.
        QCOMPARE(m_shown[4].rows, (QStringList{"scale", "freeze Mods", "view Nodes Only", "To Relative Path"}));
        QCOMPARE(m_shown[4].scale, 0.01f);
        QCOMPARE(m_shown[4].values.mid(5), (QList<bool>{true, true}));
        QVERIFY(m_shown[4].relativePath);
        // The first DirectX dialog offered 0.01 and was accepted with 1.0 added.
        QCOMPARE(m_shown[5].scale, 1.01f);

        // A cancelled dialog keeps the values and asks for no file.
        m_accept = false;
        m_dialogs->asked.clear();
        m_window->onMenuExportOBJ();
        m_accept = true;
        m_change = nullptr;
        m_window->onMenuExportOBJ();
        QCOMPARE(m_dialogs->asked, (QStringList{"dialog: OBJ File I/O", "dialog: OBJ File I/O", "save: Export File"}));
        QCOMPARE(m_shown.last().scale, 2.0f);

        // A new run starts from the defaults.
        m_window.reset();
        createWindow();
        m_shown.clear();
        m_window->onMenuImportOBJ();
        m_window->onMenuExportDotX();
        QCOMPARE(m_shown[0].scale, 1.0f);
        QCOMPARE(m_shown[0].values.mid(0, 5), (QList<bool>{false, false, true, false, true}));
        QCOMPARE(m_shown[1].scale, 0.01f);
    }

    // File > Import > .glTF asks for a .glb file and .vrm for a .vrm file; both bring the model in
    // as undoable steps, and a cancelled file dialog reads nothing.
    void gltfAndVrmThroughTheMenu_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("filter");
        QTest::newRow(".glTF") << "actionImportGLTF" << "quad.glb" << "glTF Binary (*.glb)";
        QTest::newRow(".vrm") << "actionImportVRM" << "quad.vrm" << "Khronos glTF (*.vrm)";
    }
    void gltfAndVrmThroughTheMenu()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, file);
        QFETCH(QString, filter);
        kztest::GlbBuilder glb;
        // Nine floats are three corners, so this is a single triangle with the indices 0, 1 and 2.
        // Both rows get the same bytes under different extensions.
        glb.addMesh(QStringLiteral("Quad"), QJsonArray{glb.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2})});
        writeFile(file, glb.glb());
        QAction *entry = action(qPrintable(actionName));
        QVERIFY(entry->isEnabled());
        QVERIFY(entry->isVisible());
        // With no name queued the file dialog counts as cancelled, so the first trigger must leave
        // the scene and the history empty. The second trigger repeats the action with a file.
        m_dialogs->fileNames.clear();
        entry->trigger();
        QCOMPARE(liveMeshes(), 0);
        QCOMPARE(m_window->undoStack()->count(), 0);
        m_dialogs->fileNames = QStringList(path(file));
        entry->trigger();
        // The cancelled attempt has left its own entries in these lists, so just the last one is
        // compared.
        QCOMPARE(m_dialogs->asked.last(), QStringLiteral("open: Import File"));
        QCOMPARE(m_dialogs->fileDialogFilters.last(), filter);
        QCOMPARE(m_dialogs->fileDialogFolders.last(), m_dir->path());
        QCOMPARE(liveMeshes(), 1);
        // One undo step for the whole import, which also shows that the cancelled attempt pushed
        // none.
        QCOMPARE(m_window->undoStack()->count(), 1);
    }

    // A broken glTF or VRM file through the menu: the status line and the Output dock name the
    // file and say what is wrong with it (the program's log handler feeds the dock); nothing is
    // added.
    void brokenGltfAndVrmAreNamed_data()
    {
        QTest::addColumn<QString>("actionName");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");
        kztest::GlbBuilder v1;
        // The builder writes 1 as the container version, so the import fails before the content
        // matters.
        QTest::newRow(".glTF, version 1") << "actionImportGLTF" << "old.glb" << v1.glb(1)
                                          << "old.glb cannot be imported: GLB version 1 is not supported.";
        kztest::GlbBuilder quad;
        QJsonObject prim = quad.primitive({0, 0, 0, 1, 0, 0, 0, 1, 0}, {}, {0, 1, 2});
        // The primitive is first built with valid indices and then pointed at a second index list.
        // Its vertices are 0 to 2, so 7 is out of range. This has to happen before addMesh,
        // because the JSON array takes a copy of prim.
        prim["indices"] = quad.addIndices({0, 1, 7});
        quad.addMesh(QStringLiteral("Quad"), QJsonArray{prim});
        QTest::newRow(".vrm, index past the vertices")
            << "actionImportVRM" << "avatar.vrm" << quad.glb()
            << "avatar.vrm cannot be imported: index 7 names no vertex of mesh \"Quad\".";
    }
    void brokenGltfAndVrmAreNamed()
    {
        QFETCH(QString, actionName);
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        writeFile(file, bytes);
        // Installed just for the import and put back before the checks, since a failing check
        // leaves the function early.
        const QtMessageHandler previous = qInstallMessageHandler(messageHandler);
        m_dialogs->fileNames = QStringList(path(file));
        action(qPrintable(actionName))->trigger();
        qInstallMessageHandler(previous);
        // Compared as a whole, so the status line must carry this one message and nothing else.
        QCOMPARE(m_window->statusBar()->currentMessage(), said);
        QVERIFY2(m_window->outputWidget()->textView()->toPlainText().contains(said),
                 qPrintable(m_window->outputWidget()->textView()->toPlainText()));
        QCOMPARE(liveMeshes(), 0);
        QCOMPARE(m_window->undoStack()->count(), 0);
    }

    // Cancels at both points where the user can: first the options are rejected with a valid file
    // queued, then the options are accepted and the file dialog is cancelled. The box must not
    // appear either time, so the mesh added by hand stays the only one.
    void cancelledImportLeavesSceneAndHistory()
    {
        writeFile(QStringLiteral("box.obj"), boxObj);
        m_window->project()->addNode(new KZMeshNode);
        // Read after addNode, so a step pushed by that call is part of the baseline.
        const int steps = m_window->undoStack()->count();
        m_accept = false;
        m_dialogs->fileNames = QStringList(path(QStringLiteral("box.obj")));
        m_window->onMenuImportOBJ();
        m_accept = true;
        m_dialogs->fileNames.clear();
        m_window->onMenuImportOBJ();
        QCOMPARE(liveMeshes(), 1);
        QCOMPARE(m_window->undoStack()->count(), steps);
    }

    // No file name is queued, so nothing is exported; the path handed to the save dialog is what
    // counts. Without a document name it is untitled.x in the current folder, and robot.kzm
    // becomes robot.x in the document's folder.
    void dotXProposesTheDocumentsName()
    {
        m_window->onMenuExportDotX();
        solution()->setFileName(path(QStringLiteral("robot.kzm")));
        m_window->onMenuExportDotX();
        QCOMPARE(m_dialogs->fileDialogFolders,
                 (QStringList{path(QStringLiteral("untitled.x")), path(QStringLiteral("robot.x"))}));
    }

    // File > Import > .vmd and .vpd ask for their file in the document folder, without options.
    void motionAndPoseAskForTheirFile_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QByteArray>("bytes");
        // Any other value is the number of steps added to the count before the import. The VMD row
        // expects an empty history afterwards, the VPD row one more step.
        QTest::addColumn<int>("steps");  // -1: the history is cleared
        QTest::newRow("vmd") << "onMenuImportVMD" << "MMD Motion Data (*.vmd)"
                             << kzmotion::vmdBytes({kzmotion::vmdKey(QStringLiteral("arm"), 8, 1.0f)}) << -1;
        QTest::newRow("vpd") << "onMenuImportVPD" << "MMD Pose Data (*.vpd)" << QByteArray("B{arm\n1,0,0;\n}\n") << 1;
    }
    void motionAndPoseAskForTheirFile()
    {
        QFETCH(QString, slot);
        QFETCH(QString, filter);
        QFETCH(QByteArray, bytes);
        QFETCH(int, steps);
        // The bone name must be the one in the data of both rows, "arm", for a key to find its
        // bone.
        KZBoneContainer *skeleton = kzmotion::addSkeleton(m_window->project(), {QStringLiteral("arm")});
        solution()->setCurrentNode(skeleton);
        // The name has neither extension, so both rows show that the slot called decides how the
        // bytes are read.
        writeFile(QStringLiteral("in.file"), bytes);
        // The slot is called by name, so it must be known to the meta-object system; invokeMethod
        // returns false if it isn't. This first call has no file queued and must leave the
        // skeleton without keys.
        QVERIFY(QMetaObject::invokeMethod(m_window.get(), qPrintable(slot)));
        QCOMPARE(m_dialogs->asked, QStringList("open: Import File"));
        QCOMPARE(m_dialogs->fileDialogFolders, QStringList(m_dir->path()));
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList(filter));
        QCOMPARE(kzmotion::keyLines(skeleton), QStringList());
        // Taken after the skeleton was added and the cancelled call was made, so the difference
        // belongs to the real import alone.
        const int before = m_window->undoStack()->count();
        m_dialogs->fileNames = QStringList(path(QStringLiteral("in.file")));
        QVERIFY(QMetaObject::invokeMethod(m_window.get(), qPrintable(slot)));
        QCOMPARE(kzmotion::keyLines(skeleton).size(), 1);
        QCOMPARE(m_window->undoStack()->count(), steps < 0 ? 0 : before + steps);
    }

    // File > Import > .fbx: the FBX option dialog with its greyed Normals and Animation rows, the
    // four file types, a model with its skeleton and material, no undo history; the scale accepted
    // is offered again.
    void fbxImportThroughTheMenu()
    {
        // Writes the input with the program's own FBX exporter: a skeleton node, and beside it a
        // body with one quad and one material. The corners carry x, y, z and w.
        KZFbxDocument doc;
        KZFbxNode *hips = doc.create<KZFbxNode>("Hips");
        doc.rootNode()->addChild(hips);
        hips->setNodeAttribute(doc.create<KZFbxSkeleton>("Hips"));
        KZFbxNode *body = doc.create<KZFbxNode>("Body");
        doc.rootNode()->addChild(body);
        auto *mesh = doc.create<KZFbxMesh>("BodyMesh");
        body->setNodeAttribute(mesh);
        body->addMaterial(doc.create<KZFbxSurfacePhong>("Skin"));
        mesh->controlPoints = {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}};
        mesh->beginPolygon();
        for (int v : {0, 1, 2, 3})
            mesh->addPolygon(v);
        mesh->endPolygon();
        KZFbxExporter exporter;
        QVERIFY(exporter.initialize(path(QStringLiteral("body.fbx")), KZFbxExporter::BinaryFbx));
        QVERIFY(exporter.exportDocument(doc));

        QVERIFY(action("actionImportFBX")->isEnabled());
        QList<bool> greyed;
        // The callback keeps a reference to the local list, so it must not run after this function
        // returns; init clears m_change before the next test. It adds one entry for each of the
        // two rows, true only if the box exists, is unticked and disabled, and its label is
        // disabled too.
        m_change = [&greyed](kzfileiodialog &dialog) {
            for (const char *name : {"check_normals", "check_animation"}) {
                auto *box = dialog.findChild<QCheckBox *>(QLatin1String(name));
                greyed << (box && !box->isEnabled() && !box->isChecked() && dialog.labelOf(box)
                           && !dialog.labelOf(box)->isEnabled());
            }
            dialog.setScale(2.0);
        };
        m_dialogs->fileNames = QStringList(path(QStringLiteral("body.fbx")));
        action("actionImportFBX")->trigger();
        QCOMPARE(m_dialogs->asked, (QStringList{"dialog: FBX File I/O", "open: Import File"}));
        QCOMPARE(m_dialogs->fileDialogFilters,
                 QStringList("Autodesk FBX (*.fbx);; Alias OBJ (*.obj);;3D Studio 3DS (*.3ds);;AutoCAD DXF (*.dxf)"
                             ";;Khronos COLLADA (*.dae);;Stereolithography STL (*.stl);;All files (*)"));
        QCOMPARE(m_dialogs->fileDialogFolders, QStringList(m_dir->path()));
        QCOMPARE(m_shown.first().rows, (QStringList{"scale", "Normals", "Animation"}));
        QCOMPARE(m_shown.first().scale, 1.0f);
        QCOMPARE(greyed, (QList<bool>{true, true}));
        QCOMPARE(liveMeshes(), 1);
        // Corner 2 has y = 1 in the file, and the accepted scale of 2.0 brings it to 2.0.
        QCOMPARE(m_window->project()->meshes().first()->vertexAt(2)->position.y, 2.0f);
        QCOMPARE(m_window->project()->shaderCount(), 1);
        QCOMPARE(m_window->project()->shader(0)->name(), QString("Skin"));
        QCOMPARE(m_window->undoStack()->count(), 0);

        // The accepted scale is offered again; a file that cannot be read changes nothing.
        m_change = nullptr;
        m_dialogs->asked.clear();
        // The length 23 is given because the signature contains zero bytes; without it the array
        // would end at the first one, after 20 characters. The signature is complete, so the file
        // looks like binary FBX and fails on what follows.
        writeFile(QStringLiteral("broken.fbx"), QByteArray("Kaydara FBX Binary  \0\x1a\0", 23) + QByteArray(8, '\xff'));
        m_dialogs->fileNames = QStringList(path(QStringLiteral("broken.fbx")));
        action("actionImportFBX")->trigger();
        QCOMPARE(m_shown.last().scale, 2.0f);
        QCOMPARE(liveMeshes(), 1);
        QVERIFY(m_window->statusBar()->currentMessage().contains(QStringLiteral("broken.fbx")));
    }

    // File > Import > .pmx: the notice first ("canecl" is the default and ends the action), then the
    // PMX options with the scale it remembers (10 at start) and a greyed "Normals" row, then the file.
    void pmxImportAsksNoticeOptionsAndFile()
    {
        watchDialogs();
        // No answer is queued for the notice, so the import ends there: one message, one entry in
        // asked, and no option dialog.
        m_window->onMenuImportPMX();
        QCOMPARE(m_dialogs->messages.size(), 1);
        const KZDialogService::Message notice = m_dialogs->messages.first();
        QCOMPARE(notice.icon, QMessageBox::Warning);
        QCOMPARE(notice.defaultButton, QMessageBox::Cancel);
        QCOMPARE(notice.buttonTexts.size(), 2);
        QCOMPARE(notice.buttonTexts.at(0).second, QStringLiteral("I agree"));
        QCOMPARE(notice.buttonTexts.at(1).second, QStringLiteral("canecl"));
        QCOMPARE(m_dialogs->asked.size(), 1);
        QVERIFY(m_shown.isEmpty());

        writeFile(QStringLiteral("model.pmx"), kzpmxfixture::bytes(kzpmxfixture::model()));
        bool normalsGreyed = false;
        m_change = [&normalsGreyed](kzfileiodialog &dialog) {
            auto *normals = dialog.findChild<QCheckBox *>(QStringLiteral("check_normals"));
            normalsGreyed = normals && !normals->isEnabled() && !normals->isChecked() && dialog.labelOf(normals)
                            && !dialog.labelOf(normals)->isEnabled();
            dialog.setScale(5.0f);
        };
        // Answers are used in order: Yes agrees to the notice, Ok closes the model information box
        // that comes after the file.
        m_dialogs->messageAnswers = {QMessageBox::Yes, QMessageBox::Ok};
        m_dialogs->fileNames = QStringList(path(QStringLiteral("model.pmx")));
        // Set before the import, so that the checks below can tell whether rebuilding the panel
        // keeps the size mode.
        m_window->shaderWidget()->setItemSizeMode(2);
        const int tilesBefore = m_window->shaderWidget()->tileOrder().size();
        m_window->onMenuImportPMX();
        QCOMPARE(m_shown.size(), 1);
        // The material panel keeps its large tiles, the model's among them, each in a cell of its own.
        QCOMPARE(m_window->shaderWidget()->itemSizeMode(), 2);
        QVERIFY(m_window->shaderWidget()->tileOrder().size() > tilesBefore);
        // Collects the positions of the tiles in view. A set drops duplicates, so it is as large
        // as the tile count only if no two tiles share a position.
        QSet<QPair<int, int>> cells;
        int shownTiles = 0;
        for (KZShaderItem *tile : m_window->shaderWidget()->tiles()) {
            if (tile->isHidden())
                continue;
            ++shownTiles;
            QCOMPARE(tile->size(), m_window->shaderWidget()->tileSize());
            cells.insert(qMakePair(tile->x(), tile->y()));
        }
        QCOMPARE(cells.size(), shownTiles);
        QVERIFY(m_shown.first().title.startsWith(QStringLiteral("PMX")));
        QCOMPARE(m_shown.first().scale, 10.0f);
        QVERIFY(m_shown.first().rows.contains(QStringLiteral("Normals")));
        QVERIFY(normalsGreyed);
        QCOMPARE(m_dialogs->fileDialogFilters, QStringList("MMD Extend Model File (*.pmx)"));
        QCOMPARE(m_dialogs->fileDialogFolders, QStringList(m_dir->path()));
        QCOMPARE(liveMeshes(), 1);
        for (KZMeshNode *mesh : m_window->project()->meshes())
            QCOMPARE(mesh->vertexAt(3)->position, zvm::Vector3(5, 5, 0));
        // The model information box came after the file, and the scale applied.
        QCOMPARE(m_dialogs->messages.last().title, QStringLiteral("ミク"));
        QCOMPARE(m_window->project()->modelName(), QStringLiteral("ミク"));
        QCOMPARE(m_window->undoStack()->count(), 0);

        // The scale is remembered for the next import; rejecting the options imports nothing.
        m_change = nullptr;
        m_accept = false;
        // One answer is enough here: the options are rejected, so the information box is never
        // reached.
        m_dialogs->messageAnswers = {QMessageBox::Yes};
        m_window->onMenuImportPMX();
        QCOMPARE(m_shown.size(), 2);
        QCOMPARE(m_shown.last().scale, 5.0f);
        QCOMPARE(liveMeshes(), 1);
    }
};

// The .moc include below is needed because a Q_OBJECT class is declared in this source file and
// not in a header. It must come after the class, as the generated code refers to its full
// definition.
KZ_TEST(tst_KZMainWidgetFormats)
#include "tst_kzmainwidgetformats.moc"
