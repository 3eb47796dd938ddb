#include "ui/kzmainwidget.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

static const int statusMessageTimeout = 5000;

kzmainwidget::kzmainwidget(QWidget *parent)
    : QMainWindow(parent)
{
    setAttribute(Qt::WA_AcceptTouchEvents);

    // The document comes first: everything created below may reach it.
    new KZSolution(this);

    setCentralWidget(new QWidget(this));

    QStatusBar *bar = new QStatusBar(this);
    m_noticeLabel = new QLabel(bar);
    m_noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    bar->addPermanentWidget(m_noticeLabel);
    setStatusBar(bar);
    m_noticeTimer = new QTimer(this);
    m_noticeTimer->setSingleShot(true);
    connect(m_noticeTimer, &QTimer::timeout, m_noticeLabel, &QLabel::clear);

    resize(dpiScaled(1280), dpiScaled(680));

    m_undoStack = new QUndoStack(this);
    if (const KZSettings *settings = KZSettings::instance())
        m_undoStack->setUndoLimit(qMax(0, settings->undoCount));
    connect(m_undoStack, &QUndoStack::indexChanged, this, &kzmainwidget::onUndoIndexChanged);

    KZSolution::instance()->initLightFromPanel();
}

kzmainwidget::~kzmainwidget()
{
    // Commands die while the document still exists, so that what they own is released in order;
    // then the document goes.
    // The window is going: no undo-index handling (title, waiting auto-save) runs any more.
    disconnect(m_undoStack, nullptr, this, nullptr);
    if (KZSolution *solution = KZSolution::instance()) {
        if (solution->mainWidget() == this) {
            solution->clearUndoStack();
            delete solution;
        }
    }
}

QAction *kzmainwidget::doLastCommandAction() const
{
    return m_doLastCommand;
}

void kzmainwidget::setDoLastCommandAction(QAction *action)
{
    m_doLastCommand = action;
}

void kzmainwidget::showStatusMessage(const QString &text, int level)
{
    QStatusBar *bar = statusBar();
    if (!bar || bar->currentMessage() == text)
        return;

    const QPalette palette = QApplication::palette();
    QColor color;
    if (level == 1)
        color = QColor(255, 0, 0);
    else if (level == 4)
        color = QColor(128, 255, 255);
    else
        color = palette.color(QPalette::Text);
    const QColor window = palette.color(QPalette::Window);
    const bool dark = window.red() < 128 && window.green() < 128 && window.blue() < 128;
    if (dark && (level == 1 || level == 4))
        color = color.lighter(150);

    if (level == 4) {
        m_noticeLabel->setStyleSheet(QStringLiteral("QLabel{color: %1;}").arg(color.name()));
        m_noticeLabel->setText(text);
        m_noticeTimer->start(statusMessageTimeout);
        return;
    }
    bar->setStyleSheet(QStringLiteral("QStatusBar{color: %1;%2}")
                           .arg(color.name(), level == 1 ? QStringLiteral("font-weight:bold;")
                                                         : QStringLiteral("font-weight:normal;")));
    bar->showMessage(text, statusMessageTimeout);
}

void kzmainwidget::addRecentFile(const QString &path)
{
    if (path.isEmpty() || QFileInfo(path).completeBaseName() == QLatin1String("_backup_"))
        return;
    m_recentFiles.removeAll(path);
    m_recentFiles.prepend(path);
    setWindowFilePath(path);
}

void kzmainwidget::createToolGizmos()
{
    // No tool bar yet, so no tool has gizmos to create; the shortcuts still go to the tool tips.
    if (KZSettings *settings = KZSettings::instance())
        settings->appendShortcutsToToolTips();
}

void kzmainwidget::onNodeChanged(KZNode *node, int type)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution)
        return;
    if (type == 0 && node)
        solution->setCurrentNode(node);
    else if (type == 5)
        solution->setCurrentBone(node);
    solution->updateViews(31);
}

void kzmainwidget::onUndoIndexChanged(int index)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->onUndoIndexChanged(index);
}
