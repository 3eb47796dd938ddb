#include "kzscenefixture.h"
#include "kzscratchfolder.h"
#include "kzscripteddialogs.h"
#include "kztest.h"
#include "modifiers/kzmodfixtures.h"

#include "io/pmx/kzpmxformat.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "undo/kzbonecommands.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzfileiodialog.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QUndoStack>

#include <cmath>
#include <memory>

using namespace kzscene;

namespace {

// The scripted answers, with the files handed to the desktop recorded instead of opened.
class PmxExportDialogs : public KZScriptedDialogs
{
public:
    QStringList opened;
    bool openFile(const QString &path) override
    {
        opened << path;
        return true;
    }
};

// What the PMX option dialog showed.
struct PmxShown
{
    float scale = 0;
    bool freezeMods = false;
    bool viewNodesOnly = false;
    QMap<QString, bool> checks;  // by object name
    QStringList rows;            // visible row labels, in order
    bool developmentEnabled = true;
    QStringList roots;
};

} // namespace

// File > Export > .pmx through the real main window with scripted dialogs: the notice without a
// skeleton, the remembered options, the outline factor, the morph reset, the animation frame, and
// "Open with" only after a written file.
class tst_KZPmxExportAction : public QObject
{
    Q_OBJECT

    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<Document> m_doc;
    std::unique_ptr<PmxExportDialogs> m_dialogs;
    QList<PmxShown> m_shown;
    std::function<void(kzfileiodialog &)> m_change;
    bool m_accept = true;
    KZBone *m_keyed = nullptr;     // a bone keyed to move along x, watched during the dialog
    float m_dialogHeadX = -1.0f;

    QString path(const QString &name) const { return m_dir->filePath(name); }

    KZBoneContainer *addSkeleton()
    {
        auto *skeleton = new KZBoneContainer;
        skeleton->setName(QStringLiteral("Skeleton"));
        m_doc->project()->addNode(skeleton);
        KZBone *bone = skeleton->createBone();
        bone->setName(QStringLiteral("center"));
        m_doc->solution()->pushCommand(new addBoneCommand(skeleton, bone, nullptr));
        return skeleton;
    }
    KZMeshNode *addQuad()
    {
        KZMeshNode *mesh = m_doc->addMesh();
        kzmod::makeQuad(mesh);
        return mesh;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_dialogs = std::make_unique<PmxExportDialogs>();
        m_doc = std::make_unique<Document>();
        m_doc->solution()->setCurrentDir(QDir(m_dir->path()));
        m_shown.clear();
        m_keyed = nullptr;
        m_change = nullptr;
        m_accept = true;
        m_dialogs->onExec = [this](QDialog &dialog) {
            auto *options = qobject_cast<kzfileiodialog *>(&dialog);
            if (!options)
                return int(QDialog::Rejected);
            if (m_keyed)
                m_dialogHeadX = m_keyed->headPosition().x;
            PmxShown shown;
            shown.scale = options->scale();
            shown.freezeMods = options->freezeMods();
            shown.viewNodesOnly = options->viewNodesOnly();
            for (QCheckBox *box : options->findChildren<QCheckBox *>()) {
                if (box->objectName().startsWith(QLatin1String("check_")))
                    shown.checks.insert(box->objectName(), box->isChecked());
            }
            for (QLabel *label : options->findChildren<QLabel *>()) {
                if (label->isVisibleTo(options) && label->objectName() != QLatin1String("label_alert"))
                    shown.rows << label->text();
            }
            if (auto *development = options->findChild<QCheckBox *>(QStringLiteral("check_development")))
                shown.developmentEnabled = development->isEnabled();
            if (auto *roots = options->findChild<KZComboBox *>(QStringLiteral("combo_rootBone")))
                for (int i = 0; i < roots->count(); ++i)
                    shown.roots << roots->itemText(i);
            m_shown << shown;
            if (m_change)
                m_change(*options);
            return m_accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
    }
    void cleanup()
    {
        m_doc.reset();
        m_dialogs.reset();
        m_dir.reset();
    }

    // Without a bone container holding bones: only the notice, which names the containers that
    // hold none yet; no dialog, no history entry.
    void noSkeletonShowsOnlyTheNotice_data()
    {
        QTest::addColumn<QStringList>("containers");  // bone containers without bones
        QTest::addColumn<QString>("notice");
        const QString needs = QStringLiteral(": a PMX export needs a bone container that holds bones.");
        QTest::newRow("none") << QStringList() << QStringLiteral("RootBone not found.");
        QTest::newRow("one without bones") << QStringList{"RootBone"} << "\"RootBone\" has no bones" + needs;
        QTest::newRow("two without bones") << QStringList{"RootBone", "Tail"} << "\"RootBone\", \"Tail\" have no bones" + needs;
    }
    void noSkeletonShowsOnlyTheNotice()
    {
        QFETCH(QStringList, containers);
        QFETCH(QString, notice);
        addQuad();
        for (const QString &name : containers) {
            auto *empty = new KZBoneContainer;
            m_doc->project()->addNode(empty);
            empty->setName(name);
        }
        const int steps = m_doc->stack()->count();
        m_doc->window->onMenuExportPMX();
        QVERIFY(m_dialogs->asked.isEmpty());
        QCOMPARE(notices(*m_doc), QStringList{notice});
        QCOMPARE(m_doc->stack()->count(), steps);
    }

    // The first export of the run shows the first values; accepted values come back next time.
    void optionsStartAndAreRemembered()
    {
        addQuad();
        const KZBoneContainer *skeleton = addSkeleton();
        m_doc->project()->addNode(new KZBoneContainer);  // no bones: not offered
        m_change = [](kzfileiodialog &dialog) {
            dialog.setScale(0.5);
            dialog.setFreezeMods(false);
            dialog.findChild<QCheckBox *>(QStringLiteral("check_skipHideFace"))->setChecked(true);
            dialog.findChild<QCheckBox *>(QStringLiteral("check_relativePath"))->setChecked(false);
        };
        m_doc->window->onMenuExportPMX();  // accepted, then the file dialog is cancelled
        m_change = nullptr;
        m_doc->window->onMenuExportPMX();
        QCOMPARE(m_shown.size(), 2);
        const PmxShown &first = m_shown.first();
        QCOMPARE(first.scale, 0.1f);
        QVERIFY(first.freezeMods);
        QVERIFY(first.viewNodesOnly);
        QVERIFY(first.checks.value("check_relativePath"));
        QVERIFY(first.checks.value("check_convertOperationAxis"));
        for (const char *off : {"check_useEnvOutline", "check_skipHideFace", "check_skipPhysics",
                                "check_dontConfirmOverwrite", "check_openWith", "check_psdToPng", "check_development"})
            QVERIFY2(!first.checks.value(off), off);
        QVERIFY(!first.developmentEnabled);
        QCOMPARE(first.roots, QStringList{skeleton->name()});
        const QStringList rows{"Use EnvOutline Value", "Skip Hide Face", "Skip Physics", "Don't Confirm Overwrite",
                               "Open with", "To Relative Path", "convert Operation Axis", "PSD and CLIP to PNG",
                               "Development ", "RootBone"};
        QCOMPARE(first.rows.mid(first.rows.size() - rows.size()), rows);
        for (const char *hidden : {"reverse X Axis", "reverse V", "reverse Face"})
            QVERIFY(!first.rows.join('|').contains(hidden, Qt::CaseInsensitive));

        const PmxShown &second = m_shown.last();
        QCOMPARE(second.scale, 0.5f);
        QVERIFY(!second.freezeMods);
        QVERIFY(second.checks.value("check_skipHideFace"));
        QVERIFY(!second.checks.value("check_relativePath"));
        QCOMPARE(m_dialogs->asked.filter(QStringLiteral("save: ")).size(), 2);

        // The file dialog asks before overwriting until "Don't Confirm Overwrite" is ticked.
        m_change = [](kzfileiodialog &dialog) {
            dialog.findChild<QCheckBox *>(QStringLiteral("check_dontConfirmOverwrite"))->setChecked(true);
        };
        m_doc->window->onMenuExportPMX();
        QCOMPARE(m_dialogs->overwriteConfirmed, QList<bool>({true, true, false}));
    }

    // "Use EnvOutline Value" with the outline size at 50 halves the edge size.
    void environmentOutlineScalesTheEdge_data()
    {
        QTest::addColumn<bool>("useEnvOutline");
        QTest::addColumn<float>("factor");
        QTest::newRow("off") << false << 1.0f;
        QTest::newRow("on") << true << 0.5f;
    }
    void environmentOutlineScalesTheEdge()
    {
        QFETCH(bool, useEnvOutline);
        QFETCH(float, factor);
        addQuad();
        addSkeleton();
        m_doc->solution()->setOutlineSize(50);
        m_change = [useEnvOutline](kzfileiodialog &dialog) {
            dialog.findChild<QCheckBox *>(QStringLiteral("check_useEnvOutline"))->setChecked(useEnvOutline);
        };
        m_dialogs->fileNames = QStringList(path("e.pmx"));
        m_doc->window->onMenuExportPMX();
        QFile file(path("e.pmx"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        KZPmxModel model;
        QVERIFY(kzpmx::readModel(file.readAll(), model));
        QCOMPARE(model.materials.size(), 1);
        const auto *preset = qobject_cast<const KZBasicShaderNode *>(m_doc->project()->shader(-1));
        QVERIFY(preset);
        QCOMPARE(model.materials.first().edgeSize, preset->outlineWidth * factor);
    }

    // A morph away from 0 is reset in one "Reset Morph" step that stays when the export is
    // cancelled; undo brings the value back. The animation frame comes back on every way out.
    void morphResetAndFrame_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::newRow("options cancelled") << "cancel";
        QTest::newRow("no file name") << "noFile";
        QTest::newRow("written") << "write";
    }
    void morphResetAndFrame()
    {
        QFETCH(QString, outcome);
        KZMeshNode *mesh = addQuad();
        auto *tag = new KZTagMorph;
        mesh->appendTag(tag);
        auto *morph = new KZMorph;
        morph->setName(QStringLiteral("Smile"));
        morph->setOffsets({{2, 1.0f, zvm::Vector3(0, 0, 1)}});
        tag->addMorph(morph);
        morph->setValue(0.5f);
        // The skeleton keyed from x = 0 at frame 0 to x = 20 at frame 20, shown at frame 10.
        KZBoneContainer *skeleton = addSkeleton();
        m_keyed = skeleton->bones().first();
        m_keyed->movable = true;
        for (quint32 frame : {0u, 20u}) {
            KZBoneKey key;
            key.name = m_keyed->name();
            key.frameno = frame;
            key.position = zvm::Vector3(float(frame), 0.0f, 0.0f);
            key.rotation.setRotate(0.0f, 1.0f, 0.0f, 0.0f);
            skeleton->animation()->addKey(key);
        }
        skeleton->animation()->bindBones();
        m_doc->project()->setAnimationFrame(10);
        const float posed = m_keyed->headPosition().x;
        QVERIFY2(std::fabs(posed - 10.0f) < 0.5f, qPrintable(QString::number(posed)));
        m_doc->stack()->clear();
        m_accept = outcome != QLatin1String("cancel");
        if (outcome == QLatin1String("write"))
            m_dialogs->fileNames = QStringList(path("m.pmx"));
        m_doc->window->onMenuExportPMX();
        QCOMPARE(m_doc->stack()->count(), 1);
        QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("Reset Morph"));
        QCOMPARE(morph->value(), 0.0f);
        // At rest while the options were asked, posed again afterwards.
        QCOMPARE(m_dialogHeadX, 0.0f);
        QCOMPARE(m_doc->project()->animationFrame(), 10);
        QCOMPARE(m_keyed->headPosition().x, posed);
        QCOMPARE(QFileInfo::exists(path("m.pmx")), outcome == QLatin1String("write"));
        m_doc->stack()->undo();
        QCOMPARE(morph->value(), 0.5f);
        // Morphs already at 0: no step.
        m_doc->stack()->clear();
        morph->setValue(0.0f);
        m_doc->window->onMenuExportPMX();
        QCOMPARE(m_doc->stack()->count(), 0);
    }

    // "Open with" hands the file to the desktop only after it was written; a failed write is
    // reported at level 1 and leaves the existing file alone.
    void openWithOnlyAfterSuccess_data()
    {
        QTest::addColumn<bool>("writable");
        QTest::newRow("written") << true;
        QTest::newRow("unwritable folder") << false;
    }
    void openWithOnlyAfterSuccess()
    {
        QFETCH(bool, writable);
        addQuad();
        addSkeleton();
        m_change = [](kzfileiodialog &dialog) {
            dialog.findChild<QCheckBox *>(QStringLiteral("check_openWith"))->setChecked(true);
        };
        const QString file = writable ? path("o.pmx") : path("missing/o.pmx");
        m_dialogs->fileNames = QStringList(file);
        m_doc->window->onMenuExportPMX();
        QCOMPARE(m_dialogs->opened, writable ? QStringList(file) : QStringList());
        QCOMPARE(QFileInfo::exists(file), writable);
        if (!writable)
            QVERIFY(m_doc->status().contains(QLatin1String("o.pmx")));
    }
};

KZ_TEST(tst_KZPmxExportAction)
#include "tst_kzpmxexportaction.moc"
