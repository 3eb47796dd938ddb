/*
 * Shows local pages in a text browser below a tool bar for moving between them and searching. The
 * constructor first checks that the start page can be read and otherwise stops before it creates
 * the actions and the search field. After that the browser keeps the history, and its signals
 * enable or disable Back and Forward. The browser's text cursor is the only search state, so a
 * search continues from wherever the cursor stands.
 */
#include "widgets/kzhelpwidget.h"

#include "app/kzutility.h"
#include "widgets/kzimageutility.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTextBrowser>
#include <QTextCursor>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const char firstPage[] = "1.html";

} // namespace

// Qt::Dialog makes this a top-level window even with a parent, which still owns it.
KZHelpWidget::KZHelpWidget(const QString &applicationFolder, QWidget *parent)
    : QWidget(parent, Qt::Dialog)
{
    setObjectName(QStringLiteral("kzhelpwidget"));
    setWindowTitle(tr("kazuv -Help"));
    resize(499, 367);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(1, 1, 1, 1);
    m_toolBar = new QToolBar(this);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("textBrowser"));
    layout->addWidget(m_toolBar);
    layout->addWidget(m_browser);

    // The pages are only read; a folder without them leaves the window empty.
    const QString helpFolder = QDir(applicationFolder).filePath(QStringLiteral("help"));
    const QFileInfo page(QDir(helpFolder).filePath(QLatin1String(firstPage)));
    // Leaving here keeps the search field and the three actions null and connects nothing, so
    // users of their accessors must test for null.
    if (!page.isFile() || !page.isReadable())
        return;
    // The search path must be set before the source: the page is named relatively, and the browser
    // looks it up in this folder.
    m_browser->setSearchPaths({helpFolder + QLatin1Char('/')});
    m_browser->setSource(QUrl(QLatin1String(firstPage)));

    m_home = new QAction(makeTintedIcon(QStringLiteral(":/svg/Resources/home.svg")), tr("Home"), m_toolBar);
    m_back = new QAction(makeTintedIcon(QStringLiteral(":/svg/Resources/node_arrows_L.svg")), tr("Back"), m_toolBar);
    m_forward =
        new QAction(makeTintedIcon(QStringLiteral(":/svg/Resources/node_arrows_R.svg")), tr("Forward"), m_toolBar);
    // The first page was loaded before the availability signals are connected below, so the
    // starting states are set by hand.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_home);
    m_toolBar->addAction(m_back);
    m_toolBar->addAction(m_forward);
    m_toolBar->addSeparator();
    m_toolBar->setIconSize(QSize(dpiScaled(14), dpiScaled(14)));
    m_search = new QLineEdit(m_toolBar);
    m_search->setPlaceholderText(tr("search words"));
    m_toolBar->addWidget(m_search);

    connect(m_search, &QLineEdit::returnPressed, this, &KZHelpWidget::searchText);
    connect(m_back, &QAction::triggered, this, &KZHelpWidget::onBack);
    connect(m_forward, &QAction::triggered, this, &KZHelpWidget::onForward);
    connect(m_home, &QAction::triggered, this, &KZHelpWidget::onHome);
    connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QAction::setEnabled);
}

KZHelpWidget::~KZHelpWidget() = default;

void KZHelpWidget::searchText()
{
    if (!m_search)
        return;
    // A hit is selected and the cursor stays there, so pressing Return again finds the next one.
    // After the last hit one press finds nothing and only rewinds; the press after that finds the
    // first hit again.
    if (!m_browser->find(m_search->text())) {
        QTextCursor cursor = m_browser->textCursor();
        cursor.clearSelection();
        cursor.movePosition(QTextCursor::Start);
        m_browser->setTextCursor(cursor);
    }
}

void KZHelpWidget::onBack()
{
    m_browser->backward();
}

void KZHelpWidget::onForward()
{
    m_browser->forward();
}

void KZHelpWidget::onHome()
{
    // Setting the source adds to the browser's history, unlike backward(), so Back can return to
    // the page that was left.
    m_browser->setSource(QUrl(QLatin1String(firstPage)));
}
