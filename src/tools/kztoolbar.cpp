#include "tools/kztoolbar.h"

#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolwidget.h"
#include "widgets/kzstylemenutoolbar.h"

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QShortcut>

KZToolBar::KZToolBar(QWidget *parent)
    : QToolBar(parent)
    , m_buttonGroup(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("KZToolBar"));
    setWindowTitle(tr("KZToolBar"));
    setMovable(true);
    setFloatable(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    m_buttonGroup->setExclusive(true);
    connect(this, &QToolBar::orientationChanged, this, &KZToolBar::onOrientationChanged);
    connect(this, &QToolBar::toolButtonStyleChanged, this, &KZToolBar::onToolButtonStyleChanged);
    // Every key is offered as a shortcut override before Qt matches it: the mirrors follow then.
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

KZToolBar::~KZToolBar()
{
    // The mirrors live in the window, which may outlive the bar.
    for (const QPointer<QShortcut> &mirror : qAsConst(m_mirrors))
        delete mirror.data();
}

void KZToolBar::setToolPanel(kztoolwidget *panel)
{
    m_panel = panel;
}

KZTool *KZToolBar::addTool(KZTool *tool)
{
    tool->setup();
    m_buttonGroup->addButton(tool);
    connect(tool, &KZTool::toolClicked, this, &KZToolBar::onCommandChanged);
    connect(tool, &KZTool::enterEditing, this, &KZToolBar::onEnterEditing);
    m_actions.insert(tool, addWidget(tool));
    m_tools.append(tool);
    // A window shortcut: it answers while the bar floats or is hidden, as long as the window does.
    QWidget *host = parentWidget() ? parentWidget()->window() : this;
    auto *mirror = new QShortcut(host);
    mirror->setContext(Qt::WindowShortcut);
    mirror->setAutoRepeat(false);
    // A hidden bar action disables its button too, so the tool is chosen as a program chooses it
    // (a tool that is not available refuses).
    connect(mirror, &QShortcut::activated, tool, [tool] { tool->mousePressEvent(nullptr); });
    m_mirrors.insert(tool, mirror);
    if (KZSettings *settings = KZSettings::instance()) {
        settings->tools.append(tool);
        // A tool's button is a shortcut button too: its tool tip shows its key.
        settings->shortcutButtons.append(tool);
    }
    if (m_panel)
        m_panel->addTool(tool);
    return tool;
}

void KZToolBar::finishSetup()
{
    connect(m_buttonGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &KZToolBar::onCommandChanged);
    if (!m_tools.isEmpty()) {
        m_tools.first()->setChecked(true);
        onCommandChanged(m_tools.first());
    }
    const QList<QWidget *> children = findChildren<QWidget *>();
    for (QWidget *child : children)
        child->setFocusPolicy(Qt::ClickFocus);
    syncShortcuts();
}

void KZToolBar::onCommandChanged(QAbstractButton *button)
{
    KZSolution *solution = KZSolution::instance();
    if (KZProject *project = KZProject::instance())
        project->invalidateRenderMeshes();
    KZTool *chosen = nullptr;
    for (KZTool *tool : qAsConst(m_tools)) {
        if (tool != button) {
            tool->deactivate();
            continue;
        }
        chosen = tool;
        // The panel is told before the solution changes, so it can tell a repeated choice.
        if (!solution || solution->currentTool() != tool)
            emit onSpeech(tool->text());
        if (m_panel)
            m_panel->setTool(tool, tool->objectName());
        if (solution)
            solution->setCurrentTool(tool);
        tool->activate();
    }
    emit commandChanged(chosen);
    if (solution)
        solution->updateViews(31);
}

void KZToolBar::resetTool()
{
    if (m_tools.isEmpty())
        return;
    KZTool *first = m_tools.first();
    // Chosen again while current, a tool steps its sub-mode (as a second key press does): a tool
    // already fully on is left as it is.
    const KZSolution *solution = KZSolution::instance();
    if (!solution || solution->currentTool() != first || !first->isChecked())
        first->mousePressEvent(nullptr);
    if (m_panel)
        m_panel->redrawToolString(first);
}

void KZToolBar::deleteAllGizmos()
{
    for (KZTool *tool : qAsConst(m_tools))
        tool->deleteGizmos();
}

void KZToolBar::syncShortcuts()
{
    for (KZTool *tool : qAsConst(m_tools)) {
        QShortcut *mirror = m_mirrors.value(tool);
        if (!mirror)
            continue;
        const QKeySequence key = tool->shortcut();
        if (mirror->key() != key)
            mirror->setKey(key);
        // Never both: two live shortcuts of one key would be ambiguous and neither would fire.
        const bool enabled = isEnabled() && !tool->isVisible();
        if (mirror->isEnabled() != enabled)
            mirror->setEnabled(enabled);
    }
}

bool KZToolBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride)
        syncShortcuts();
    return QToolBar::eventFilter(watched, event);
}

void KZToolBar::setToolVisible(KZTool *tool, bool visible)
{
    if (QAction *action = m_actions.value(tool))
        action->setVisible(visible);
}

bool KZToolBar::isToolVisible(KZTool *tool) const
{
    const QAction *action = m_actions.value(tool);
    return action && action->isVisible();
}

void KZToolBar::mousePressEvent(QMouseEvent *event)
{
    m_rightPressed = event->button() == Qt::RightButton || event->button() == Qt::BackButton;
    QToolBar::mousePressEvent(event);
}

void KZToolBar::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_rightPressed)
        showStyleMenu();
    m_rightPressed = false;
    QToolBar::mouseReleaseEvent(event);
}

void KZToolBar::showStyleMenu()
{
    KZStyleMenuToolBar::execStyleMenu(this, QString(), QStringLiteral("padding: 0px;"),
                                      [this](QAction *action) { onContextMenuDone(action); });
}

void KZToolBar::onContextMenuDone(QAction *action)
{
    KZStyleMenuToolBar::applyStyleChoice(this, action);
}

void KZToolBar::onToolButtonStyleChanged(Qt::ToolButtonStyle style)
{
    for (KZTool *tool : qAsConst(m_tools))
        tool->setToolButtonStyle(style);
}

void KZToolBar::onOrientationChanged(Qt::Orientation orientation)
{
    for (KZTool *tool : qAsConst(m_tools)) {
        if (orientation == Qt::Vertical) {
            tool->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
        } else {
            tool->setMinimumWidth(0);
            tool->setMinimumHeight(0);
        }
        tool->updateGeometry();
    }
}

void KZToolBar::onEnterEditing(bool)
{
    // The bar takes no action when a tool starts or ends an edit.
}
