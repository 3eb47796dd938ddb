/*
 * Stacks a menu bar over a read-only, unwrapped text view inside the dock and registers that view
 * with the message handler once it is set up. The Edit menu's actions run slots that act straight
 * on the view, so its document is the one place this class keeps log text. The widgets hang below
 * the dock in the Qt parent tree, which leaves the destructor only the registration to undo.
 */
#include "ui/kzoutputwidget.h"

#include "app/kzmessagehandler.h"
#include "script/kzsyntaxhighlighter.h"

#include <QAction>
#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

kzoutputwidget::kzoutputwidget(QWidget *parent)
    : KZDockWidget(parent)
{
    setGeometry(0, 0, 200, 200);

    setObjectName(QStringLiteral("outputWidget"));
    setWindowTitle(tr("outputWidget"));
    resize(400, 300);
    setMinimumSize(300, 200);
    auto *contents = new QWidget(this);
    contents->setObjectName(QStringLiteral("dockWidgetContents"));
    auto *grid = new QGridLayout(contents);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    m_layout = new QVBoxLayout();
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    grid->addLayout(m_layout, 0, 0);
    setWidget(contents);

    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    m_menuBar = new QMenuBar(contents);
    m_menuBar->setObjectName(QStringLiteral("outputMenuBar"));
    // Keeps the bar inside the panel where Qt could otherwise hand it to the system, as on macOS.
    m_menuBar->setNativeMenuBar(false);
    m_menuEdit = new QMenu(contents);
    m_menuEdit->setObjectName(QStringLiteral("menu_Edit"));
    m_menuEdit->setTitle(tr("Edit"));
    m_actionCopy = new QAction(tr("Copy"), contents);
    m_actionCopy->setObjectName(QStringLiteral("actionCopy"));
    m_actionClear = new QAction(tr("Clear"), contents);
    m_actionClear->setObjectName(QStringLiteral("actionClear"));
    m_menuBar->addAction(m_menuEdit->menuAction());
    m_menuEdit->addAction(m_actionCopy);
    m_menuEdit->addAction(m_actionClear);
    connect(m_menuBar, &QMenuBar::hovered, this, &kzoutputwidget::onHovered);
    connect(m_actionClear, &QAction::triggered, this, &kzoutputwidget::onMenuCrear);
    connect(m_actionCopy, &QAction::triggered, this, &kzoutputwidget::onMenuCopy);

    m_textEdit = new QPlainTextEdit(contents);
    m_textEdit->setObjectName(QStringLiteral("TextEdit"));
    m_textEdit->setReadOnly(true);
    m_textEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_highlighter = new KZSyntaxHighlighter(m_textEdit->document());
    m_layout->addWidget(m_menuBar);
    m_layout->addWidget(m_textEdit);

    setOutputView(m_textEdit);
    m_textEdit->setTabStopDistance(20);

    // The log never takes the focus by Tab; a click still focuses it so that text can be selected.
    const QList<QWidget *> widgets = findChildren<QWidget *>();
    // findChildren searches recursively, so the title bar, the menus and the view are all reached;
    // a widget created after this loop would keep its own policy.
    for (QWidget *widget : widgets)
        widget->setFocusPolicy(Qt::ClickFocus);
}

kzoutputwidget::~kzoutputwidget()
{
    // The view is still alive here, because child widgets are deleted after this body. The
    // comparison protects a later panel: if B registered its view after A did, destroying A must
    // not detach B.
    if (outputView() == m_textEdit)
        setOutputView(nullptr);
}

void kzoutputwidget::onHovered(QAction *)
{
    setCursor(Qt::ArrowCursor);
}

void kzoutputwidget::onMenuCrear()
{
    // QPlainTextEdit::clear also drops the undo history, so the removed lines cannot be brought
    // back.
    m_textEdit->clear();
}

void kzoutputwidget::onMenuCopy()
{
    // QPlainTextEdit::copy leaves the clipboard alone when nothing is selected.
    m_textEdit->copy();
}
