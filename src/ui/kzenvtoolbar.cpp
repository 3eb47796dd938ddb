/*
 * Keeps seven check buttons and the solution's selection modes in step. A click on a button writes
 * the state of all the buttons into the modes and refreshes the views, while setSelectionType goes
 * the other way for the selection shape, with signals blocked. Shortcuts of buttons that are out
 * of sight arrive through handleShortcut, which imitates a click and so ends in the same slot. The
 * modes are looked up afresh at each use, and without them the buttons merely keep their own
 * state.
 */
#include "ui/kzenvtoolbar.h"

#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "widgets/kzimageutility.h"
#include "widgets/kztoolcheckbutton.h"

#include <QButtonGroup>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QSignalBlocker>

namespace {

// Null while there is no solution, so each caller tests the result.
KZSelectionModes *selectionModes()
{
    KZSolution *solution = KZSolution::instance();
    return solution ? solution->editFilter() : nullptr;
}

} // namespace

KZEnvToolBar::KZEnvToolBar(QWidget *parent)
    : KZStyleMenuToolBar(QStringLiteral("envStyleMenu"), parent)
{
    setObjectName(QStringLiteral("KZEnvToolBar"));
    setFocusPolicy(Qt::ClickFocus);

    m_vertexButton = makeButton(QStringLiteral("envVertex"), tr("Vertex"), QStringLiteral(":/svg/Resources/reason.svg"));
    m_edgeButton = makeButton(QStringLiteral("envEdge"), tr("Edge"), QStringLiteral(":/svg/Resources/share22.svg"));
    m_faceButton = makeButton(QStringLiteral("envFace"), tr("Face"), QStringLiteral(":/svg/Resources/four45.svg"));
    m_symmetryButton =
        makeButton(QStringLiteral("envSymmetry"), tr("Symmetry"), QStringLiteral(":/svg/Resources/butterfly83.svg"));
    m_squareButton =
        makeButton(QStringLiteral("envSquare"), tr("Square Select"), QStringLiteral(":/svg/Resources/browser11.svg"));
    m_lassoButton =
        makeButton(QStringLiteral("envLasso"), tr("Lasso Select"), QStringLiteral(":/svg/Resources/lasso.svg"));
    m_brushButton =
        makeButton(QStringLiteral("envBrush"), tr("Brush Select"), QStringLiteral(":/svg/Resources/circular2.svg"));

    // Exactly one shape can be chosen at a time, so these three exclude one another; the element
    // and symmetry buttons stay outside the group and toggle freely.
    auto *shapes = new QButtonGroup(this);
    shapes->setExclusive(true);
    for (KZToolCheckButton *button : {m_squareButton, m_lassoButton, m_brushButton})
        shapes->addButton(button);

    addWidget(m_squareButton);
    addWidget(m_lassoButton);
    addWidget(m_brushButton);
    addSeparator();
    addWidget(m_symmetryButton);
    addSeparator();
    addWidget(m_vertexButton);
    addWidget(m_edgeButton);
    addWidget(m_faceButton);

    m_buttons = {m_vertexButton, m_edgeButton, m_faceButton, m_symmetryButton,
                 m_squareButton, m_lassoButton, m_brushButton};
    // Listens to clicked, which setChecked does not emit, so setting the initial states below does
    // not write back into the modes.
    for (KZToolCheckButton *button : qAsConst(m_buttons))
        connect(button, &QAbstractButton::clicked, this, &KZEnvToolBar::onEditFilterChanged);
    connect(this, &QToolBar::orientationChanged, this, &KZEnvToolBar::onOrientationChanged);
    connect(this, &QToolBar::toolButtonStyleChanged, this, &KZEnvToolBar::onToolButtonStyleChanged);

    if (const KZSelectionModes *modes = selectionModes()) {
        m_vertexButton->setChecked(modes->vertex);
        m_edgeButton->setChecked(modes->edge);
        m_faceButton->setChecked(modes->face);
        m_symmetryButton->setChecked(modes->symmetry);
        m_squareButton->setChecked(modes->shape == KZSelectionModes::SquareSelect);
        m_lassoButton->setChecked(modes->shape == KZSelectionModes::LassoSelect);
        m_brushButton->setChecked(modes->shape == KZSelectionModes::BrushSelect);
    } else {
        // Without modes to read, the bar starts with all three element kinds and the square shape
        // checked.
        for (KZToolCheckButton *button : {m_vertexButton, m_edgeButton, m_faceButton, m_squareButton})
            button->setChecked(true);
    }

    if (KZSettings *settings = KZSettings::instance()) {
        for (KZToolCheckButton *button : qAsConst(m_buttons))
            settings->shortcutButtons.append(button);
    }
    // Must come after the widgets are added, as it reaches only children that exist now. Clicking
    // a button then takes no keyboard focus, while the bar itself accepts it by click.
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setFocusPolicy(Qt::NoFocus);
}

KZEnvToolBar::~KZEnvToolBar() = default;

KZToolCheckButton *KZEnvToolBar::makeButton(const QString &name, const QString &text, const QString &icon)
{
    auto *button = new KZToolCheckButton(this);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(text);
    button->setCheckable(true);
    setGlowButtonIcon(button, icon, QGuiApplication::palette().color(QPalette::BrightText));
    return button;
}

// Writes the whole set rather than the sender's part, so it does not matter which button was
// clicked. If no shape button is checked, the stored shape stays as it was.
void KZEnvToolBar::onEditFilterChanged()
{
    KZSelectionModes *modes = selectionModes();
    if (!modes)
        return;
    modes->vertex = m_vertexButton->isChecked() ? 1 : 0;
    modes->edge = m_edgeButton->isChecked() ? 1 : 0;
    modes->face = m_faceButton->isChecked() ? 1 : 0;
    modes->symmetry = m_symmetryButton->isChecked() ? 1 : 0;
    if (m_squareButton->isChecked())
        modes->shape = KZSelectionModes::SquareSelect;
    else if (m_lassoButton->isChecked())
        modes->shape = KZSelectionModes::LassoSelect;
    else if (m_brushButton->isChecked())
        modes->shape = KZSelectionModes::BrushSelect;
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
}

void KZEnvToolBar::setSelectionType(int type)
{
    // All three are blocked because checking one makes the exclusive group uncheck another, which
    // would signal as well. The group still does its work while signals are blocked.
    const QSignalBlocker square(m_squareButton);
    const QSignalBlocker lasso(m_lassoButton);
    const QSignalBlocker brush(m_brushButton);
    if (type == KZSelectionModes::SquareSelect)
        m_squareButton->setChecked(true);
    else if (type == KZSelectionModes::BrushSelect)
        m_brushButton->setChecked(true);
    else if (type == KZSelectionModes::LassoSelect)
        m_lassoButton->setChecked(true);
    if (KZSelectionModes *modes = selectionModes())
        modes->shape = type;
}

bool KZEnvToolBar::handleShortcut(QKeyEvent *event)
{
    const int key = event->key();
    // A modifier pressed alone is no shortcut yet; the key that follows brings the modifier along
    // in its event.
    if (key == 0 || key == Qt::Key_unknown || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt
        || key == Qt::Key_Meta)
        return false;
    // Modifiers and key are joined into one code, the form a shortcut takes: Ctrl with the key 1
    // equals the sequence "Ctrl+1".
    const QKeySequence sequence(int(event->modifiers()) | key);
    for (KZToolCheckButton *button : qAsConst(m_buttons)) {
        // A shown button on a shown bar answers its own shortcut.
        if (isVisible() && !button->isHidden())
            continue;
        if (!button->shortcut().isEmpty() && button->shortcut() == sequence) {
            // For the shape button already checked this changes nothing, since an exclusive group
            // does not let its checked button be unchecked.
            button->setChecked(!button->isChecked());
            button->update();
            // Emitted by hand because setChecked does not send clicked. The argument is true even
            // after unchecking, which does no harm to onEditFilterChanged: it takes no argument
            // and reads the buttons. The loop goes on, so other hidden buttons with the same
            // shortcut act too.
            emit button->clicked(true);
        }
    }
    return false;
}

// In a vertical bar the buttons may grow wider than their hint but not taller. For a horizontal
// bar the minimum sizes are cleared instead, and updateGeometry makes the layout ask again.
void KZEnvToolBar::onOrientationChanged(Qt::Orientation orientation)
{
    for (KZToolCheckButton *button : qAsConst(m_buttons)) {
        if (orientation == Qt::Vertical) {
            button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
        } else {
            button->setMinimumWidth(0);
            button->setMinimumHeight(0);
        }
        button->updateGeometry();
    }
}

// Buttons put in with addWidget do not follow the tool bar's style by themselves, so it is handed
// on to each one.
void KZEnvToolBar::onToolButtonStyleChanged(Qt::ToolButtonStyle style)
{
    for (KZToolCheckButton *button : qAsConst(m_buttons))
        button->setToolButtonStyle(style);
}
