// The anchor page of the attribute panel: the anchor's bones, and through the Relations menu
// adding and removing bones and copying one bone's anchor box to the clipboard and pasting it onto
// another, as it is or mirrored across X.

#include "ui/kzattributeanchorpage.h"

#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodffdnode.h"
#include "modifiers/kzmodpipenode.h"
#include "modifiers/kzmodsdvnode.h"
#include "modifiers/kzmodsolidnode.h"
#include "modifiers/kzmodsymnode.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagconstraint.h"
#include "rig/kztagjoint.h"
#include "rig/kztagrigidbody.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodanchornode.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kzmodparamcommands.h"
#include "undo/kzundomacro.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzcustomlistwidget.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzlabelnomouse.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QDataStream>
#include <QFormLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// The private clipboard format of an anchor box. copyBox writes under this name and readBoxPayload
// asks for the same one, so a change here also changes what an already running instance can paste.
const char kVec3ArrayMime[] = "application/kzvec3array";
// Used for the point arrays, for the expected count and for the payload size, which comes to 4 + 8
// * 24 = 196 bytes.
constexpr int kBoxCorners = 8;
// The count and eight points of three doubles.
constexpr int kBoxPayloadSize = 4 + kBoxCorners * 24;

// The eight corners on the clipboard, or false when the payload is not exactly an anchor box (the
// clipboard is outside input: size, count, stream and every coordinate are checked).
bool readBoxPayload(zvm::Vector3 out[kBoxCorners])
{
    // The checks go from cheap to costly, and a refusal can come after some corners were already
    // written to out. A caller must therefore ignore the array unless the result is true.
    const QMimeData *mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(kVec3ArrayMime)))
        return false;
    const QByteArray bytes = mime->data(QLatin1String(kVec3ArrayMime));
    // An exact match, so a payload with trailing bytes is refused as well as a short one. A box of
    // eight corners is 196 bytes.
    if (bytes.size() != kBoxPayloadSize)
        return false;
    QDataStream in(bytes);
    qint32 count = 0;
    in >> count;
    // The size alone does not prove the content: 196 bytes may still start with another count.
    if (count != kBoxCorners)
        return false;
    for (int i = 0; i < kBoxCorners; ++i) {
        double x = 0, y = 0, z = 0;
        in >> x >> y >> z;
        // The range is tested while the values are still doubles, because converting a double
        // beyond the float range to float is undefined. A value such as 1e300 is finite but is
        // refused here.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)
            || std::fabs(x) > double(std::numeric_limits<float>::max())
            || std::fabs(y) > double(std::numeric_limits<float>::max())
            || std::fabs(z) > double(std::numeric_limits<float>::max()))
            return false;
        out[i] = zvm::Vector3(float(x), float(y), float(z));
    }
    // A read past the end or a damaged stream leaves a status other than Ok, so one test after the
    // loop covers every read above.
    return in.status() == QDataStream::Ok;
}

// Gives null when there is no solution, no current node or a current node of another type, so
// callers need only one null test.
KZModAnchorNode *currentAnchor()
{
    KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    return node && node->nodeType() == N_MODANCHOR ? qobject_cast<KZModAnchorNode *>(node) : nullptr;
}

// The skeleton the anchor's menu offers bones of: the bone panel's page, else the current bone's,
// else the first live skeleton of the node tree.
KZBoneContainer *anchorPageContainer()
{
    // Each candidate must be a live KZBoneContainer; a deleted one is passed over and the search
    // goes on to the next source. The result is null only when all three sources fail, and then
    // the menu does not open.
    KZSolution *solution = KZSolution::instance();
    if (auto *page = qobject_cast<KZBoneContainer *>(solution ? solution->currentBoneContainer() : nullptr);
        page && !page->isDeleted())
        return page;
    if (auto *bone = qobject_cast<KZBone *>(solution ? solution->currentBone() : nullptr)) {
        auto *container = qobject_cast<KZBoneContainer *>(bone->ctrlContainer());
        if (container && !container->isDeleted())
            return container;
    }
    const KZProject *project = KZProject::instance();
    if (!project)
        return nullptr;
    // Reached only without a usable bone panel page or current bone. The first match in tree order
    // wins, so with several skeletons the choice depends on the order of the nodes.
    for (KZCtrlNode *ctrl : project->treeCtrlNodes()) {
        auto *container = qobject_cast<KZBoneContainer *>(ctrl);
        if (container && !container->isDeleted())
            return container;
    }
    return nullptr;
}

// Writes the vertex count and then x, y and z of each vertex as doubles. The count is the mesh's
// own, and readBoxPayload accepts the result only when it is eight. Nothing in the scene changes,
// so no undo step is made.
void copyBox(const KZMeshNode *mesh)
{
    QByteArray bytes;
    // Both sides use the default QDataStream settings. A version, byte order or precision set on
    // one side only would make the other misread the payload.
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(mesh->vertexCount());
    for (int i = 0; i < mesh->vertexCount(); ++i) {
        const zvm::Vector3 p = mesh->vertexPosition(i);
        out << double(p.x) << double(p.y) << double(p.z);
    }
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kVec3ArrayMime), bytes);
    // The clipboard takes ownership of the mime object, so it must not be deleted here.
    QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

// Overwrites the first eight vertices of the mesh with the clipboard's corners. The clipboard is
// read and checked before the macro is opened, so a refused paste leaves no undo entry behind.
void pasteBox(KZMeshNode *mesh, bool reflect)
{
    zvm::Vector3 points[kBoxCorners];
    if (mesh->vertexCount() < kBoxCorners || !readBoxPayload(points))
        return;
    // The mirror relies on corners 2k and 2k + 1 being partners across X. With corner 0 at x = -1
    // and corner 1 at x = 4, the swap gives 4 and -1 and the negation gives -4 and 1, so corner 0
    // is still the one with the lower x. Negating without the swap would turn the box inside out.
    if (reflect) {
        for (int i = 0; i < kBoxCorners; i += 2)
            std::swap(points[i], points[i + 1]);
        for (zvm::Vector3 &p : points)
            p.x = -p.x;
    }
    // The pointer is used without a test because modAnchorMenuDone has already returned when there
    // is no solution.
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, KZAttributePage::panelText("Paste"));
    // Each move is given the old position as well as the new one, so the old one has to be read
    // before that vertex is moved.
    for (int i = 0; i < kBoxCorners; ++i)
        mesh->moveVertex(i, mesh->vertexPosition(i), points[i]);
    // The macro is closed before the views are refreshed, so the refresh is not part of the undo
    // step.
    macro.end();
    solution->updateViews(31);
}

} // namespace

// Runs the same full check as the paste itself and throws the points away, so the menu enables its
// paste entries exactly for a payload that pasteBox can read.
bool KZAttributeAnchorPage::anchorClipboardPastable()
{
    zvm::Vector3 points[kBoxCorners];
    return readBoxPayload(points);
}

KZAttributeAnchorPage::KZAttributeAnchorPage(KZAttributePanel *panel)
    : KZAttributePage(panel, KZAttributePanel::PageAnchor)
{
    addGeneralRows(QStringLiteral("anchor"), true, true);
    QWidget *page = this;
    QFormLayout *form = this->form();
    m_anchorMethodLabel = new KZLabelNoMouse(page);
    m_anchorMethodLabel->setText(tr("Calc Method"));
    m_anchorMethod = new KZComboBox(page);
    m_anchorMethod->setObjectName(QStringLiteral("anchor_combo0"));
    form->addRow(m_anchorMethodLabel, m_anchorMethod);
    m_anchorOverwriteLabel = new KZLabelNoMouse(page);
    m_anchorOverwriteLabel->setText(tr("OverWrite"));
    m_anchorOverwrite = new QCheckBox(page);
    m_anchorOverwrite->setObjectName(QStringLiteral("anchor_check0"));
    form->addRow(m_anchorOverwriteLabel, m_anchorOverwrite);
    m_anchorList = new KZCustomListWidget(page);
    m_anchorList->setObjectName(QStringLiteral("anchor_list0"));
    auto *relations = new KZLabelNoMouse(page);
    relations->setText(tr("Relations"));
    form->addRow(relations, m_anchorList);
    // The list is the only widget connected here; the method box and the overwrite box are display
    // only, and fill disables both.
    connect(m_anchorList, &KZCustomListWidget::onContextMenu, this, &KZAttributeAnchorPage::modAnchorContextMenu);
}

void KZAttributeAnchorPage::fill(KZNode *object)
{
    // For an object of another type the page is left as it was and is not shown.
    auto *anchor = qobject_cast<KZModAnchorNode *>(object);
    if (!anchor)
        return;
    fillGeneralRows(anchor);
    m_anchorMethodLabel->setEnabled(false);
    {
        const QSignalBlocker block(m_anchorMethod);
        m_anchorMethod->clear();
        m_anchorMethod->addItem(tr("fast"), 0);
    }
    m_anchorMethod->setEnabled(false);
    m_anchorOverwriteLabel->setVisible(false);
    m_anchorOverwriteLabel->setEnabled(false);
    m_anchorOverwrite->setVisible(false);
    m_anchorOverwrite->setEnabled(false);
    m_anchorList->clear();
    // A locked anchor shows an empty list, and modAnchorContextMenu refuses it too, so its bones
    // cannot be edited from here.
    if (!anchor->isLocked()) {
        for (KZBone *bone : anchor->bones()) {
            if (!bone || bone->isDeleted())
                continue;
            auto *item = new QListWidgetItem(bone->name(), m_anchorList);
            // The item keeps the bone's handle and not its pointer. The menu resolves the handle
            // when it is needed, so a list that outlives a bone holds no dangling pointer.
            item->setData(Qt::UserRole, QVariant::fromValue(KZNodeRegistry::handleOf(bone)));
        }
    }
    showSelf();
}

void KZAttributeAnchorPage::modAnchorContextMenu(const QPoint &p)
{
    KZModAnchorNode *anchor = currentAnchor();
    KZBoneContainer *container = anchorPageContainer();
    if (!anchor || anchor->isLocked() || !container)
        return;
    QMenu menu(this);
    QListWidgetItem *item = m_anchorList->itemAt(p);
    // A click on empty space gives no item and so no bone; the menu then holds only the Add
    // submenu.
    auto *bone = item ? qobject_cast<KZBone *>(KZNodeRegistry::resolve(item->data(Qt::UserRole).toULongLong()))
                      : nullptr;
    // The object name says what to do and the data says to which bone; modAnchorMenuDone reads
    // nothing else. The visible text is translated, so it cannot serve as the key.
    auto addAction = [](QMenu *into, const QString &name, const QString &text, const KZNode *node) {
        QAction *action = into->addAction(text);
        action->setObjectName(name);
        action->setData(QVariant::fromValue(KZNodeRegistry::handleOf(node)));
        return action;
    };
    if (bone) {
        addAction(&menu, QStringLiteral("Delete"), tr("Delete:") + bone->name(), bone);
        addAction(&menu, QStringLiteral("CopyGeometry"), tr("Copy Geometry"), bone);
        QAction *paste = addAction(&menu, QStringLiteral("PasteGeometry"), tr("Paste Geometry"), bone);
        QAction *reflect = addAction(&menu, QStringLiteral("PasteReflect"), tr("Paste Reflect"), bone);
        const bool pastable = anchorClipboardPastable();
        paste->setEnabled(pastable);
        reflect->setEnabled(pastable);
    }
    QMenu *add = menu.addMenu(tr("Add"));
    for (KZBone *candidate : container->bones()) {
        // Bones the anchor already has are left out, so the menu cannot add the same bone twice.
        if (candidate && !candidate->isDeleted() && !anchor->hasBone(candidate))
            addAction(add, QStringLiteral("Add"), candidate->name(), candidate);
    }
    QAction *chosen = KZDialogService::instance()->execMenu(menu, QCursor::pos());
    // The action belongs to the local menu or its submenu, so it has to be carried out before this
    // function returns.
    if (chosen && chosen->isEnabled())
        modAnchorMenuDone(chosen);
}

// Looks up the anchor, the container and the bone afresh and returns quietly if one is gone.
// Adding and deleting go through one undoable command; the geometry actions work on the mesh the
// anchor keeps for that bone.
void KZAttributeAnchorPage::modAnchorMenuDone(QAction *action)
{
    KZSolution *solution = KZSolution::instance();
    KZModAnchorNode *anchor = currentAnchor();
    KZBoneContainer *container = anchorPageContainer();
    if (!solution || !action || !anchor || !container)
        return;
    auto *bone = qobject_cast<KZBone *>(KZNodeRegistry::resolve(action->data().toULongLong()));
    if (!bone)
        return;
    const QString name = action->objectName();
    if (name == QLatin1String("Add") || name == QLatin1String("Delete")) {
        // One command serves both ways: the last argument is true to add the bone and false to
        // remove it.
        solution->pushCommand(new modAnchorAddBoneCommand(anchor, container, bone, name == QLatin1String("Add")));
        solution->updateViews(31);
        return;
    }
    KZMeshNode *mesh = anchor->anchorMesh(bone);
    if (!mesh)
        return;
    if (name == QLatin1String("CopyGeometry"))
        copyBox(mesh);
    else if (name == QLatin1String("PasteGeometry"))
        pasteBox(mesh, false);
    else if (name == QLatin1String("PasteReflect"))
        pasteBox(mesh, true);
}
