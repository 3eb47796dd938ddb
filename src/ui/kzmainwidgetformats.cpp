// The main window's imports and exports of foreign formats: the Import and Export submenus'
// entries besides the native ones. Each runs the file I/O option dialog with the values its format
// remembers for the run, asks for the file and hands both to the format's reader or writer.

#include "scene/kzlivereads.h"
#include "ui/kzmainwidget.h"

#include "app/kzmemorybudget.h"

#include "ui_kzmainwidget.h"

#include "io/kzexportmqo.h"
#include "io/kzexportobj.h"
#include "io/kzexportstl.h"
#include "io/kzexportx.h"
#include "io/fbx/kzexportfbx.h"
#include "io/fbx/kzimportfbx.h"
#include "io/gltf/kzimportgltf.h"
#include "io/kzimportmqo.h"
#include "io/kzimportobj.h"
#include "io/kzimportvmd.h"
#include "io/kzimportvpd.h"
#include "io/kzriggedexport.h"
#include "io/pmx/kzexportpmx.h"
#include "io/pmx/kzimportpmx.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzmemoryguard.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzfileiodialog.h"
#include "widgets/kzimportmqodialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QVariant>

#include <functional>
#include <iterator>

namespace {

// The rows of the file I/O dialog a format shows besides the scale.
enum Row : int {
    // Each row is one bit, so callers combine them with | and askOptions() tests them with &.
    // AllRows is 0x1 | 0x2 | 0x4 | 0x8 = 0xF and leaves out RelativePathRow and NormalsRow, so a
    // format that wants either of those has to name it.
    AxisRows = 0x1,  // reverse X, Y and Z Axis
    VRow = 0x2,
    FaceRow = 0x4,
    NodeRows = 0x8,  // freeze Mods and view Nodes Only
    RelativePathRow = 0x10,
    NormalsRow = 0x20,  // "Normals", shown with the remembered value and disabled
    AllRows = AxisRows | VRow | FaceRow | NodeRows,
};

// Runs an importer; one that runs out of memory is taken back and reported, the document as it was.
// A file whose bytes would not fit twice in the memory left is refused before it is read.
bool importGuardingMemory(const QString &path, const std::function<void()> &import)
{
    // The result of the guarded run is passed straight on. The handlers below do not use it: those
    // that must know whether the file was really read set a flag of their own inside the callable.
    return kzRunGuardingMemory(KZSolution::instance(),
                               kzmainwidget::tr("Not enough memory to import %1.").arg(QDir::toNativeSeparators(path)),
                               [&] {
                                   // A 10 MB file asks for 20 MB of room. The check has to stand
                                   // before import(), and inside the guarded callable, so that a
                                   // refusal takes the same route as memory running out halfway.
                                   // Its return value is not tested, so only leaving the lambda
                                   // here, as an exception does, keeps import() from running.
                                   kzmemory::requireRoom(2 * QFileInfo(path).size());
                                   import();
                               });
}

// Runs the option dialog for one format; on OK the options take the dialog's values.
bool askOptions(QWidget *parent, const QString &tag, int rows, bool undoWarning, KZFileIOOptions &options)
{
    // The dialog is set up in three steps: choose the visible rows, fill in the remembered values,
    // add the extra rows some formats need. Only after OK are values copied back, and only for
    // rows that were shown. The scale has no bit because it is shown for every format.
    kzfileiodialog dialog(parent);
    dialog.prependTitle(tag);
    dialog.showUndoWarning(undoWarning);
    // The masked int turns into a bool here, so any nonzero bit shows the row.
    dialog.showReverseX(rows & AxisRows);
    dialog.showReverseY(rows & AxisRows);
    dialog.showReverseZ(rows & AxisRows);
    dialog.showReverseV(rows & VRow);
    dialog.showReverseFace(rows & FaceRow);
    // The node rows are visible unless hidden, so only their absence needs a call.
    if (!(rows & NodeRows))
        dialog.hideNodeOptions();
    // Values are set for hidden rows too. That has no effect on the options, because the copy back
    // after OK tests the same row bits again.
    dialog.setScale(options.scale);
    dialog.setReverseX(options.reverseX);
    dialog.setReverseY(options.reverseY);
    dialog.setReverseZ(options.reverseZ);
    dialog.setReverseV(options.reverseV);
    dialog.setReverseFace(options.reverseFace);
    dialog.setFreezeMods(options.freezeMods);
    dialog.setViewNodesOnly(options.viewNodesOnly);
    // Stays null when the row was not asked for. After the dialog closes, that null is what tells
    // whether there is a box to read.
    QCheckBox *relativePath = nullptr;
    if (rows & RelativePathRow) {
        relativePath = new QCheckBox;
        relativePath->setObjectName(QStringLiteral("check_relativePath"));
        relativePath->setChecked(options.relativePath);
        dialog.addRow(kzmainwidget::tr("To Relative Path"), relativePath);
    }
    QCheckBox *normals = nullptr;
    if (rows & NormalsRow) {
        normals = new QCheckBox;
        normals->setObjectName(QStringLiteral("check_normals"));
        normals->setChecked(options.normals);
        dialog.addRow(kzmainwidget::tr("Normals"), normals);
        // Disabling comes after addRow(), since the label belonging to the box can only be looked
        // up once the row exists. Box and label are greyed separately, and the lookup may find no
        // label.
        normals->setEnabled(false);
        if (QLabel *label = dialog.labelOf(normals))
            label->setEnabled(false);
    }
    // Leaving here, before the first assignment to options, is what keeps the remembered values
    // unchanged on Cancel.
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return false;
    options.scale = dialog.scale();
    // A hidden row must not overwrite its option, so each group is copied back under the bit that
    // showed it. With NodeRows alone, for example, the scale and the two node options change while
    // the reversals keep their values.
    if (rows & AxisRows) {
        options.reverseX = dialog.reverseX();
        options.reverseY = dialog.reverseY();
        options.reverseZ = dialog.reverseZ();
    }
    if (rows & VRow)
        options.reverseV = dialog.reverseV();
    if (rows & FaceRow)
        options.reverseFace = dialog.reverseFace();
    if (rows & NodeRows) {
        options.freezeMods = dialog.freezeMods();
        options.viewNodesOnly = dialog.viewNodesOnly();
    }
    if (relativePath)
        options.relativePath = relativePath->isChecked();
    // The user cannot change the disabled box, so this stores the same value the box was given
    // above.
    if (normals)
        options.normals = normals->isChecked();
    return true;
}

// The file an export proposes: the document's base name ("untitled" before the first save; a
// bare ".x" would be a hidden file) with the suffix, in the document folder.
QString exportProposedPath(const QString &suffix)
{
    // completeBaseName() drops only the last extension: a document named "robot.v2.dat" with the
    // suffix "pmx" proposes "robot.v2.pmx". The suffix is passed without its dot, which is added
    // here. A missing solution counts as an unsaved document.
    KZSolution *solution = KZSolution::instance();
    const QString base = !solution || solution->fileName().isEmpty()
                             ? QStringLiteral("untitled")
                             : QFileInfo(solution->fileName()).completeBaseName();
    return kzlive::documentFolder() + QLatin1Char('/') + base + QLatin1Char('.') + suffix;
}

// One check-box row of an export dialog; a disabled row shows its value greyed and is not read back.
struct ExportCheckRow
{
    // Source text, translated only when the row is built, so the tables mark it with QT_TR_NOOP to
    // have it picked up for translation in the window's context.
    const char *label;
    const char *name;
    // Used in both directions: it gives the box its first state and receives the answer after OK.
    // What it points to must therefore live until readExportCheckRows() has run.
    bool *value;
    bool enabled;
};

// Adds one box for each row and returns them in table order, so that boxes[i] belongs to rows[i].
// readExportCheckRows() relies on that pairing. Disabled rows get a box in the list as well,
// otherwise the indexes would shift.
QList<QCheckBox *> addExportCheckRows(kzfileiodialog &dialog, const ExportCheckRow *rows, int count)
{
    QList<QCheckBox *> boxes;
    for (int i = 0; i < count; ++i) {
        const ExportCheckRow &row = rows[i];
        auto *box = new QCheckBox;
        box->setObjectName(QLatin1String(row.name));
        box->setChecked(*row.value);
        dialog.addRow(kzmainwidget::tr(row.label), box);
        // The label is looked up after addRow(), which is what ties it to the box.
        if (!row.enabled) {
            box->setEnabled(false);
            if (QLabel *label = dialog.labelOf(box))
                label->setEnabled(false);
        }
        boxes.append(box);
    }
    return boxes;
}

// Must be given the same table the boxes were built from, as it matches them by index alone. Call
// it only once the dialog was accepted: it writes through the value pointers into the remembered
// options, so a call after Cancel would store the rejected choices.
void readExportCheckRows(const QList<QCheckBox *> &boxes, const ExportCheckRow *rows)
{
    for (int i = 0; i < boxes.size(); ++i)
        if (rows[i].enabled)
            *rows[i].value = boxes.at(i)->isChecked();
}

// The rigged exports have no axis, winding or undo rows.
void hideImportRows(kzfileiodialog &dialog)
{
    // Only the import-style rows go; the node options stay visible. PMX export uses them, while
    // the FBX and COLLADA export hides them with a call of its own.
    dialog.showReverseX(false);
    dialog.showReverseY(false);
    dialog.showReverseZ(false);
    dialog.showReverseV(false);
    dialog.showReverseFace(false);
    dialog.showUndoWarning(false);
}

// Each entry is a shown text with the value that goes to the writer. The parameter current is a
// position in the list, not one of those values.
KZComboBox *addExportCombo(kzfileiodialog &dialog, const QString &label, const char *name,
                           const QList<QPair<QString, QVariant>> &entries, int current)
{
    auto *combo = new KZComboBox;
    combo->setObjectName(QLatin1String(name));
    for (const auto &entry : entries)
        combo->addItem(entry.first, entry.second);
    // An index outside the list is ignored and the combo keeps its own selection. This also covers
    // an empty list, where no index is valid.
    if (current >= 0 && current < combo->count())
        combo->setCurrentIndex(current);
    dialog.addRow(label, combo);
    return combo;
}

// Writes the PMX file with the dialog's options; asks before replacing a file unless told not to.
void writePmxFile(QWidget *parent, const QString &path, KZBoneContainer *root, const KZPmxExportOptions &options)
{
    // The writer is made afresh for each export, so no setting carries over from an earlier one
    // except through the remembered options.
    KZExportPMX writer;
    writer.setRootContainer(root);
    writer.setScale(options.scale);
    writer.setViewNodesOnly(options.viewNodesOnly);
    writer.setFreezeMods(options.freezeMods);
    writer.setSkipHiddenFaces(options.skipHiddenFaces);
    writer.setDontConfirmOverwrite(options.dontConfirmOverwrite);
    writer.setRelativeTexturePaths(options.relativePath);
    writer.setConvertPsdToPng(options.psdToPng);
    writer.setConvertOperationAxis(options.convertOperationAxis);
    writer.setSkipPhysics(options.skipPhysics);
    // The outline size is taken as a percentage: 50 gives a factor of 0.5. With the option off the
    // setter is not called and the writer keeps its own factor. The solution is used without a
    // null test, so the caller must have checked it, as onMenuExportPMX() does.
    if (options.useEnvOutline)
        writer.setOutlineFactor(float(KZSolution::instance()->outlineSize()) * 0.01f);
    // The writer calls this with the path it is about to replace. Only Save answers true; Cancel,
    // or any other way of closing the question, answers false. The parent is captured by value, as
    // the lambda is kept by the writer beyond this statement.
    writer.setOverwriteQuestion([parent](const QString &target) {
        KZDialogService::Message question;
        question.icon = QMessageBox::Warning;
        question.title = kzmainwidget::tr("Export File");
        question.text = QFileInfo(target).fileName() + kzmainwidget::tr(" is already exists.\nOverwrite the current file?");
        question.buttons = QMessageBox::Save | QMessageBox::Cancel;
        question.defaultButton = QMessageBox::Save;
        return KZDialogService::instance()->ask(parent, question) == QMessageBox::Save;
    });
    const bool written = writer.exportFile(path);
    // The file is opened only if the writer reported success, the user ticked the option and the
    // file is really there.
    if (written && options.openWith && QFileInfo::exists(path))
        KZDialogService::instance()->openFile(path);
}

// The notice of a PMX export without a bone container that holds bones: the containers in the
// tree that hold none yet are named, so that the user adds bones rather than looks for a container.
QString noBonesNotice(const KZProject *project)
{
    // Bones are not counted here. The text is right only because the caller asks for it when
    // kzio::exportBoneContainers() offered nothing, so whatever containers the tree still holds
    // have no bones to export.
    QStringList empty;
    for (KZCtrlNode *node : project->treeCtrlNodes()) {
        auto *container = qobject_cast<KZBoneContainer *>(node);
        // The cast gives null for other kinds of node and is tested first. The node type is
        // compared as well, so a container object of another type is not named, and neither is a
        // deleted one.
        if (container && !container->isDeleted() && node->nodeType() == N_BONECONTAINER)
            empty << QLatin1Char('"') + container->name() + QLatin1Char('"');
    }
    if (empty.isEmpty())
        return QCoreApplication::translate("kzmainwidget", "RootBone not found.");
    // One name gives "A" has no bones, two give "A", "B" have no bones. Both are whole sentences,
    // so a translator can handle the verb freely. The macro only marks the text; the lookup
    // happens in translate() below, which must use the same context string or the translation is
    // not found.
    const char *text = empty.size() == 1 ? QT_TRANSLATE_NOOP("kzmainwidget", "%1 has no bones: a PMX export needs "
                                                                               "a bone container that holds bones.")
                                         : QT_TRANSLATE_NOOP("kzmainwidget", "%1 have no bones: a PMX export needs "
                                                                               "a bone container that holds bones.");
    return QCoreApplication::translate("kzmainwidget", text).arg(empty.join(QStringLiteral(", ")));
}

} // namespace

// Connects each menu entry to its handler. It needs the form to be set up already and should run
// once: Qt does not merge repeated connections, so a second call would make every click run its
// handler twice.
void kzmainwidget::setupFormatActions()
{
    Ui::KZMainWidgetClass *f = m_form.get();
    connect(f->actionImportOBJ, &QAction::triggered, this, &kzmainwidget::onMenuImportOBJ);
    connect(f->actionImportMQO, &QAction::triggered, this, &kzmainwidget::onMenuImportMQO);
    connect(f->actionImportVMD, &QAction::triggered, this, &kzmainwidget::onMenuImportVMD);
    connect(f->actionImportVPD, &QAction::triggered, this, &kzmainwidget::onMenuImportVPD);
    connect(f->actionImportFBX, &QAction::triggered, this, &kzmainwidget::onMenuImportFBX);
    connect(f->actionImportPMX, &QAction::triggered, this, &kzmainwidget::onMenuImportPMX);
    connect(f->actionImportGLTF, &QAction::triggered, this, &kzmainwidget::onMenuImportGLTF);
    connect(f->actionImportVRM, &QAction::triggered, this, &kzmainwidget::onMenuImportVRM);
    connect(f->actionExportOBJ, &QAction::triggered, this, &kzmainwidget::onMenuExportOBJ);
    connect(f->actionExportMQO, &QAction::triggered, this, &kzmainwidget::onMenuExportMQO);
    connect(f->actionExportSTL, &QAction::triggered, this, &kzmainwidget::onMenuExportSTL);
    connect(f->actionExportPMX, &QAction::triggered, this, &kzmainwidget::onMenuExportPMX);
    connect(f->actionExportFBX, &QAction::triggered, this, &kzmainwidget::onMenuExportFBX);
    connect(f->actionExportDAE, &QAction::triggered, this, &kzmainwidget::onMenuExportDAE);
    connect(f->actionExportDotX, &QAction::triggered, this, &kzmainwidget::onMenuExportDotX);
}

// --- Imports -------------------------------------------------------------------------------------

void kzmainwidget::onMenuImportOBJ()
{
    // The handlers share one order: check the document, ask for options, ask for the file, then
    // run. The options are stored when the first dialog is accepted, so cancelling the file dialog
    // afterwards still keeps the new values for the next time.
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    if (!askOptions(this, QStringLiteral("OBJ"), AxisRows | VRow | FaceRow, true, m_objImportOptions))
        return;
    const QString path = KZDialogService::instance()->openFileName(this, tr("Import File"), kzlive::documentFolder(),
                                                                    tr("Wavefront (*.obj)"));
    // An empty path means that no file was chosen.
    if (path.isEmpty())
        return;
    KZImportOBJ reader;
    reader.setScale(m_objImportOptions.scale);
    reader.setReverseX(m_objImportOptions.reverseX);
    reader.setReverseY(m_objImportOptions.reverseY);
    reader.setReverseZ(m_objImportOptions.reverseZ);
    reader.setReverseV(m_objImportOptions.reverseV);
    reader.setReverseFace(m_objImportOptions.reverseFace);
    // The outcome is not tested, so the views are refreshed after a failed import as well as after
    // a good one.
    importGuardingMemory(path, [&] { reader.importOBJ(path); });
    solution->updateViews(31);
}

void kzmainwidget::onMenuImportMQO()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // Every import starts from the dialog's defaults.
    KZImportMQODialog options(this);
    // Unlike the OBJ import, nothing is stored in the window: the dialog object itself holds the
    // choices. It is a local that lives to the end of the handler, so its values can still be read
    // after it has closed and the file has been picked.
    if (KZDialogService::instance()->exec(options) != QDialog::Accepted)
        return;
    const QString path = KZDialogService::instance()->openFileName(this, tr("Open File"), kzlive::documentFolder(),
                                                                    tr("Metasequoia Model File (*.mqo)"));
    if (path.isEmpty())
        return;
    KZImportMQO reader;
    reader.setScale(options.scale());
    reader.setVisibleOnly(options.visibleOnly());
    reader.setIgnoreElem(options.ignoreElem());
    reader.setIgnoreAnchor(options.ignoreAnchor());
    reader.setIgnoreSharp(options.ignoreSharp());
    reader.setAddMods(options.addMods());
    reader.setForceGray(options.forceGray());
    importGuardingMemory(path, [&] { reader.importFile(path); });
    solution->updateViews(31);
}

void kzmainwidget::onMenuImportVMD()
{
    if (!KZSolution::instance())
        return;
    // There is no option dialog for motion data; the file is asked for straight away.
    const QString path = KZDialogService::instance()->openFileName(this, tr("Import File"), kzlive::documentFolder(),
                                                                    tr("MMD Motion Data (*.vmd)"));
    if (path.isEmpty())
        return;
    KZImportVMD reader;
    // Starts false so that a run cut short before importFile() returns counts as not imported. The
    // guard's own result would not be enough, as the reader can also finish and report failure.
    bool imported = false;
    importGuardingMemory(path, [&] { imported = reader.importFile(path); });
    // The bar is brought up only when the reader reported success, so a failed import leaves the
    // window as it was.
    if (imported)
        showAnimationBarForKeys();
}

void kzmainwidget::onMenuImportVPD()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const QString path = KZDialogService::instance()->openFileName(this, tr("Import File"), kzlive::documentFolder(),
                                                                    tr("MMD Pose Data (*.vpd)"));
    if (path.isEmpty())
        return;
    KZImportVPD reader;
    // The same flag as for motion data: false unless the reader ran to its end and said the pose
    // was taken. Only then are the views refreshed.
    bool imported = false;
    importGuardingMemory(path, [&] { imported = reader.importFile(path); });
    if (imported)
        solution->updateViews(31);
}

void kzmainwidget::onMenuImportFBX()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // The dialog is built by hand because this format has an extra Animation row and remembers its
    // scale and normals in two separate members, which askOptions() cannot fill.
    kzfileiodialog dialog(this);
    dialog.prependTitle(QStringLiteral("FBX"));
    dialog.showUndoWarning(true);
    dialog.showReverseX(false);
    dialog.showReverseY(false);
    dialog.showReverseZ(false);
    dialog.showReverseV(false);
    dialog.showReverseFace(false);
    dialog.hideNodeOptions();
    dialog.setScale(m_fbxImportScale);
    // Both rows are shown greyed out: neither choice can be changed.
    auto *normals = new QCheckBox;
    normals->setObjectName(QStringLiteral("check_normals"));
    normals->setChecked(m_fbxImportNormals);
    auto *animation = new QCheckBox;
    animation->setObjectName(QStringLiteral("check_animation"));
    dialog.addRow(tr("Normals"), normals);
    dialog.addRow(tr("Animation"), animation);
    // Runs after both addRow() calls, because the labels can only be found for rows already in the
    // dialog. The casts give the list one common element type.
    for (QWidget *row : {static_cast<QWidget *>(normals), static_cast<QWidget *>(animation)}) {
        row->setEnabled(false);
        if (QLabel *label = dialog.labelOf(row))
            label->setEnabled(false);
    }
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return;
    m_fbxImportScale = dialog.scale();
    m_fbxImportNormals = normals->isChecked();
    // The filter only narrows what the file dialog lists. The chosen entry is not passed on:
    // whichever extension the file has, its path goes to the same reader.
    const QString path = KZDialogService::instance()->openFileName(
        this, tr("Import File"), kzlive::documentFolder(),
        tr("Autodesk FBX (*.fbx);; Alias OBJ (*.obj);;3D Studio 3DS (*.3ds);;AutoCAD DXF (*.dxf)"
           ";;Khronos COLLADA (*.dae);;Stereolithography STL (*.stl);;All files (*)"));
    if (path.isEmpty())
        return;
    KZImportFBX reader;
    reader.setScale(m_fbxImportScale);
    reader.setNormals(m_fbxImportNormals);
    importGuardingMemory(path, [&] { reader.importFile(path); });
}

void kzmainwidget::onMenuImportPMX()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // The terms are put to the user on every PMX import, before any other dialog; the answer is
    // not remembered. Cancel is the default button, so pressing Enter does not agree by accident.
    KZDialogService::Message notice;
    notice.icon = QMessageBox::Warning;
    notice.title = tr("PMX Import");
    notice.text = tr("Import the model only as its author's terms of use allow.");
    notice.buttons = QMessageBox::Yes | QMessageBox::Cancel;
    // Only the captions change. The buttons keep their standard identities, which is why the
    // answer is still compared with Yes.
    notice.buttonTexts = {{QMessageBox::Yes, tr("I agree")}, {QMessageBox::Cancel, tr("canecl")}};
    notice.defaultButton = QMessageBox::Cancel;
    if (KZDialogService::instance()->ask(this, notice) != QMessageBox::Yes)
        return;
    // Besides the scale only the greyed Normals row is shown. The axis, V and face options are
    // neither offered nor passed to the reader below.
    if (!askOptions(this, QStringLiteral("PMX"), NormalsRow, true, m_pmxImportOptions))
        return;
    const QString path = KZDialogService::instance()->openFileName(this, tr("Import File"), kzlive::documentFolder(),
                                                                    tr("MMD Extend Model File (*.pmx)"));
    if (path.isEmpty())
        return;
    KZImportPMX reader;
    reader.setScale(m_pmxImportOptions.scale);
    reader.setNormals(m_pmxImportOptions.normals);
    importGuardingMemory(path, [&] { reader.importFile(path); });
    solution->updateViews(31);
}

void kzmainwidget::onMenuImportGLTF()
{
    // Both glTF entries run the same importer; they differ only in which extension the file dialog
    // lists.
    importGLTFFile(tr("glTF Binary (*.glb)"));
}

void kzmainwidget::onMenuImportVRM()
{
    importGLTFFile(tr("Khronos glTF (*.vrm)"));
}

void kzmainwidget::importGLTFFile(const QString &filter)
{
    // The solution is fetched only to make sure there is a document to import into. No options are
    // asked for, so the path is all the importer gets.
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const QString path = KZDialogService::instance()->openFileName(this, tr("Import File"), kzlive::documentFolder(),
                                                                    filter);
    if (path.isEmpty())
        return;
    // toStdString() encodes the path as UTF-8, whatever the system's own encoding is.
    importGuardingMemory(path, [&] { importGLTF(path.toStdString()); });
}

// --- Exports -------------------------------------------------------------------------------------

void kzmainwidget::onMenuExportOBJ()
{
    if (!KZSolution::instance())
        return;
    // All four row groups are offered. The undo warning is off because that belongs to the
    // imports, which change the document.
    if (!askOptions(this, QStringLiteral("OBJ"), AllRows, false, m_objExportOptions))
        return;
    // The dialog opens in the document folder without a proposed name, unlike the PMX, FBX,
    // COLLADA and X exports, which pass exportProposedPath().
    const QString path = KZDialogService::instance()->saveFileName(this, tr("Export File"), kzlive::documentFolder(),
                                                                    tr("Wavefront (*.obj)"), QStringLiteral("obj"));
    if (path.isEmpty())
        return;
    KZExportOBJ writer;
    writer.setScale(m_objExportOptions.scale);
    writer.setReverseX(m_objExportOptions.reverseX);
    writer.setReverseY(m_objExportOptions.reverseY);
    writer.setReverseZ(m_objExportOptions.reverseZ);
    writer.setReverseV(m_objExportOptions.reverseV);
    writer.setViewNodesOnly(m_objExportOptions.viewNodesOnly);
    writer.setFreezeMods(m_objExportOptions.freezeMods);
    writer.setReverseFace(m_objExportOptions.reverseFace);
    writer.write(path);
}

void kzmainwidget::onMenuExportMQO()
{
    if (!KZSolution::instance())
        return;
    if (!askOptions(this, QStringLiteral("MQO"), NodeRows, false, m_mqoExportOptions))
        return;
    const QString path = KZDialogService::instance()->saveFileName(
        this, tr("Export File"), kzlive::documentFolder(), tr("Metaseuoia Model File (*.mqo)"), QStringLiteral("mqo"));
    if (path.isEmpty())
        return;
    // Only the scale and the node options reach the writer, matching the rows the dialog showed. A
    // new row for this format needs both its bit in the askOptions() call and a setter here.
    KZExportMQO writer;
    writer.setScale(m_mqoExportOptions.scale);
    writer.setViewNodesOnly(m_mqoExportOptions.viewNodesOnly);
    writer.setFreezeMods(m_mqoExportOptions.freezeMods);
    writer.write(path);
}

void kzmainwidget::onMenuExportSTL()
{
    if (!KZSolution::instance())
        return;
    // The file does not depend on the reversal rows: only scale and the node rows are shown.
    if (!askOptions(this, QStringLiteral("STL"), NodeRows, false, m_stlExportOptions))
        return;
    const QString path = KZDialogService::instance()->saveFileName(
        this, tr("Export File"), kzlive::documentFolder(), tr("3D Systems Polygon File(*.stl)"), QStringLiteral("stl"));
    if (path.isEmpty())
        return;
    // The writer gets just the three values the dialog offered for this format.
    KZExportSTL writer;
    writer.setViewNodesOnly(m_stlExportOptions.viewNodesOnly);
    writer.setFreezeMods(m_stlExportOptions.freezeMods);
    writer.setScale(m_stlExportOptions.scale);
    writer.write(path);
}

void kzmainwidget::onMenuExportPMX()
{
    // Both are needed: the solution for the message and the proposed name, the project for the
    // containers, the pose and the morphs.
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    kzfileiodialog dialog(this);
    dialog.prependTitle(QStringLiteral("PMX"));
    auto *rootBone = new KZComboBox;
    rootBone->setObjectName(QStringLiteral("combo_rootBone"));
    // The container travels with its entry as a QObject pointer, the very type asked for again
    // after the dialog. Selection therefore goes by object, and two containers with the same name
    // stay distinct.
    for (KZBoneContainer *container : kzio::exportBoneContainers(project))
        rootBone->addItem(container->name(), QVariant::fromValue(static_cast<QObject *>(container)));
    // This check comes before the pose and the morphs are touched, so an export that cannot start
    // changes nothing in the project. The combo is not yet in the dialog and has no parent, so it
    // has to be deleted by hand.
    if (rootBone->count() == 0) {
        delete rootBone;
        solution->message(noBonesNotice(project), 4);
        return;
    }
    // The rest pose lasts as long as this object, so it covers both dialogs and the writing, and
    // ends on whichever return is taken. It must stay a named local: a temporary would end within
    // its own statement, before anything is exported.
    const KZRestPoseScope restPose(project);
    kzio::resetMorphsForExport(project);

    // A reference, not a copy: the table below takes addresses of its fields, so accepted boxes
    // are written straight into what the window remembers.
    KZPmxExportOptions &options = m_pmxExportOptions;
    // Nothing reads the development row: it stays disabled and unticked.
    bool development = false;
    const ExportCheckRow rows[] = {
        {QT_TR_NOOP("Use EnvOutline Value"), "check_useEnvOutline", &options.useEnvOutline, true},
        {QT_TR_NOOP("Skip Hide Face"), "check_skipHideFace", &options.skipHiddenFaces, true},
        {QT_TR_NOOP("Skip Physics"), "check_skipPhysics", &options.skipPhysics, true},
        {QT_TR_NOOP("Don't Confirm Overwrite"), "check_dontConfirmOverwrite", &options.dontConfirmOverwrite, true},
        {QT_TR_NOOP("Open with"), "check_openWith", &options.openWith, true},
        {QT_TR_NOOP("To Relative Path"), "check_relativePath", &options.relativePath, true},
        {QT_TR_NOOP("convert Operation Axis"), "check_convertOperationAxis", &options.convertOperationAxis, true},
        {QT_TR_NOOP("PSD and CLIP to PNG"), "check_psdToPng", &options.psdToPng, true},
        {QT_TR_NOOP("Development "), "check_development", &development, false},
    };
    // The count comes from the table itself, nine rows here. A row added to the table is shown and
    // read back with no further change, but its option still has to be handed to the writer in
    // writePmxFile().
    const QList<QCheckBox *> boxes = addExportCheckRows(dialog, rows, int(std::size(rows)));
    dialog.addRow(tr("RootBone"), rootBone);
    hideImportRows(dialog);
    dialog.setScale(options.scale);
    dialog.setFreezeMods(options.freezeMods);
    dialog.setViewNodesOnly(options.viewNodesOnly);
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return;
    options.scale = dialog.scale();
    options.freezeMods = dialog.freezeMods();
    options.viewNodesOnly = dialog.viewNodesOnly();
    readExportCheckRows(boxes, rows);
    // Gives null if the entry holds no bone container. Reading it here fixes the choice before the
    // file dialog opens.
    auto *root = qobject_cast<KZBoneContainer *>(rootBone->currentData().value<QObject *>());

    // The last argument is the tick box reversed: with "Don't Confirm Overwrite" ticked it is
    // false. It uses the value just read back, so the choice already counts for this export.
    const QString path = KZDialogService::instance()->saveFileName(
        this, tr("Export File"), exportProposedPath(QStringLiteral("pmx")), tr("MMD Extend Model File (*.pmx)"),
        QStringLiteral("pmx"), !options.dontConfirmOverwrite);
    if (path.isEmpty())
        return;
    // Runs while restPose is still alive, so the model is written in its rest pose.
    writePmxFile(this, path, root, options);
}

void kzmainwidget::onMenuExportFBX()
{
    exportFBXFile(false);
}

void kzmainwidget::onMenuExportDAE()
{
    exportFBXFile(true);
}

void kzmainwidget::exportFBXFile(bool collada)
{
    // FBX and COLLADA share this path and the one writer. The collada flag picks the title, the
    // scale, the suffix and the filter, and decides whether the UV, version and format choices
    // come from the dialog or are fixed.
    KZSolution *solution = KZSolution::instance();
    KZProject *project = KZProject::instance();
    if (!solution || !project)
        return;
    // Rest pose and morphs at zero; the pose comes back on every way out, the morph reset stays
    // (it is one undoable step).
    auto *container = new KZComboBox;
    container->setObjectName(QStringLiteral("combo_boneContainer"));
    for (KZBoneContainer *bones : kzio::exportBoneContainers(project))
        container->addItem(bones->name(), QVariant::fromValue(static_cast<QObject *>(bones)));
    const KZRestPoseScope restPose(project);
    kzio::resetMorphsForExport(project);

    KZFbxExportOptions &options = m_fbxExportOptions;
    kzfileiodialog dialog(this);
    dialog.prependTitle(collada ? QStringLiteral("COLLADA") : QStringLiteral("FBX"));
    hideImportRows(dialog);
    dialog.hideNodeOptions();
    // Binding the reference once decides which of the two scales is shown, stored and used.
    // Setting 0.1 for a COLLADA export therefore leaves the remembered FBX scale alone.
    float &scale = collada ? options.colladaScale : options.scale;
    dialog.setScale(scale);
    // Gives the disabled Animation row an unticked state to show. Disabled rows are not read back,
    // so it stays false.
    bool animation = false;
    const ExportCheckRow rows[] = {
        {QT_TR_NOOP("Embedded Media"), "check_embeddedMedia", &options.embedMedia, false},
        {QT_TR_NOOP("Freeze"), "check_freeze", &options.freeze, true},
        {QT_TR_NOOP("Normals"), "check_normals", &options.normals, true},
        {QT_TR_NOOP("Optimize"), "check_optimize", &options.optimize, true},
        {QT_TR_NOOP("Animation"), "check_animation", &animation, false},
        {QT_TR_NOOP("Don't Confirm Overwrite"), "check_dontConfirmOverwrite", &options.dontConfirmOverwrite, true},
        {QT_TR_NOOP("Post Subdivision"), "check_postSubdivision", &options.postSubdivision, true},
    };
    const QList<QCheckBox *> boxes = addExportCheckRows(dialog, rows, int(std::size(rows)));
    auto addCombo = [&dialog](const QString &label, const char *name, const QList<QPair<QString, QVariant>> &entries,
                              int current) { return addExportCombo(dialog, label, name, entries, current); };
    // The position in the list is what is remembered, while the value beside the text is what the
    // writer gets. For this combo the two happen to agree: 0, 1 and 2.
    KZComboBox *tailEnd = addCombo(tr("append TailEnd"), "combo_tailEnd",
                                   {{QStringLiteral("None"), 0}, {QStringLiteral("NullNode"), 1}, {QStringLiteral("Skeleton"), 2}},
                                   options.tailEnd);
    dialog.addRow(tr("Bone Container"), container);
    // These stay null for COLLADA, so every later use has to sit behind the same collada test.
    KZComboBox *uvReference = nullptr, *version = nullptr, *format = nullptr;
    if (!collada) {
        // Here position and value differ: position 0 carries 2 and position 1 carries 0. Handing
        // the remembered position to the writer instead of the entry's value would pick the wrong
        // mode.
        uvReference = addCombo(tr("UV ReferenceMode"), "combo_uvReference",
                               {{QStringLiteral("eIndexToDirect"), 2}, {QStringLiteral("eDirect"), 0}}, options.uvReference);
        // The remembered version is a position in this list, so position 1 means FBX201600.
        // Inserting or reordering entries changes what a remembered position, or its default,
        // stands for.
        version = addCombo(tr("FBX Version"), "combo_fbxVersion",
                           {{QStringLiteral("FBX7.5 (2019)"), QByteArray("FBX201900")},
                            {QStringLiteral("FBX7.5 (2016)"), QByteArray("FBX201600")},
                            {QStringLiteral("FBX7.4 (2014)"), QByteArray("FBX201400")},
                            {QStringLiteral("FBX7.3 (2013)"), QByteArray("FBX201300")},
                            {QStringLiteral("FBX7.2 (2012)"), QByteArray("FBX201200")},
                            {QStringLiteral("FBX7.1 (2011)"), QByteArray("FBX201100")}},
                           options.version);
        // Position 0 gives the writer 1 and position 1 gives it -1.
        format = addCombo(tr("Format"), "combo_format", {{QStringLiteral("Ascii"), 1}, {QStringLiteral("Binary"), -1}},
                          options.format);
    }
    if (KZDialogService::instance()->exec(dialog) != QDialog::Accepted)
        return;
    // Writes through the reference, so only the scale of the format being exported is updated.
    scale = dialog.scale();
    readExportCheckRows(boxes, rows);
    // Positions are stored, not values, because addExportCombo() expects a position when the
    // dialog is next opened.
    options.tailEnd = tailEnd->currentIndex();
    if (!collada) {
        options.uvReference = uvReference->currentIndex();
        options.version = version->currentIndex();
        options.format = format->currentIndex();
    }

    const QString suffix = collada ? QStringLiteral("dae") : QStringLiteral("fbx");
    const QString proposed = exportProposedPath(suffix);
    const QString filter = collada ? tr("Khronos COLLADA (*.dae)") : QStringLiteral("Autodesk FBX (*.fbx)");
    // The file dialog asks before overwriting an existing file unless "Don't Confirm Overwrite" is ticked.
    const QString path = KZDialogService::instance()->saveFileName(this, tr("Export File"), proposed, filter, suffix,
                                                                    !options.dontConfirmOverwrite);
    if (path.isEmpty())
        return;
    KZExportFBX writer;
    // PMX export stops without a container, but this one goes on: with an empty list the current
    // data is invalid, the cast yields null and null is what the writer is given.
    writer.setBoneContainer(qobject_cast<KZBoneContainer *>(container->currentData().value<QObject *>()));
    writer.setScale(scale);
    writer.setEmbedMedia(options.embedMedia);
    writer.setFreeze(options.freeze);
    writer.setPostSubdivision(options.postSubdivision);
    writer.setNormals(options.normals);
    // The combos are still readable here, after the dialog has closed, because the dialog is a
    // local that lives until the function returns.
    writer.setTailEnd(tailEnd->currentData().toInt());
    writer.setOptimize(options.optimize);
    // The three combos do not exist for COLLADA, so their settings are fixed. The UV mode and the
    // version are the same values that the first entries of the FBX lists carry.
    if (collada) {
        writer.setUVReference(2);
        writer.setVersion(QByteArrayLiteral("FBX201900"));
        writer.setFileFormat(8);
    } else {
        writer.setUVReference(uvReference->currentData().toInt());
        writer.setVersion(version->currentData().toByteArray());
        writer.setFileFormat(format->currentData().toInt());
    }
    writer.exportFile(path);
}

void kzmainwidget::onMenuExportDotX()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // The bits add up to 0x8 | 0x10 = 0x18: the node rows plus the relative path box, which
    // askOptions() builds itself because only formats with that bit have it.
    if (!askOptions(this, QStringLiteral("X"), NodeRows | RelativePathRow, false, m_dotXExportOptions))
        return;
    const QString path = KZDialogService::instance()->saveFileName(this, tr("Export File"), exportProposedPath(QStringLiteral("x")),
                                                                    tr("Macrosoft DotX (*.x)"), QStringLiteral("x"));
    if (path.isEmpty())
        return;
    // The four setters cover exactly what the dialog offered: the scale, the two node options and
    // the relative path.
    KZExportX writer;
    writer.setScale(m_dotXExportOptions.scale);
    writer.setFreezeMods(m_dotXExportOptions.freezeMods);
    writer.setViewNodesOnly(m_dotXExportOptions.viewNodesOnly);
    writer.setRelativePath(m_dotXExportOptions.relativePath);
    writer.write(path);
}
