#include "ui/kzmainwidget.h"

#include "app/kzapplication.h"
#include "app/kzstartup.h"
#include "app/kzutility.h"
#include "render/kzrenderer.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "ui/kzhistorywidget.h"
#include "ui/kzoutputwidget.h"
#include "widgets/kzmessagebox.h"
#include "ui/kztreewidget.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QPalette>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>

static const int statusMessageTimeout = 5000;

kzmainwidget::kzmainwidget(QStyle *style, QWidget *parent)
    : QMainWindow(parent)
    , m_style(style)
{
    setAttribute(Qt::WA_AcceptTouchEvents);

    // The document comes first: everything created below may reach it.
    new KZSolution(this);
    // The nodes that the project creates connect to the node tree, so the tree comes first.
    m_nodeTree = new KZTreeWidget(this);
    m_nodeTree->hide();
    m_project = std::make_unique<KZProject>();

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

    // The output dock takes over the log from here on; the history lists the undo steps.
    m_outputWidget = new kzoutputwidget(this);
    addDockWidget(Qt::BottomDockWidgetArea, m_outputWidget);
    m_historyWidget = new kzhistorywidget(m_undoStack, this);
    addDockWidget(Qt::RightDockWidgetArea, m_historyWidget);

    KZSolution::instance()->initLightFromPanel();
}

kzmainwidget::~kzmainwidget()
{
    // The window is going: no undo-index handling (title, waiting auto-save) runs any more.
    disconnect(m_undoStack, nullptr, this, nullptr);
    // The scene goes next: it clears the undo history and deletes its nodes while the document
    // and the node tree still exist.
    m_project.reset();
    // Commands die while the document still exists, so that what they own is released in order;
    // then the document goes.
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

void kzmainwidget::onPanelNameChanged(const QString &name, int index)
{
    Q_UNUSED(name)
    Q_UNUSED(index)
}

static QString recoveryFilePath()
{
    return QDir(applicationFolder()).filePath(QStringLiteral("_backup_.kzm"));
}

bool kzmainwidget::recoverFiles()
{
    const QString path = recoveryFilePath();
    if (!QFile::exists(path))
        return false;

    QMessageBox box(QMessageBox::Question, applicationName(),
                    tr("There is a possibility that terminated abnormally last time.\nTrying to Recover Files?"),
                    QMessageBox::NoButton, this);
    QPushButton *open = box.addButton(tr("Open"), QMessageBox::AcceptRole);
    QPushButton *reset = box.addButton(tr("Reset"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(open);
    box.setDetailedText(QFileInfo(path).lastModified().toString(Qt::ISODate));
    box.exec();

    if (box.clickedButton() == reset) {
        QFile::remove(path);
        return false;
    }
    if (box.clickedButton() != open)
        return false;

    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->open(path))
        return false;
    // The recovered scene is a new, untitled document.
    solution->setFileName(QString());
    if (QMessageBox::question(this, applicationName(), tr("Remove Recover Files?")) == QMessageBox::Yes)
        QFile::remove(path);
    return true;
}

void kzmainwidget::runStartupAction()
{
    const KZSettings *settings = KZSettings::instance();
    if (!settings || settings->startup == 0 || isShiftHeld() || m_recentFiles.isEmpty())
        return;
    if (KZSolution *solution = KZSolution::instance())
        solution->open(m_recentFiles.first());
}

bool kzmainwidget::maybeSave()
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || !solution->isModified())
        return true;
    KZMessageBox prompt(this);
    switch (prompt.exec()) {
    case QMessageBox::Save:
        break;
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
    if (!solution->fileName().isEmpty())
        return solution->save();
    const QString path = QFileDialog::getSaveFileName(this, tr("Save As"), solution->currentDir().path(),
                                                      tr("KZM Files (*.kzm)"));
    // A document that could not be saved keeps the window open.
    return !path.isEmpty() && solution->saveAs(path);
}

void kzmainwidget::closeEvent(QCloseEvent *event)
{
    if (!maybeSave()) {
        event->ignore();
        return;
    }
    hide();
    // Deleting the scene clears the history; no undo-index handling (a waiting auto-save) may run
    // for a document the user has just closed.
    disconnect(m_undoStack, nullptr, this, nullptr);
    m_project.reset();
    if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentTool(nullptr);
    if (KZSettings *settings = KZSettings::instance())
        settings->save();
    event->accept();
}

void releaseSingletons()
{
    delete KZSolution::instance();
    delete KZRenderer::instance();
    delete KZSettings::instance();
}
