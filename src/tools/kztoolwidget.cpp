/*
 * Builds the dock that shows one option page per tool above an editor for the scene light, and
 * keeps the pages, the tools and the solution in step. addTool registers a tool, enables its page
 * and connects both directions: panel changes go out through toolOptionChanged, and values changed
 * in a view come back to slots here. setTool brings a page to the front, and choosing the current
 * tool again steps its sub-mode or toggles its handle. Tools are held by guarded pointers, so a
 * destroyed tool simply drops out.
 */
#include "tools/kztoolwidget.h"

#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztool3dpaint.h"
#include "tools/kztoolbevel.h"
#include "tools/kztoolanimation.h"
#include "tools/kztoolbone.h"
#include "tools/kztoolboneweight.h"
#include "tools/kztoolcutter.h"
#include "tools/kztoolextrude.h"
#include "tools/kztoolmagnet.h"
#include "tools/kztoolsrt.h"
#include "tools/kztooluniv.h"
#include "tools/kztooluv.h"
#include "tools/kztoolweight.h"
#include "widgets/kz3dvectorcontrol.h"
#include "widgets/kz3dvectorwidget.h"
#include "widgets/kzcoloredlabel.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzpushbutton.h"
#include "widgets/kzscrollarea.h"
#include "widgets/kzspinbox.h"

#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include <cmath>

namespace {

// Tool ids run below this.
constexpr int kToolIdCount = 22;

// The Handle check box of each page whose repeated choice toggles the handle.
const char *handleBoxOf(int toolId)
{
    // A null result tells cycleSubMode that the tool has no handle to toggle and that its sub-mode
    // should be stepped instead.
    switch (toolId) {
    case KZTool::IdUniversal: return "univ_check";
    case KZTool::IdMove: return "move_check";
    case KZTool::IdScale: return "scale_check";
    case KZTool::IdRotate: return "rotate_check";
    case KZTool::IdMagnet: return "magnet_check";
    case KZTool::IdAnimation: return "anim_check";
    case KZTool::IdNormal: return "normal_check";
    default: return nullptr;
    }
}

// Pages that take part: every tool of the bar has one except the erase tool, whose page stays
// disabled.
bool hasPage(int toolId)
{
    return toolId >= 1 && toolId <= 20 && toolId != KZTool::IdErase;
}

} // namespace

kztoolwidget::kztoolwidget(QWidget *parent)
    : KZDockWidget(parent)
{
    setObjectName(QStringLiteral("toolWidget"));
    setWindowTitle(tr("toolWidget"));
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));

    auto *scroll = new KZScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("toolWidgetContents"));
    m_layout = new QVBoxLayout(content);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setContentsMargins(2, 2, 2, 2);

    m_header0 = new KZColoredHeaderLabel(content);
    m_header0->setObjectName(QStringLiteral("headerTool0"));
    m_header0->setText(tr("Tool Types"));
    auto *toolName = new QLabel(tr("Tools"), content);
    toolName->setObjectName(QStringLiteral("toolname"));
    m_stack = new QStackedWidget(content);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    m_header1 = new KZColoredHeaderLabel(content);
    m_header1->setObjectName(QStringLiteral("headerTool1"));
    m_header1->setText(tr("Environment"));
    m_layout->addWidget(m_header0);
    m_layout->addWidget(toolName);
    m_layout->addWidget(m_stack);
    m_layout->addWidget(m_header1);
    scroll->setWidget(content);
    setWidget(scroll);

    // Has to come before the wiring and disabling loops below, which reach only the widgets that
    // exist by then.
    createPages();
    // Each shared control sets its state on the same control of every page.
    for (const QList<QAbstractButton *> *group : {&m_handleGroup, &m_worldGroup, &m_localGroup}) {
        // The link uses clicked, which a user's click emits and setChecked does not, so setting
        // the other boxes cannot set off a chain. Three boxes give nine connections, including
        // each box to itself, which changes nothing.
        for (QAbstractButton *member : *group) {
            for (QAbstractButton *other : *group)
                connect(member, &QAbstractButton::clicked, other, &QAbstractButton::setChecked);
        }
    }
    connectPages();
    connect(this, &kztoolwidget::subToolChanged, this, &kztoolwidget::redrawToolString);

    setPaintColorFrame(m_paintColor);

    // Pages take part once their tool is added.
    for (int i = 0; i < m_stack->count(); ++i)
        m_stack->widget(i)->setEnabled(false);

    // Covers the widgets made so far. The environment editor is created after this loop and so
    // keeps its own focus policy and tool tips.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children) {
        child->setFocusPolicy(Qt::ClickFocus);
        child->setToolTip(QString());
    }

    toolName->hide();
    m_header0->setFadeWidget(m_stack);
    m_environmentEditor = new KZ3DVectorWidget(content);
    m_environmentEditor->setObjectName(QStringLiteral("environmentEditor"));
    m_layout->insertWidget(m_layout->count(), m_environmentEditor);
    m_header1->setFadeWidget(m_environmentEditor);
    // The huge expanding spacer takes up the spare height, which keeps the headers and pages
    // together at the top of the scroll area.
    m_layout->addItem(new QSpacerItem(10000, 10000, QSizePolicy::Expanding, QSizePolicy::Expanding));

    if (const KZSettings *settings = KZSettings::instance()) {
        auto *length = named<KZSlider>(this, "normal_slider");
        // Without the blocker, showing the stored length would look like a change by the user and
        // run the slider's connected slots during construction.
        const QSignalBlocker blocker(length);
        length->setValue(static_cast<int>(settings->normalLength));
    }
}

kztoolwidget::~kztoolwidget() = default;

QWidget *kztoolwidget::child(const char *name) const
{
    return findChild<QWidget *>(QLatin1String(name));
}

QWidget *kztoolwidget::page(const QString &name) const
{
    for (int i = 0; i < m_stack->count(); ++i) {
        if (m_stack->widget(i)->objectName() == name)
            return m_stack->widget(i);
    }
    return nullptr;
}

KZTool *kztoolwidget::tool(int toolId) const
{
    // The range check protects the table from ids outside 0 to 21. The result is null for an id
    // with no registered tool and for a tool that has since been destroyed.
    return toolId >= 0 && toolId < kToolIdCount ? m_toolById[toolId].data() : nullptr;
}

QList<KZTool *> kztoolwidget::tools() const
{
    // Returns a filtered copy, so callers can loop over it without testing for destroyed tools.
    QList<KZTool *> live;
    for (const QPointer<KZTool> &tool : m_tools) {
        if (tool)
            live.append(tool);
    }
    return live;
}

// --- Tools -------------------------------------------------------------------------------------

void kztoolwidget::connectRadiusTool(KZTool *tool, int id)
{
    // The casts, not the id, decide which connections are made, so one routine serves tools of
    // several classes. A tool that matches none of them is left unconnected.
    if (auto *univ = qobject_cast<KZToolUniv *>(tool))
        connect(univ, &KZToolUniv::onRadiusChanged, this, &kztoolwidget::onRadiusChanged);
    if (auto *bone = qobject_cast<KZToolBone *>(tool)) {
        connect(bone, &KZToolBone::onRadiusChanged, this, &kztoolwidget::onRadiusChanged);
        connect(this, &kztoolwidget::toolOptionChanged, bone, &KZToolBone::applyOption);
    }
    if (id == KZTool::IdUV) {
        // The buttons are added in list order, the same order stepSubMode uses as the mode number,
        // so the two must stay aligned.
        for (QAbstractButton *button : m_subButtons.value(KZTool::IdUV))
            tool->addModeButton(button);
        if (auto *uv = qobject_cast<KZToolUV *>(tool)) {
            connect(uv, &KZToolUV::onRadiusChanged, this, &kztoolwidget::onRadiusChanged);
            connect(this, &kztoolwidget::toolOptionChanged, uv, &KZToolUV::applyOption);
        }
    }
    if (auto *weight = qobject_cast<KZToolWeight *>(tool)) {
        connect(weight, &KZToolWeight::onRadiusChanged, this, &kztoolwidget::onRadiusChanged);
        connect(weight, &KZToolWeight::onWeightValueChanged, this, &kztoolwidget::onWeightValueChanged);
        connect(this, &kztoolwidget::toolOptionChanged, weight, &KZToolWeight::applyOption);
    }
    if (auto *boneWeight = qobject_cast<KZToolBoneWeight *>(tool)) {
        connect(boneWeight, &KZToolBoneWeight::onRadiusChanged, this, &kztoolwidget::onRadiusChanged);
        connect(boneWeight, &KZToolBoneWeight::onBoneWeightValueChanged, this,
                &kztoolwidget::onBoneWeightSpinValueChanged);
        connect(this, &kztoolwidget::toolOptionChanged, boneWeight, &KZToolBoneWeight::applyOption);
    }
}

void kztoolwidget::connectPaintTool(KZTool *tool)
{
    for (QAbstractButton *button : m_subButtons.value(KZTool::Id3DPaint))
        tool->addModeButton(button);
    if (auto *paint = qobject_cast<KZTool3DPaint *>(tool)) {
        connect(this, &kztoolwidget::toolOptionChanged, paint, &KZTool3DPaint::applyOption);
        // The panel's colour was set before this tool was added, so it is handed over once here to
        // make the two agree from the start.
        paint->setColor(m_paintColor);
        // Its bar button is hidden (and so disabled): the tool is chosen through its key and the
        // views' icons, and its page works.
        if (QWidget *own = page(tool->objectName()))
            own->setEnabled(true);
    }
}

void kztoolwidget::addTool(KZTool *tool)
{
    if (!tool)
        return;
    // The tool joins this list even when it has no page, so shared settings such as world space
    // and radius still reach it. tool(id), however, finds only tools that pass the page check
    // below.
    m_tools.append(tool);
    const int id = tool->toolId();
    if (!hasPage(id))
        return;
    // Safe to index only after hasPage, which limits the id to 1 to 20. A second tool with the
    // same id replaces the first here, while both stay in m_tools.
    m_toolById[id] = tool;
    // The page takes part once its tool is on the bar (the erase tool's page stays disabled).
    if (QWidget *own = page(tool->objectName()))
        own->setEnabled(tool->isEnabled());
    switch (id) {
    case KZTool::IdUniversal:
    case KZTool::IdMove:
    case KZTool::IdRotate:
    case KZTool::IdScale:
    case KZTool::IdBone:
    case KZTool::IdUV:
    case KZTool::IdWeight:
    case KZTool::IdBoneWeight:
        connectRadiusTool(tool, id);
        break;
    case KZTool::IdAnimation:
        if (auto *animation = qobject_cast<KZToolAnimation *>(tool)) {
            connect(animation, &KZToolAnimation::onRadiusChanged, this, &kztoolwidget::onRadiusChanged);
            connect(this, &kztoolwidget::toolOptionChanged, animation, &KZToolAnimation::applyOption);
        }
        break;
    case KZTool::IdCutter:
        if (auto *cutter = qobject_cast<KZToolCutter *>(tool)) {
            connect(cutter, &KZToolCutter::onCutterValueChanged, this, &kztoolwidget::onCutterValueChanged);
            connect(this, &kztoolwidget::toolOptionChanged, cutter, &KZToolCutter::applyOption);
        }
        break;
    case KZTool::IdBevel:
        if (auto *bevel = qobject_cast<KZToolBevel *>(tool)) {
            connect(bevel, &KZToolBevel::onBevelValueChanged, this, &kztoolwidget::onBevelValueChanged);
            connect(this, &kztoolwidget::toolOptionChanged, bevel, &KZToolBevel::applyOption);
        }
        break;
    case KZTool::Id3DPaint:
        connectPaintTool(tool);
        break;
    case KZTool::IdExtrude:
        if (auto *extrude = qobject_cast<KZToolExtrude *>(tool))
            connect(extrude, &KZToolExtrude::onExtrudeValueChanged, this, &kztoolwidget::onExtrudeValueChanged);
        break;
    case KZTool::IdMagnet:
        // The spin box is looked up by name, so the pages must already have been created when the
        // magnet tool is added.
        if (auto *magnet = qobject_cast<KZToolMagnet *>(tool))
            magnet->setRadiusSpinBox(findChild<KZDoubleSpinBox *>(QStringLiteral("magnet_spin")));
        break;
    default:
        break;
    }
}

void kztoolwidget::setTool(KZTool *tool, const QString &pageName)
{
    // A null tool clears the current tool but leaves the last page and its caption on show.
    m_currentTool = tool;
    if (!tool)
        return;
    redrawToolString(tool);
    m_currentPage = pageName;
    for (int i = 0; i < m_stack->count(); ++i) {
        QWidget *each = m_stack->widget(i);
        if (each->objectName() == pageName) {
            // A stacked widget sizes itself for its largest page. Ignored takes the hidden pages
            // out of that calculation, so a short page is not stretched to the height of the
            // tallest one.
            each->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            m_stack->setCurrentWidget(each);
        } else {
            each->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        }
    }
    const KZSolution *solution = KZSolution::instance();
    const KZTool *current = solution ? solution->currentTool() : nullptr;
    // Compares with the solution's current tool, so this must run before the solution switches
    // over; otherwise even the first choice of a tool would step its mode. Nothing is stepped
    // while the tool is in the middle of an edit.
    if (current && !current->isEditing() && current->toolId() == tool->toolId())
        cycleSubMode(tool);
}

void kztoolwidget::cycleSubMode(KZTool *chosen)
{
    const int id = chosen->toolId();
    if (const char *handleName = handleBoxOf(id)) {
        // The chosen tool's own box decides the new state, and every handle box is then set to it,
        // so boxes that had drifted apart agree again.
        const bool show = !named<QAbstractButton>(this, handleName)->isChecked();
        for (QAbstractButton *member : qAsConst(m_handleGroup))
            member->setChecked(show);
        // Blocks the dock's own signals until the return. The slots below still run, but a
        // toolOptionChanged they emit reaches no tool.
        const QSignalBlocker blocker(this);
        onUnivOptionChanged();
        onMoveOptionChanged();
        onScaleOptionChanged();
        onRotateOptionChanged();
        onMagnetOptionChanged();
        onBoneOptionChanged();
        onAnimOptionChanged();
        onNormalOptionChanged();
        return;
    }
    // Each case wraps this by its tool's number of modes: the UV tool in Live (3) gets 4 % 4 = 0
    // and is back at Move. The divisors for the tools in registerSubToolShortcuts match the counts
    // listed there, so a new mode has to be added in both places.
    const int next = chosen->mode() + 1;
    switch (id) {
    case KZTool::IdCutter:
        setCutterMode(next % 3);
        break;
    case KZTool::IdSelect:
    case KZTool::Id3DPaint:
        stepSubMode(chosen, next % 6);
        break;
    case KZTool::IdUV:
        stepSubMode(chosen, next % 4);
        break;
    case KZTool::IdPatch:
    case KZTool::IdPen:
        stepSubMode(chosen, next % 5);
        break;
    case KZTool::IdBone:
        stepSubMode(chosen, next % 2);
        break;
    case KZTool::IdExtrude: {
        const int mode = next % 4;
        stepSubMode(chosen, mode);
        child("extrude_apply")->setEnabled(true);
        // This check box applies to modes 0 and 1 only; stepping from 1 to 2 disables it, and
        // wrapping from 3 to 0 enables it again.
        child("extrude_check0")->setEnabled(mode < 2);
        break;
    }
    case KZTool::IdBoneWeight:
        setBoneWeightMode(next % 5);
        break;
    default:
        break;
    }
}

void kztoolwidget::stepSubMode(KZTool *tool, int mode)
{
    const QList<QAbstractButton *> buttons = m_subButtons.value(tool->toolId());
    // setChecked does not emit clicked, so the tool is told its mode separately below. A mode
    // beyond the button list skips the button but is still passed to the tool.
    if (mode >= 0 && mode < buttons.size())
        buttons.at(mode)->setChecked(true);
    tool->setMode(mode);
    // redrawToolString is connected to this signal, so it must come after setMode or the caption
    // would show the previous mode.
    emit subToolChanged(tool);
}

int kztoolwidget::checkedIndex(const QList<QAbstractButton *> &buttons)
{
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i)->isChecked())
            return i;
    }
    // Zero also stands for an empty list or one with nothing checked, so callers cannot tell those
    // from a checked first button.
    return 0;
}

void kztoolwidget::redrawToolString(KZTool *tool)
{
    if (!tool)
        return;
    // With text UV, shortcut U and mode name Live, the header reads "UV (U)" and the caption in
    // the views "UV::Live". A tool without a mode name is captioned by its text alone.
    m_header0->setText(tool->text() + QStringLiteral(" (") + tool->shortcut().toString(QKeySequence::NativeText)
                       + QStringLiteral(")"));
    QString caption = tool->text();
    const QString mode = tool->modeName();
    if (!mode.isEmpty())
        caption += QStringLiteral("::") + mode;
    if (KZSolution *solution = KZSolution::instance())
        solution->showToolCaption(caption);
}

// --- Sub-mode shortcuts --------------------------------------------------------------------------

void kztoolwidget::registerSubToolShortcuts()
{
    // The button names are built from prefix and index, so "toolUV_sub" with count 4 gives
    // toolUV_sub0 to toolUV_sub3. Renaming a button in the pages means changing its prefix here.
    const struct { int id; const char *prefix; int count; } lists[] = {
        {KZTool::IdSelect, "toolSelect_sub", 6}, {KZTool::IdPen, "toolPen_sub", 5},       {KZTool::IdUV, "toolUV_sub", 4},
        {KZTool::IdPatch, "toolPatch_sub", 5},   {KZTool::IdExtrude, "toolExtrude_sub", 4}, {KZTool::IdBone, "toolBone_sub", 2},
        {KZTool::IdBoneWeight, "boneweight_sub", 5}, {KZTool::Id3DPaint, "paint_sub", 6}};
    KZSettings *settings = KZSettings::instance();
    for (const auto &list : lists) {
        // Tools must be added before this runs. A tool not yet registered gives a null owner, and
        // its shortcut items then keep no tool to activate.
        KZTool *owner = tool(list.id);
        for (int i = 0; i < list.count; ++i) {
            auto *button = named<QAbstractButton>(this, (QByteArray(list.prefix) + QByteArray::number(i)).constData());
            const KZShortcutItem item(button, owner);
            m_shortcutItems.append(item);
            // The same item goes into the settings' list too. Nothing here checks for duplicates,
            // so a second call would add every item again.
            if (settings)
                settings->panelShortcutItems.append(item);
            if (list.id == KZTool::IdSelect && owner)
                owner->addModeName(button->text());
        }
    }
}

bool kztoolwidget::handleShortcut(QKeyEvent *event)
{
    if (!event || event->key() == 0)
        return false;
    // Key and modifiers are joined into one code, the form in which a single-chord shortcut
    // compares equal.
    const QKeySequence sequence(event->key() | int(event->modifiers()));
    if (sequence.isEmpty())
        return false;
    for (const KZShortcutItem &item : qAsConst(m_shortcutItems)) {
        // A shown button's own shortcut is the button's to handle.
        if (!item.button || item.button->isVisible() || item.button->shortcut() != sequence)
            continue;
        // The tool's press handler is called directly with a null event, so it must cope without
        // event data. The first matching item ends the search.
        if (auto *owner = qobject_cast<KZTool *>(item.tool.data()))
            owner->mousePressEvent(nullptr);
        item.button->clearFocus();
        return true;
    }
    return false;
}

// --- Headers and environment -------------------------------------------------------------------

bool kztoolwidget::headerExpanded(int index) const
{
    if (index == 0)
        return m_header0->isOpen();
    if (index == 1)
        return m_header1->isOpen();
    // Only 0 (tool pages) and 1 (environment) are known; any other index reads as closed here and
    // is ignored by setHeaderExpanded.
    return false;
}

void kztoolwidget::setHeaderExpanded(int index, bool on)
{
    if (index == 0)
        m_header0->setOpen(on);
    else if (index == 1)
        m_header1->setOpen(on);
}

QColor kztoolwidget::lightColor() const
{
    return m_environmentEditor->color();
}

zvm::Vector3 kztoolwidget::lightDirection() const
{
    return m_environmentEditor->vector();
}

void kztoolwidget::setLightColor(const QColor &color)
{
    m_environmentEditor->setColor(color);
}

void kztoolwidget::setLightDirection(float x, float y, float z)
{
    // Takes angles, with yaw in x and pitch in y, whereas lightDirection() returns a direction
    // vector. Passing the result of one to the other does not restore the light.
    m_environmentEditor->setAngles(zvm::Vector3(x, y, z));
}

void kztoolwidget::setOutlineSize(int value)
{
    m_environmentEditor->setOutline(value);
}

void kztoolwidget::resetEnvironment()
{
    m_environmentEditor->reset();
}

void kztoolwidget::applyEnvironment()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    const KZ3DVectorControl *ball = m_environmentEditor->ball();
    // The ball has only yaw and pitch, so the third angle is fixed at zero.
    const float angles[3] = {ball->yaw(), ball->pitch(), 0.0f};
    solution->setLightRotation(angles);
    solution->setLightColor(ball->color());
    // Setting the outline writes a log line: only a change is passed on.
    const int outline = named<QSlider>(m_environmentEditor, "outline_slider")->value();
    if (outline != solution->outlineSize())
        solution->setOutlineSize(outline);
}

void kztoolwidget::showSolutionLight()
{
    const KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    // This is the reverse of applyEnvironment. Each control is written only when it differs from
    // the solution, so a repeated call with nothing changed leaves the editor alone.
    if (m_environmentEditor->color() != solution->lightColor())
        m_environmentEditor->setColor(solution->lightColor());
    auto *outline = named<QSlider>(m_environmentEditor, "outline_slider");
    if (outline->value() != solution->outlineSize())
        m_environmentEditor->setOutline(solution->outlineSize());
    // The ball's direction points at the viewer, the light's away from it.
    const zvm::Vector3 light = solution->lightDirection();
    float yaw = 0.0f;
    float pitch = 0.0f;
    // When no angles can be derived from the light, the ball keeps its present direction; colour
    // and outline have already been updated by then.
    if (!KZSolution::lightAnglesOf(light, &yaw, &pitch))
        return;
    const zvm::Vector3 unit = light * (1.0f / light.length());
    const zvm::Vector3 shown = m_environmentEditor->vector();
    // Flips z before comparing: a light of (0, 0, -2) has the unit vector (0, 0, -1) and matches a
    // ball showing (0, 0, 1). The tolerance keeps rounding in the angle conversion from counting
    // as a change.
    if ((shown - zvm::Vector3(unit.x, unit.y, -unit.z)).length() > 1e-4f)
        m_environmentEditor->setAngles(zvm::Vector3(yaw, pitch, 0.0f));
}

// --- Shared options ------------------------------------------------------------------------------

void kztoolwidget::sendToTool(int toolId, const QString &option, const QVariant &value)
{
    // The signal goes to all connected tools at once, and toolId lets each receiver pick out its
    // own options, as the weight tool does in applyOption.
    emit toolOptionChanged(toolId, option, value);
}

void kztoolwidget::repaint31()
{
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

void kztoolwidget::applyWorld(bool world)
{
    // Runs over all live tools and not just the current one, so a tool chosen later already has
    // the same setting.
    for (KZTool *each : tools())
        each->setWorldSpace(world);
}

void kztoolwidget::applyHandle(bool show)
{
    for (KZTool *each : tools())
        each->setShowRotateCircle(show);
}

// The tool that reported the radius is among those set here. A setRadius that emitted
// onRadiusChanged would therefore come straight back into this slot, so it has to stay silent.
void kztoolwidget::onRadiusChanged(float radius)
{
    // The brushes' radius is in pixels; the magnet's is a world distance of its own.
    for (KZTool *each : tools()) {
        if (each->toolId() != KZTool::IdMagnet)
            each->setRadius(radius);
    }
}
