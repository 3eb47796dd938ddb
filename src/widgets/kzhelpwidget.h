#pragma once

#include <QWidget>

class QAction;
class QLineEdit;
class QTextBrowser;
class QToolBar;

// The help window: a window of its own that shows the local help pages, "help/1.html" in the
// application folder and the pages it links to, read-only, with Home, Back, Forward and a search
// field. Without that page the window stays empty and its tool bar has no buttons.
class KZHelpWidget : public QWidget
{
    Q_OBJECT
public:
    KZHelpWidget(const QString &applicationFolder, QWidget *parent = nullptr);
    ~KZHelpWidget() override;

    QTextBrowser *browser() const { return m_browser; }
    QToolBar *toolBar() const { return m_toolBar; }
    QLineEdit *searchField() const { return m_search; }
    // Null when there are no help pages.
    QAction *homeAction() const { return m_home; }
    QAction *backAction() const { return m_back; }
    QAction *forwardAction() const { return m_forward; }

public slots:
    // Finds the search field's text forward from the cursor; after a miss the next search starts
    // from the top of the page.
    void searchText();
    void onBack();
    void onForward();
    // Back to the first page.
    void onHome();

private:
    QTextBrowser *m_browser = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLineEdit *m_search = nullptr;
    QAction *m_home = nullptr;
    QAction *m_back = nullptr;
    QAction *m_forward = nullptr;
};
