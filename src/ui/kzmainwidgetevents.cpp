// The main window's application-level events: dropped files and material tiles, the routing of
// shortcut keys, the highlight of the dock that holds the focus, and the camera turn of the view
// gizmo.

#include "ui/kzmainwidget.h"

#include "io/kzimportvpd.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "scene/kzcameranode.h"
#include "scene/kzcameratween.h"
#include "scene/kzimageload.h"
#include "scene/kzmemoryguard.h"
#include "scene/kznodemimedata.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolwidget.h"
#include "ui/kzenvtoolbar.h"
#include "ui/kztexturewidget.h"
#include "undo/kzmeshedit.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdockwidget.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUrl>
#include <QtDebug>

namespace {

// The live material of the project that a node payload names, or null: no payload, a node of
// another process, a stale or deleted node, or one that is not a material of this project.
KZNode *droppedMaterial(const QMimeData *data)
{
    KZNode *node = nodeFromMimeData(data);
    const KZProject *project = KZProject::instance();
    if (!node || !project || !isShader(node->nodeType()))
        return nullptr;
    const int index = project->shaderIndex(node);
    return index >= 0 && index < project->shaderCount() ? node : nullptr;
}

bool isTextField(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QTextEdit *>(widget)
           || qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

// A key held with Ctrl, Alt or Meta: a command rather than text.
bool hasCommandModifier(const QKeyEvent *key)
{
    return key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

// --- Drag and drop -------------------------------------------------------------------------------

void kzmainwidget::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls() || droppedMaterial(data))
        event->acceptProposedAction();
    event->accept();
}

void kzmainwidget::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasUrls()) {
        // Of several files only the first counts.
        const QList<QUrl> urls = data->urls();
        if (!urls.isEmpty() && urls.first().isLocalFile())
            dropFile(urls.first().toLocalFile());
        event->acceptProposedAction();
    } else if (KZNode *material = droppedMaterial(data)) {
        dropMaterial(material, event->pos());
    }
    event->accept();
}

void kzmainwidget::dropFile(const QString &path)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // The suffix is compared as written: "x.VPD" is no pose file.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("kzm")) {
        qDebug("%s", qUtf8Printable(path));
        if (askToSaveChanges() == SavePrompt::Proceed)
            solution->open(path);
    } else if (suffix == QLatin1String("vpd")) {
        KZImportVPD reader;
        bool imported = false;
        kzRunGuardingMemory(solution, tr("Not enough memory to import %1.").arg(QDir::toNativeSeparators(path)),
                            [&] { imported = reader.importFile(path); });
        if (imported)
            solution->updateViews(31);
    } else if (kzimage::canReadFile(path)) {
        addTextureFromFile(path);
    }
}

void kzmainwidget::addTextureFromFile(const QString &path)
{
    // One undoable step; the texture panel makes the tile.
    KZSolution *solution = KZSolution::instance();
    KZUndoMacro macro(solution, tr("Add Node"));
    m_textureWidget->addTexture(path);
}

void kzmainwidget::dropMaterial(KZNode *material, const QPoint &windowPos)
{
    QWidget *widget = childAt(windowPos);
    KZOpenGLWidget *view = nullptr;
    for (; widget && !view; widget = widget->parentWidget())
        view = qobject_cast<KZOpenGLWidget *>(widget);
    if (!view || !view->camera())
        return;
    const QPoint position = view->mapFrom(this, windowPos);
    assignShaderToPickedFace(view->camera(), material, position.x(), position.y());
}

// --- Key routing and dock focus ------------------------------------------------------------------

bool kzmainwidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (static_cast<QFocusEvent *>(event)->reason() == Qt::MouseFocusReason)
            onDockFocusChanged();
        return false;
    case QEvent::ShortcutOverride: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == 0 && key->modifiers() == Qt::NoModifier)
            return false;
        if (watched == m_schematicWidget) {
            QCoreApplication::sendEvent(this, event);
            return true;
        }
        const KZSettings *settings = KZSettings::instance();
        if (settings && settings->isPreferencesVisible())
            return false;
        // A text field keeps the keys it types and moves with (characters, arrows, Enter, Delete,
        // function keys), and the field claims its own editing keys (copy, paste, undo, select
        // all) itself; any other key with Ctrl, Alt or Meta reaches the window's shortcuts, so
        // that Save or New work whichever child has the focus. The event climbs the focus
        // widget's parents, each step resetting its acceptance, so every step accepts.
        if (isTextField(QApplication::focusWidget()) && !hasCommandModifier(key))
            event->accept();
        return false;
    }
    case QEvent::KeyPress:
        if (m_toolBar) {
            // Once per key press: the event reaches the filter again for each parent it climbs to.
            QWidget *focus = QApplication::focusWidget();
            const bool target = focus ? watched == focus : watched == this;
            if (target && !isTextField(focus)) {
                auto *key = static_cast<QKeyEvent *>(event);
                // A sub-mode button of a page not shown chooses its tool.
                if (m_toolWidget && m_toolWidget->handleShortcut(key))
                    return true;
                if (m_envToolBar)
                    m_envToolBar->handleShortcut(key);
            }
        }
        break;
    case QEvent::ActivationChange:
        return false;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void kzmainwidget::onDockFocusChanged()
{
    const QWidget *focus = QApplication::focusWidget();
    for (KZDockWidget *dock : qAsConst(m_docks)) {
        const bool active = focus && dock->ownsWidget(focus);
        if (auto *titleBar = qobject_cast<KZDockWidgetTitleBar *>(dock->titleBarWidget()))
            titleBar->setActive(active);
        dock->updateFocusPolicies(active);
    }
}

// --- Camera turn ---------------------------------------------------------------------------------

void kzmainwidget::onCameraBoxClicked(int part)
{
    // The faces of the view gizmo turn the perspective camera to look along their axis; the
    // middle click (1024) centres the active view.
    if (part == 1024) {
        centerActiveView();
        return;
    }
    static const float rotations[6][3] = {{0, 0, 0},   {0, 180, 0},  {0, 90, 0},
                                          {0, -90, 0}, {-90, 0, 0}, {90, 0, 0}};
    KZCameraNode *camera = m_project ? m_project->findCamera(KZCameraNode::Perspective) : nullptr;
    if (!camera || part < 1 || part > 6)
        return;
    const float *r = rotations[part - 1];
    animateCamera(camera, r[0], r[1], r[2]);
}

void kzmainwidget::animateCamera(KZCameraNode *camera, float x, float y, float z)
{
    if (!camera)
        return;
    KZSolution *solution = KZSolution::instance();
    const KZSettings *settings = KZSettings::instance();
    const zvm::Vector3 target(x, y, z);

    if (settings && settings->autoOrtho) {
        camera->setRotation(target);
        if (!camera->isOrtho())
            camera->setOrtho(true);
        camera->updateOrbit();
        camera->finishChange();
        if (solution)
            solution->updateViews(31);
        return;
    }

    const zvm::Vector3 orbitTarget = camera->target();
    const KZCameraTween tween(camera->rotation(), target);
    const int duration = settings && !settings->animateCamera ? -1 : tween.duration();
    if (duration > 0) {
        // Played on the spot, repainting the active view at each step (at most 500 ms).
        const QEasingCurve easing(QEasingCurve::OutExpo);
        KZOpenGLWidget *view = m_viewBox ? m_viewBox->container()->activeView() : nullptr;
        QElapsedTimer clock;
        clock.start();
        qint64 elapsed = 0;
        double progress = 0.0;
        while (elapsed <= duration && progress <= 1.0) {
            camera->setRotation(tween.rotationAt(float(progress)));
            camera->updateOrbit();
            if (view)
                view->repaint();
            elapsed = clock.elapsed();
            progress = easing.valueForProgress(double(elapsed) / duration);
        }
    }
    camera->setRotation(target);
    camera->updateOrbit();
    camera->setTarget(orbitTarget);
    camera->finishChange();
    if (solution)
        solution->updateViews(31);
}
