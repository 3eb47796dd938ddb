#pragma once

// A document without the main window: a stand-in host (KZSolutionHost) that owns what the document
// needs of a window (a hidden widget for the title and dialogs, the undo stack, the node tree) and
// creates the solution and the project in the order the main window does, with the views' cameras
// and the setup panel's frame list. It keeps the status line as text. Tests of mesh edits, undo commands and files use it; tests of the window build the
// window. Header-only.

#include "rig/kztaggroup.h"
#include "scene/kzcameranode.h"
#include "scene/kznodetree.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "scene/kzsolutionhost.h"
#include "ui/kztreewidget.h"
#include "undo/kzmeshedit.h"
#include "widgets/kzdialogservice.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QStringList>
#include <QTreeWidgetItem>
#include <QUndoStack>
#include <QWidget>

#include <memory>

namespace kztest {

class TestHost final : public KZSolutionHost
{
public:
    TestHost()
        : m_widget(std::make_unique<QWidget>())
    {
        // A group tag's double-click shows and hides nodes with the undoable visibility edit, as
        // the main window registers it.
        KZTagGroup::setVisibilityEdit(&setNodeVisible);
        // The document first, then the node tree (the project's nodes connect to it), then the
        // project and the undo stack, as in the main window.
        new KZSolution(this);
        m_nodeTree = new KZTreeWidget(m_widget.get());
        m_nodeTree->hide();
        m_project = std::make_unique<KZProject>();
        // The views' cameras, which the view box hands to the project (the native file stores them).
        for (int kind : {KZCameraNode::Perspective, KZCameraNode::Top, KZCameraNode::Front, KZCameraNode::Right,
                         KZCameraNode::UV})
            m_project->addCamera(new KZCameraNode(kind));
        // The setup panel's frame list, which the display commands keep in step.
        m_displayNodeList = new QListWidget(m_widget.get());
        m_displayNodeList->setObjectName(QStringLiteral("displayNodeList"));
        m_displayNodeList->setSelectionMode(QAbstractItemView::ExtendedSelection);
        m_displayNodeList->hide();
        m_undoStack = new QUndoStack(m_widget.get());
        if (KZSettings *settings = KZSettings::instance())
            m_undoStack->setUndoLimit(qMax(0, settings->undoCount));
        QObject::connect(m_undoStack, &QUndoStack::indexChanged, m_widget.get(), [](int index) {
            if (KZSolution *solution = KZSolution::instance())
                solution->onUndoIndexChanged(index);
        });
        KZSolution::instance()->initLightFromPanel();
    }

    ~TestHost() override
    {
        // As the main window closes: no undo-index handling any more, then the scene (while the
        // document and the node tree exist), then the commands, then the document.
        QObject::disconnect(m_undoStack, nullptr, m_widget.get(), nullptr);
        m_project.reset();
        if (KZSolution *solution = KZSolution::instance()) {
            if (solution->host() == this) {
                solution->clearUndoStack();
                delete solution;
            }
        }
        m_widget.reset();
    }

    TestHost(const TestHost &) = delete;
    TestHost &operator=(const TestHost &) = delete;

    KZProject *project() const { return m_project.get(); }
    // The text the status line would show: the last message that is no notice (level 4 goes to
    // the window's notice bar, not the status line).
    QString statusText() const { return m_status; }
    QString title() const { return m_widget->windowTitle(); }

    QWidget *hostWidget() override { return m_widget.get(); }
    kzmainwidget *hostMainWidget() override { return nullptr; }
    QUndoStack *undoStack() const override { return m_undoStack; }
    KZTreeWidget *nodeTreeWidget() const override { return m_nodeTree; }
    QTreeWidget *nodeItemTree() const override { return m_nodeTree; }
    void announceNodeUpdate(KZNode *node) override
    {
        if (m_nodeTree)
            emit m_nodeTree->onNodeUpdate(node);
    }
    void connectFlagPorts(KZContainerNode *node) override { KZTreeWidget::connectFlagPorts(node); }
    void onNodeChanged(KZNode *node, int type) override
    {
        KZSolution *solution = KZSolution::instance();
        if (!solution)
            return;
        // The document's side of making a node current, as the main window does it.
        switch (type) {
        case 0:
            if (node) {
                selectOnly(node);
                solution->setCurrentNode(node);
            }
            break;
        case 2:
            solution->setCurrentTexture(node);
            break;
        case 3:
            solution->setCurrentShader(node);
            break;
        case 4:
            if (!node) {
                m_nodeTree->setCurrentItem(nullptr);
                solution->setCurrentNode(nullptr);
                break;
            }
            switch (node->nodeType()) {
            case N_BASICSHADER:
            case N_PBRSHADER:
                solution->setCurrentShader(node);
                break;
            case N_FILETEXTURE:
                solution->setCurrentTexture(node);
                break;
            case N_CONNECTIONNODE:
            case N_BONE:
            case N_MORPH:
                break;
            default:
                selectOnly(node);
                solution->setCurrentNode(node);
                break;
            }
            break;
        case 5:
            if (!node || !isTag(node->nodeType()))
                solution->setCurrentBone(node);
            break;
        default:
            break;
        }
    }
    void setCurrentFile(const QString &path) override { (void)path; }
    void showStatusMessage(const QString &text, int level) override
    {
        if (level != 4)
            m_status = text;
    }
    // A message box over the window, through the dialog service, as the main window shows it.
    void showErrorMessage(const QString &text) override
    {
        KZDialogService::Message message;
        message.icon = QMessageBox::Critical;
        message.title = QApplication::applicationName();
        message.text = text;
        message.buttons = QMessageBox::Ok;
        KZDialogService::instance()->ask(m_widget.get(), message);
    }
    void showInformationMessage(const QString &title, const QString &text) override
    {
        KZDialogService::Message message;
        message.icon = QMessageBox::Information;
        message.title = title;
        message.text = text;
        message.textFormat = Qt::PlainText;
        message.buttons = QMessageBox::Ok;
        KZDialogService::instance()->ask(m_widget.get(), message);
    }
    bool historyTexts(QStringList *texts) const override
    {
        (void)texts;
        return false;
    }
    QList<KZTool *> tools() const override { return {}; }
    void triggerCommand(const QString &name, int family) override
    {
        (void)name;
        (void)family;
    }
    QAction *doLastCommandAction() const override { return nullptr; }
    void createToolGizmos() override {}
    void updateTagColumnWidth() override
    {
        if (m_nodeTree)
            m_nodeTree->updateTagColumnWidth();
    }
    void showTagOnAttributePanel(KZNode *tag) override { (void)tag; }
    void refreshTagItems(KZNode *tag, KZNode *otherTag) override
    {
        (void)tag;
        (void)otherTag;
    }
    void setAttributeVisibleCheck(bool visible) override { (void)visible; }
    QListWidget *displayNodeList() const override { return m_displayNodeList; }
    QImage grabActiveView() override { return QImage(); }
    QVector<KZViewGridState> viewGrids() const override { return {}; }
    void applyViewGrid(int view, int cells, float cellSize) override
    {
        (void)view;
        (void)cells;
        (void)cellSize;
    }

private:
    // As the node panel makes a node current: its row becomes the current and only selected row,
    // and the node the only selected node of the tree.
    void selectOnly(KZNode *node)
    {
        for (QTreeWidgetItem *item : allTreeItems(m_nodeTree)) {
            item->setSelected(false);
            if (KZContainerNode *other = containerFromItem(item))
                other->setSelected(false);
        }
        auto *container = qobject_cast<KZContainerNode *>(node);
        QTreeWidgetItem *item = container ? container->item() : nullptr;
        if (item && item->treeWidget() != m_nodeTree)
            item = nullptr;
        if (item) {
            item->setSelected(true);
            container->setSelected(true);
        }
        m_nodeTree->setCurrentItem(item);
        if (item)
            item->setSelected(true);
    }

    std::unique_ptr<QWidget> m_widget;
    KZTreeWidget *m_nodeTree = nullptr;
    QListWidget *m_displayNodeList = nullptr;
    QUndoStack *m_undoStack = nullptr;
    std::unique_ptr<KZProject> m_project;
    QString m_status;
};

} // namespace kztest
