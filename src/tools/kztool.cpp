/*
 * Gives the modelling tools their common base: each is a checkable button and also a receiver of
 * view input. The view, navigation and notification hooks do nothing or return false here, so a
 * tool overrides just those it needs. setupFromEntry finds the row for the tool id and passes it
 * to setupButton, which sets text, icon, shortcut and mask; the id must therefore be set first. A
 * press toggles the button and emits toolClicked, leaving the actual switch of tools to the
 * receiver. Hovering animates the background colour, and each new colour rebuilds the style sheet.
 */
#include "tools/kztool.h"

#include "app/kzutility.h"
#include "mesh/kzmeshnode.h"
#include "modifiers/kzmodifiernode.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "widgets/kzripple.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPropertyAnimation>

#include <cmath>

KZTool::KZTool(QWidget *parent)
    : QToolButton(parent)
{
    setCheckable(true);
    // Differs from an ordinary window colour, so the early return in setBackgroundColor does not
    // skip the first build.
    m_backgroundColor = Qt::transparent;
    // Built once here, so the style sheet exists before the first hover.
    setBackgroundColor(palette().color(QPalette::Window));
    // The property is found by name at run time: renaming it would stop the fade without a compile
    // error. The tool is the parent and so owns the animation.
    m_hoverAnimation = new QPropertyAnimation(this, "BackgroundColor", this);
    m_hoverAnimation->setDuration(500);
    m_hoverAnimation->setEasingCurve(QEasingCurve::OutQuad);
    m_ripple = createRippleAnimation(this);
}

KZTool::~KZTool() = default;

int KZTool::currentToolId()
{
    const KZSolution *solution = KZSolution::instance();
    const KZTool *tool = solution ? solution->currentTool() : nullptr;
    // 0 means no solution or no current tool; the ids in the table start at 1.
    return tool ? tool->toolId() : 0;
}

// --- Life cycle and notifications ---------------------------------------------------------------

void KZTool::setup() {}

void KZTool::createGizmos() {}

void KZTool::deleteGizmos() {}

void KZTool::activate() {}

void KZTool::deactivate() {}

void KZTool::updateHandle() {}

void KZTool::onCurrentNodeChanged(KZNode *) {}

void KZTool::onCurrentTextureChanged() {}

void KZTool::onUndoIndexChanged(int) {}

void KZTool::updateOverlay(KZOpenGLWidget *) {}

// --- View input ---------------------------------------------------------------------------------

bool KZTool::viewEnterEvent(QEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewLeaveEvent(QEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewKeyPressEvent(QKeyEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewKeyReleaseEvent(QKeyEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewMousePressEvent(KZMouseEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewMouseMoveEvent(KZMouseEvent *, KZOpenGLWidget *)
{
    return false;
}

bool KZTool::viewMouseReleaseEvent(KZMouseEvent *, KZOpenGLWidget *)
{
    return false;
}

// --- Options ------------------------------------------------------------------------------------

float KZTool::radius() const
{
    return 0.0f;
}

void KZTool::setRadius(float) {}

bool KZTool::navigationPressEvent(Qt::MouseButton, const QPoint &, int, int, QString *)
{
    return false;
}

bool KZTool::navigationMoveEvent(Qt::MouseButton, const QPoint &, int, int, QString *)
{
    return false;
}

bool KZTool::navigationReleaseEvent(Qt::MouseButton, const QPoint &, int, int, QString *)
{
    return false;
}

void KZTool::setMode(int mode)
{
    // Any value is stored and the signal goes out even when the mode stays the same. modeName
    // answers with an empty string for a mode that has no name.
    m_mode = mode;
    emit modeChanged(mode);
}

int KZTool::mode() const
{
    return m_mode;
}

QString KZTool::modeName() const
{
    return m_mode >= 0 && m_mode < m_modeNames.size() ? m_modeNames.at(m_mode) : QString();
}

void KZTool::addModeName(const QString &name)
{
    m_modeNames.append(name);
}

void KZTool::setWorldSpace(bool) {}

void KZTool::setShowRotateCircle(bool) {}

// --- Overlay meshes -----------------------------------------------------------------------------

int KZTool::gizmoCount() const
{
    return m_gizmos.size();
}

KZMeshNode *KZTool::gizmo(int index) const
{
    // The index must lie between 0 and gizmoCount() - 1, since at() does not handle a bad one. The
    // same holds for guide, screenOverlay and pointGizmo.
    return m_gizmos.at(index);
}

int KZTool::addGizmo(KZMeshNode *mesh)
{
    m_gizmos.append(mesh);
    // Returns the new count, not the index: the first mesh gives 1 but sits at index 0. The other
    // three lists of meshes do the same.
    return m_gizmos.size();
}

int KZTool::guideCount() const
{
    return m_guides.size();
}

KZMeshNode *KZTool::guide(int index) const
{
    return m_guides.at(index);
}

int KZTool::addGuide(KZMeshNode *mesh)
{
    m_guides.append(mesh);
    return m_guides.size();
}

int KZTool::screenOverlayCount() const
{
    return m_screenOverlays.size();
}

KZMeshNode *KZTool::screenOverlay(int index) const
{
    return m_screenOverlays.at(index);
}

int KZTool::addScreenOverlay(KZMeshNode *mesh)
{
    m_screenOverlays.append(mesh);
    return m_screenOverlays.size();
}

int KZTool::pointGizmoCount() const
{
    return m_pointGizmos.size();
}

KZMeshNode *KZTool::pointGizmo(int index) const
{
    return m_pointGizmos.at(index);
}

int KZTool::addPointGizmo(KZMeshNode *mesh)
{
    m_pointGizmos.append(mesh);
    return m_pointGizmos.size();
}

// --- State --------------------------------------------------------------------------------------

quint8 KZTool::stateFlag() const
{
    return m_stateFlag;
}

bool KZTool::isEditing() const
{
    return m_editing;
}

bool KZTool::isHandleDragging() const
{
    return m_handleDragging;
}

int KZTool::displayOption() const
{
    return m_displayOption;
}

void KZTool::setDisplayOption(int option)
{
    m_displayOption = option;
}

QImage KZTool::iconImage() const
{
    return m_iconImage;
}

void KZTool::setMask(int mask)
{
    m_mask = mask;
}

int KZTool::mask() const
{
    return m_mask;
}

void KZTool::addModeButton(QAbstractButton *button)
{
    m_modeButtons.append(button);
}

int KZTool::modeButtonCount() const
{
    return m_modeButtons.size();
}

QAbstractButton *KZTool::modeButton(int index) const
{
    // Unlike the mesh lists, a bad index is allowed here and gives null.
    return index >= 0 && index < m_modeButtons.size() ? m_modeButtons.at(index).data() : nullptr;
}

void KZTool::setEditing(bool editing)
{
    // A blocked action emits no triggered(), so its menu entry and shortcut have no effect during
    // editing. blockSignals sets a plain flag and does not count, so overlapping blocks would end
    // with the first release.
    if (m_editing != editing) {
        if (KZSettings *settings = KZSettings::instance()) {
            for (const QPointer<QAction> &action : qAsConst(settings->commandActions)) {
                // The guarded pointer turns null when its action is destroyed.
                if (action)
                    action->blockSignals(editing);
            }
        }
    }
    m_editing = editing;
    // Emitted on every call, also when the state has not changed.
    emit enterEditing(editing);
}

void KZTool::setHandleDragging(bool dragging)
{
    m_handleDragging = dragging;
}

// --- Button look --------------------------------------------------------------------------------

void KZTool::setBackgroundColor(const QColor &color)
{
    // Setting a style sheet makes Qt restyle the button, so animation steps that repeat the colour
    // are skipped.
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    // Scales of about 1.0 and below keep the narrow padding; larger ones pad evenly.
    const bool unscaled = dpiScaled(72) < 73;
    const int top = unscaled ? dpiScaled(3) : dpiScaled(4);
    const int right = unscaled ? dpiScaled(2) : dpiScaled(4);
    const int bottom = unscaled ? dpiScaled(2) : dpiScaled(4);
    const int left = unscaled ? dpiScaled(3) : dpiScaled(4);
    // The padding order is top, right, bottom, left. name() gives #rrggbb without alpha, so a
    // translucent colour shows as opaque. The second rule is more specific and wins for a checked
    // button that is not hovered, whatever the animated colour is.
    setStyleSheet(QStringLiteral("KZTool {padding: %1px %2px %3px %4px;border-style: solid ;"
                                 "border-width: %5px; background-color: %6; }")
                      .arg(top)
                      .arg(right)
                      .arg(bottom)
                      .arg(left)
                      .arg(dpiScaled(1))
                      .arg(color.name())
                  + QStringLiteral("KZTool:checked:!hover  { background-color: %1; }")
                        .arg(palette().color(QPalette::Button).name()));
}

// The weight is the percentage of a, and the alpha is a's alone. Channels 200 and 100 at weight 70
// give 140 + 30 = 170. Each product is truncated by itself, so 255 mixed with 255 at 70 gives 178
// + 76 = 254.
QColor KZTool::blendColors(const QColor &a, const QColor &b, int weight)
{
    const auto mix = [weight](int x, int y) { return x * weight / 100 + y * (100 - weight) / 100; };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  a.alpha());
}

namespace {

// The image's shape (its alpha channel) filled with one colour.
QPixmap tintedPixmap(const QImage &image, const QColor &color)
{
    // The conversion makes a separate copy and guarantees an alpha channel, which SourceIn needs:
    // it scales the fill by the alpha already there, so clear pixels stay clear. An image without
    // transparency becomes a solid rectangle.
    QImage copy = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&copy);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(copy.rect(), color);
    // Painting has to be finished before the image is turned into a pixmap.
    painter.end();
    return QPixmap::fromImage(copy);
}

} // namespace

void KZTool::setToolIcon(const QString &path)
{
    const QImage image(path);
    const QPalette pal = palette();
    const QColor text = pal.color(QPalette::Text);
    const QColor window = pal.color(QPalette::Window);
    // The colours are baked in from the palette of this moment; a later palette change shows only
    // after another call.
    const QPixmap normal = tintedPixmap(image, blendColors(text, window, 70));
    const QPixmap checked = tintedPixmap(image, pal.color(QPalette::BrightText));
    const QPixmap disabled = tintedPixmap(image, blendColors(text, window, 20));
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    icon.addPixmap(normal, QIcon::Active, QIcon::Off);
    // There is no Normal/On pixmap, so for a checked button without hover QIcon falls back to this
    // one.
    icon.addPixmap(checked, QIcon::Active, QIcon::On);
    icon.addPixmap(disabled, QIcon::Disabled, QIcon::Off);
    setIcon(icon);
    // iconImage() therefore returns the faint version, with 20 percent text colour.
    m_iconImage = disabled.toImage();
}

void KZTool::setupButton(const QString &text, const QString &name, const QString &iconFile,
                         const QKeySequence &key, int mask)
{
    // The text is the English source string and serves as the lookup key in the KZTool context;
    // without a translation it comes back unchanged.
    const QString shown = QCoreApplication::translate("KZTool", text.toUtf8().constData());
    setText(shown);
    setToolTip(shown);
    setObjectName(QStringLiteral("tool") + name);
    setToolIcon(QStringLiteral(":/svg/Resources/") + iconFile);
    // Has to follow setText, which replaces or clears the button's shortcut according to the text.
    setShortcut(key);
    setMask(mask);
}

namespace {

// Rows are found by id, not by position, and the first match wins, so ids must be unique. The
// first string is the key for translation and the second completes the object name, so they change
// independently. The shortcuts all differ; two visible buttons sharing one would make it
// ambiguous, and Qt would click neither.
const KZTool::Entry kEntries[] = {
    {1, QT_TRANSLATE_NOOP("KZTool", "Move"), "Move", "fourarrows3.svg", Qt::Key_M, 1023},
    {2, QT_TRANSLATE_NOOP("KZTool", "Rotate"), "Rotate", "circle100.svg", Qt::Key_C, 1023},
    {3, QT_TRANSLATE_NOOP("KZTool", "Scale"), "Scale", "increase.svg", Qt::Key_Q, 1023},
    {4, QT_TRANSLATE_NOOP("KZTool", "Select"), "Select", "squares100.svg", Qt::Key_S, 8},
    {5, QT_TRANSLATE_NOOP("KZTool", "Erase"), "Erase", "eraser9.svg", Qt::Key_D, 8},
    {6, QT_TRANSLATE_NOOP("KZTool", "Universal"), "Universal", "earth.svg", Qt::Key_V, 1023},
    {7, QT_TRANSLATE_NOOP("KZTool", "Cutter"), "Cutter", "cutter.svg", Qt::Key_K, 8},
    {8, QT_TRANSLATE_NOOP("KZTool", "SRT"), "SRT", "cube3.svg", Qt::Key_R, 1023},
    {9, QT_TRANSLATE_NOOP("KZTool", "Patch"), "Patch", "band-aid.svg", Qt::Key_P, 8},
    {10, QT_TRANSLATE_NOOP("KZTool", "UV"), "UV", "uvw.svg", Qt::Key_U, 1023},
    {11, QT_TRANSLATE_NOOP("KZTool", "Magnet"), "Magnet", "magnet6.svg", Qt::Key_G, 8},
    {12, QT_TRANSLATE_NOOP("KZTool", "Weight"), "Weight", "weight24.svg", Qt::Key_W, 8},
    {13, QT_TRANSLATE_NOOP("KZTool", "Pen"), "Pen", "edit45.svg", Qt::Key_F, 8},
    {14, QT_TRANSLATE_NOOP("KZTool", "Extrude"), "Extrude", "cube5.svg", Qt::Key_E, 8},
    {15, QT_TRANSLATE_NOOP("KZTool", "Bevel"), "Bevel", "shapes.svg", Qt::Key_L, 8},
    {16, QT_TRANSLATE_NOOP("KZTool", "Bone"), "Bone", "bone.svg", Qt::Key_B, 8},
    {17, QT_TRANSLATE_NOOP("KZTool", "BoneWeight"), "BoneWeight", "weight.svg", Qt::Key_H, 8},
    {18, QT_TRANSLATE_NOOP("KZTool", "Animation"), "Animation", "film.svg", Qt::Key_A, 8},
    {19, QT_TRANSLATE_NOOP("KZTool", "Normal"), "Normal", "normal.svg", Qt::Key_O, 8},
    {20, QT_TRANSLATE_NOOP("KZTool", "3DPaint"), "3DPaint", "palette.svg", Qt::Key_I, 8},
    {21, QT_TRANSLATE_NOOP("KZTool", "Sculpt"), "Sculpt", "splash.svg", Qt::Key_Y, 8},
};

} // namespace

const KZTool::Entry *KZTool::entry(int toolId)
{
    for (const Entry &e : kEntries) {
        // The pointer leads into the static table, so it stays valid and must not be deleted.
        if (e.id == toolId)
            return &e;
    }
    return nullptr;
}

void KZTool::setupFromEntry()
{
    // An id without a row leaves the button as it was, with no text or icon set.
    if (const Entry *e = entry(m_toolId)) {
        setupButton(QString::fromLatin1(e->text), QString::fromLatin1(e->name),
                    QString::fromLatin1(e->iconFile), QKeySequence(e->key), e->mask);
    }
}

void KZTool::makeMeshNodeCurrent(KZMeshNode *mesh)
{
    if (!mesh)
        return;
    // A mesh without an owner is chosen itself. One made by a primitive gives way to that
    // primitive, and one made by a modifier to the modifier's source mesh. The node is cleared
    // first, so any other producer leaves the current node alone.
    KZNode *node = mesh;
    if (KZNode *producer = mesh->owner()) {
        node = nullptr;
        if (isPrimitive(producer->nodeType())) {
            node = producer;
        } else if (isModifier(producer->nodeType())) {
            if (auto *modifier = qobject_cast<KZModifierNode *>(producer))
                node = modifier->sourceMesh();
        }
    }
    const KZSolution *solution = KZSolution::instance();
    KZSolutionHost *host = solution ? solution->host() : nullptr;
    // Nothing happens when the modifier has no source mesh or when there is no solution or host to
    // tell.
    if (node && host)
        host->onNodeChanged(node, 0);
}

float KZTool::snapAngle15(float angle)
{
    // Works in whole degrees and cuts towards zero instead of rounding to the nearest step: 0.7
    // rad is 40 degrees, which becomes 30, or about 0.524 rad. Likewise -40 becomes -30, and
    // anything under 15 degrees either way becomes 0.
    int degrees = int(angle * 57.29578f);
    degrees = (degrees / 15) * 15;
    return float(degrees) * (1.0f / 180.0f) * float(M_PI);
}

float KZTool::operationMargin()
{
    const KZSettings *settings = KZSettings::instance();
    // 3.0 stands in while no settings object exists.
    return settings ? settings->operationMargin : 3.0f;
}

void KZTool::glideBackground(const QColor &color)
{
    // Starting from the colour now shown lets a quick enter and leave turn round in mid-fade
    // without a jump. The way back still takes the full duration, however short the distance.
    if (m_hoverAnimation->state() == QAbstractAnimation::Running)
        m_hoverAnimation->stop();
    m_hoverAnimation->setStartValue(m_backgroundColor);
    m_hoverAnimation->setEndValue(color);
    m_hoverAnimation->start();
}

void KZTool::enterEvent(QEvent *event)
{
    QToolButton::enterEvent(event);
    // 120 means 20 percent brighter than the button colour.
    glideBackground(palette().color(QPalette::Button).lighter(120));
}

void KZTool::leaveEvent(QEvent *event)
{
    QToolButton::leaveEvent(event);
    glideBackground(palette().color(QPalette::Window));
}

void KZTool::paintEvent(QPaintEvent *event)
{
    // The button is painted first, so that the ripple lies over it.
    QToolButton::paintEvent(event);
    paintRipple(m_ripple, this, m_pressPosition);
}

void KZTool::onRipValueChanged(const QVariant &)
{
    // Only schedules a repaint; paintEvent then draws the ripple in its current state.
    update();
}

void KZTool::mousePressEvent(QMouseEvent *event)
{
    // A null event still toggles and reports the tool, but has no position from which a ripple
    // could start.
    if (event) {
        m_pressPosition = event->pos();
        startRippleAnimation(m_ripple);
    }
    // The base handler is not called, so a mouse press takes effect at once and leads to no
    // pressed() or clicked() signal. Pressing a checked button unchecks it; the receiver of
    // toolClicked sees the state after the toggle.
    setChecked(!isChecked());
    emit toolClicked(this);
}
