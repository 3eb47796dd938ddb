/*
 * Builds the script editor dock and runs the text typed into it. The constructor makes the tool
 * bar, then the editor over its output pane, connects the actions, and last loads the completion
 * lists, from which one completer is set up for the editor. While typing, the editor reports the
 * type before the cursor and the dock swaps the completer's model to match. A run evaluates the
 * whole text with an engine and a runner that live for that run only, sends what is printed to the
 * output pane, and then adds the exception, a stop notice or the result.
 */
#include "ui/kzcodeeditorwidget.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "script/kzscript.h"
#include "ui/kzcodewidget.h"
#include "widgets/kzimageutility.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScriptEngine>
#include <QSplitter>
#include <QStringListModel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

// Static, so one on/off state is shared by all docks of this class. It starts true because the
// editor's constructor attaches the highlighter.
bool kzcodeeditorwidget::highlightEnabled = true;

namespace kzcodedock {

// The completion lists in load order: list name and resource.
struct CompletionList
{
    const char *name;
    const char *path;
};

// The names become the keys of m_completionModels and are compared, case included, with the type
// the editor reports, so an entry must be spelled like the type in a script. "Global" has to stay,
// since it is the fallback for types without a list.
const CompletionList completionLists[] = {
    {"System", ":/txt/Resources/keywords/System.txt"},
    {"Global", ":/txt/Resources/keywords/global.txt"},
    {"Vector2", ":/txt/Resources/keywords/Vector2.txt"},
    {"Vector3", ":/txt/Resources/keywords/Vector3.txt"},
    {"Quaternion", ":/txt/Resources/keywords/Quaternion.txt"},
    {"Matrix4", ":/txt/Resources/keywords/Matrix4.txt"},
    {"Mesh", ":/txt/Resources/keywords/Mesh.txt"},
    {"Vertex", ":/txt/Resources/keywords/Vertex.txt"},
    {"Polygon", ":/txt/Resources/keywords/Polygon.txt"},
    {"Edge", ":/txt/Resources/keywords/Edge.txt"},
};

// The text form of a run's result: numbers as 'g' with six digits, anything else as its string.
QString resultText(const QScriptValue &result)
{
    // Six significant digits: 0.1 + 0.2 shows as 0.3, and 1234567 shows as 1.23457e+06.
    if (result.isNumber())
        return QString::number(result.toNumber(), 'g', 6);
    return result.toString();
}

// Whether the result is the text that print wrote last: a script that ends with a print call has
// that call's value, the printed text, as its result, and the pane shows it already.
bool repeatsPrintedText(const QScriptValue &result, const QString &pane)
{
    // Only strings can count as repeats. A numeric result is shown even when the script printed
    // the same digits.
    if (!result.isString() || pane.isEmpty())
        return false;
    const QString text = result.toString();
    // The newline in front makes sure that whole lines match: "b" repeats the end of a pane that
    // holds "a", newline, "b", but not of one that holds "ab".
    return pane == text || pane.endsWith(QLatin1Char('\n') + text);
}

// Gives the popup its shadowless frame and its own row painter again after the completer got
// another model.
void setPopupLook(QCompleter *completer)
{
    QAbstractItemView *popup = completer->popup();
    // Setting window flags hides a widget, so they are touched only when the flag is not there
    // yet.
    if (!(popup->windowFlags() & Qt::NoDropShadowWindowHint))
        popup->setWindowFlags(popup->windowFlags() | Qt::NoDropShadowWindowHint);
    // A view does not delete the delegate it had before, so the old one is fetched first and
    // released here. Only a delegate that is the popup's child is released, and only later, as the
    // view may still be using it.
    QAbstractItemDelegate *old = popup->itemDelegate();
    popup->setItemDelegate(new CodePopupItemDelegate(popup));
    if (old && old->parent() == popup)
        old->deleteLater();
}

} // namespace kzcodedock

// The average character width sets both measures: with 7.2 pixels the text cursor is 7 pixels wide
// and a tab stop 28.8, four characters.
KZCodeDebugWidget::KZCodeDebugWidget(QWidget *parent)
    : QTextEdit(parent)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    setFont(font);
    const qreal average = QFontMetricsF(font).averageCharWidth();
    setCursorWidth(qMax(1, qRound(average)));
    setTabStopDistance(4 * average);
    setStyleSheet(QStringLiteral("color :rgb(160, 220, 220); "));
}

// The order matters: m_contents is the parent of all that follows, the tool bar's actions must
// exist before they are connected, and the editor must exist before the completer is attached to
// it.
kzcodeeditorwidget::kzcodeeditorwidget(QWidget *parent)
    : KZDockWidget(parent)
{
    initImageResources();
    setObjectName(QStringLiteral("codeEditorWidget"));
    resize(441, 311);
    setWindowOpacity(0.5);
    setWindowTitle(QCoreApplication::translate("codeEditorWidget", "codeEditorWidget"));
    m_contents = new QWidget(this);
    m_contents->setObjectName(QStringLiteral("dockWidgetContents"));
    m_layout = new QVBoxLayout(m_contents);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setWidget(m_contents);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));

    buildToolBar();

    m_editor = new KZCodeWidget(m_contents);
    m_editor->setObjectName(QStringLiteral("TextEdit"));
    m_output = new KZCodeDebugWidget(m_contents);
    m_output->setObjectName(QStringLiteral("debugText"));
    m_output->setReadOnly(true);
    m_splitter = new QSplitter(Qt::Vertical, m_contents);
    m_splitter->addWidget(m_editor);
    m_splitter->addWidget(m_output);
    // The splitter treats the sizes as shares of the height it has: 200 to 60 gives the editor
    // about 77 percent.
    m_splitter->setSizes({200, 60});
    m_layout->addWidget(m_toolBar);
    m_layout->addWidget(m_splitter);

    connect(m_editor, &KZCodeWidget::focusIn, this, &kzcodeeditorwidget::onFocus);
    connect(m_actionUndo, &QAction::triggered, m_editor, &QPlainTextEdit::undo);
    connect(m_actionRedo, &QAction::triggered, m_editor, &QPlainTextEdit::redo);
    connect(m_actionRun, &QAction::triggered, this, &kzcodeeditorwidget::onMenuRun);
    connect(m_actionClear, &QAction::triggered, this, &kzcodeeditorwidget::onMenuClear);
    connect(m_actionComment, &QAction::triggered, this, &kzcodeeditorwidget::onMenuComment);
    connect(m_actionCommentOut, &QAction::triggered, this, &kzcodeeditorwidget::onMenuCommentOut);
    connect(m_actionRight, &QAction::triggered, this, &kzcodeeditorwidget::onMenuIndentRight);
    connect(m_actionLeft, &QAction::triggered, this, &kzcodeeditorwidget::onMenuIndentLeft);
    connect(m_actionSearch, &QAction::triggered, this, &kzcodeeditorwidget::onMenuSearch);
    connect(m_actionHighlight, &QAction::triggered, this, &kzcodeeditorwidget::onMenuHighlight);
    // From here on the document drives the two buttons, which start disabled because a new editor
    // has nothing to undo or redo.
    connect(m_editor, &QPlainTextEdit::undoAvailable, this, &kzcodeeditorwidget::onUpdateUndo);
    connect(m_editor, &QPlainTextEdit::redoAvailable, this, &kzcodeeditorwidget::onUpdateRedo);
    connect(m_searchBox, &QLineEdit::returnPressed, this, &kzcodeeditorwidget::searchText);
    m_editor->setAcceptDrops(true);

    // The models are made without a parent, so the hash owns them and the destructor deletes them.
    // They must be loaded before createCompleter looks one up.
    for (const kzcodedock::CompletionList &list : kzcodedock::completionLists)
        m_completionModels.insert(QLatin1String(list.name), loadCompletionList(QLatin1String(list.path)));
    createCompleter(QStringLiteral("Global"));

    // The Stop button answers while a run refuses other input to the window.
    KZScript::addStopControl(runButton());
}

// The tool bar: the menu button, undo and redo, run and clear, the comment and indent actions and
// the search box.
void kzcodeeditorwidget::buildToolBar()
{
    m_toolBar = new QToolBar(m_contents);
    // Without settings an icon side of 18 is assumed: 18 * 0.8 is 14.4, cut to 14 before the
    // scaling for the screen.
    const int iconSide = KZSettings::instance() ? static_cast<int>(KZSettings::instance()->iconSize * 0.8)
                                                : static_cast<int>(18 * 0.8);
    m_toolBar->setIconSize(QSize(dpiScaled(iconSide), dpiScaled(iconSide)));

    m_menuButton = new QToolButton(m_contents);
    m_menuButton->setObjectName(QStringLiteral("btnMenu"));
    m_menuButton->setText(tr("Menu"));
    m_menuButton->setIcon(makeTintedIcon(QStringLiteral(":/svg/Resources/node_menu.svg")));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setEnabled(false);
    m_menu = new QMenu(m_menuButton);
    for (int i = 0; i < 3; ++i)
        m_menu->addAction(QStringLiteral("test"));
    m_menuButton->setMenu(m_menu);

    m_actionUndo = makeAction("actionUndo", "undo.svg", QString());
    m_actionRedo = makeAction("actionRedo", "redo.svg", QString());
    m_actionRun = makeAction("actionRun", "run.svg", QCoreApplication::translate("DockWidget", "Run"));
    m_actionClear = makeAction("actionClear", "loading.svg", QCoreApplication::translate("DockWidget", "Clear"));
    m_actionComment = makeAction("actionComment", "comment.svg", QString());
    m_actionCommentOut = makeAction("actionCommentOut", "comment-out.svg", QString());
    m_actionRight = makeAction("actionRight", "right-indent.svg", QString());
    m_actionLeft = makeAction("actionLeft", "left-indent.svg", QString());
    m_actionSearch = makeAction("actionSearch", "zoom.svg", QString());
    m_actionHighlight = makeAction("actionHighlight", "underline.svg", QString());
    m_actionUndo->setEnabled(false);
    m_actionRedo->setEnabled(false);

    m_searchBox = new QLineEdit(m_contents);
    m_searchBox->setObjectName(QStringLiteral("searchBox"));
    m_searchBox->setPlaceholderText(tr("search words"));
    m_searchBox->setClearButtonEnabled(true);

    m_toolBar->addWidget(m_menuButton);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actionUndo);
    m_toolBar->addAction(m_actionRedo);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actionRun);
    m_toolBar->addAction(m_actionClear);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_actionComment);
    m_toolBar->addAction(m_actionCommentOut);
    m_toolBar->addAction(m_actionRight);
    m_toolBar->addAction(m_actionLeft);
    // The empty expanding widget takes up the free width and so pushes the search box and its
    // button to the right end.
    auto *spacer = new QWidget(m_contents);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_toolBar->addWidget(spacer);
    m_toolBar->addWidget(m_searchBox);
    m_toolBar->addAction(m_actionSearch);
}

// The completer lets go of its model before the models are deleted, and the editor lets go of the
// completer before it is deleted itself. The completer is a child of the dock and goes with it
// afterwards.
kzcodeeditorwidget::~kzcodeeditorwidget()
{
    if (m_completer)
        m_completer->setModel(nullptr);
    qDeleteAll(m_completionModels);
    m_completionModels.clear();
    m_editor->setCompleter(nullptr);
    delete m_editor;
    m_editor = nullptr;
}

// Needs m_contents, which owns the action. The icon is a file name inside the svg resource folder,
// and a text may be empty, which leaves the button with its icon alone.
QAction *kzcodeeditorwidget::makeAction(const char *name, const char *icon, const QString &text)
{
    auto *action = new QAction(m_contents);
    action->setObjectName(QLatin1String(name));
    action->setIcon(makeTintedIcon(QStringLiteral(":/svg/Resources/") + QLatin1String(icon)));
    action->setText(text);
    return action;
}

// The tool bar creates this button when the action is added, so the result is valid only after
// buildToolBar.
QToolButton *kzcodeeditorwidget::runButton() const
{
    return qobject_cast<QToolButton *>(m_toolBar->widgetForAction(m_actionRun));
}

// The caller owns the returned model.
QStringListModel *kzcodeeditorwidget::loadCompletionList(const QString &path)
{
    QFile file(path);
    // The empty model still gets its entry in the hash, so a type whose list cannot be read offers
    // nothing instead of falling back to "Global".
    if (!file.open(QIODevice::ReadOnly))
        return new QStringListModel();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QStringList entries;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.isEmpty())
            continue;
        // The line still ends with its line break, which trimmed() removes together with blanks
        // around the entry.
        entries << QString::fromUtf8(line).trimmed();
    }
    QApplication::restoreOverrideCursor();
    return new QStringListModel(entries);
}

// Makes a new completer over the list of the type, or over "Global" when the type has no list, and
// hands it to the editor, which keeps only a pointer to it.
void kzcodeeditorwidget::createCompleter(const QString &type)
{
    m_completer = new QCompleter(this);
    m_completer->setModel(m_completionModels.value(type, m_completionModels.value(QStringLiteral("Global"))));
    // This only tells the completer how the list is ordered. It sorts nothing, so the popup shows
    // the entries in the order of the resource.
    m_completer->setModelSorting(QCompleter::CaseInsensitivelySortedModel);
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    m_completer->setWrapAround(false);
    m_completer->setFilterMode(Qt::MatchStartsWith);
    m_completer->popup()->setWindowFlags(m_completer->popup()->windowFlags() | Qt::NoDropShadowWindowHint);
    m_editor->setCompleter(m_completer);
    // This method runs again from setCompModel with the same editor. Without the unique connection
    // onChangeType would then run twice for each signal.
    connect(m_editor, &KZCodeWidget::typeChanged, this, &kzcodeeditorwidget::onChangeType, Qt::UniqueConnection);
}

// Replaces the completer itself, not only its model. The editor has to drop its pointer first,
// because setCompleter still disconnects the old completer and so needs it alive. The models stay
// in the hash for later use.
void kzcodeeditorwidget::setCompModel(const QString &type)
{
    m_editor->setCompleter(nullptr);
    if (m_completer) {
        m_completer->setModel(nullptr);
        delete m_completer;
        m_completer = nullptr;
    }
    createCompleter(type);
}

void kzcodeeditorwidget::onChangeType(const QString &type)
{
    if (!m_completer)
        return;
    if (type.isEmpty()) {
        m_completer->setModel(m_completionModels.value(QStringLiteral("Global")));
        kzcodedock::setPopupLook(m_completer);
        return;
    }
    // The editor reports the type while keys are pressed, so the same one arrives again and again.
    // Returning here keeps the model, and with it the filtered list and the chosen row, from being
    // reset each time.
    if (type == m_currentType)
        return;
    m_completer->setModel(m_completionModels.value(type, m_completionModels.value(QStringLiteral("Global"))));
    kzcodedock::setPopupLook(m_completer);
    // The reported type is remembered, not the list used: an unknown type "Foo" shows the "Global"
    // list while m_currentType is "Foo".
    m_currentType = type;
}

// Works through a cursor of its own at the end of the document, so the pane's visible cursor and
// selection are not used. insertText takes markup characters literally, and the first paragraph
// opens no new block, which avoids an empty line at the top.
void kzcodeeditorwidget::appendParagraph(const QString &text)
{
    QTextDocument *document = m_output->document();
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

// Starts a run, or ends the one in progress. It can be entered a second time while evaluate()
// below has not returned, since the Stop button and Escape stay in use during a run.
void kzcodeeditorwidget::onMenuRun()
{
    if (m_running) {
        // Run reads "Stop" while the script runs: end it the way abort() does.
        KZScript::stop();
        return;
    }
    m_output->clear();
    // A new engine for each run means that no global variable of an earlier script is left over.
    auto engine = std::make_unique<QScriptEngine>();
    auto runner = std::make_unique<KZScript>();
    // The output target is static, shared by all runners, so it is set before evaluation and taken
    // back at the end.
    KZScript::setOutput(m_output);

    // Must be set before evaluate(), as a nested call and the Escape key tell by this flag that
    // they should stop the script.
    m_running = true;
    const QString runText = m_actionRun->text();
    m_actionRun->setText(QCoreApplication::translate("DockWidget", "Stop"));
    m_actionRun->setIcon(makeTintedIcon(QStringLiteral(":/svg/Resources/stop.svg")));
    emit runningChanged(true);
    const QScriptValue result = runner->evaluate(engine.get(), m_editor->toPlainText());
    m_running = false;
    m_actionRun->setText(runText);
    m_actionRun->setIcon(makeTintedIcon(QStringLiteral(":/svg/Resources/run.svg")));
    emit runningChanged(false);

    int line = -1;
    if (engine->hasUncaughtException()) {
        line = engine->uncaughtExceptionLineNumber();
        appendParagraph(QStringLiteral("uncaught exception at line %1 : ").arg(line) + result.toString());
        const QStringList backtrace = runner->uncaughtBacktrace();
        for (const QString &entry : backtrace)
            appendParagraph(entry);
    }
    // Without an exception the line is still -1, which matches no line number and so removes the
    // mark of an earlier run.
    m_editor->setErrorLine(line);
    if (line < 0) {
        if (runner->wasStopped())
            appendParagraph(tr("The script was stopped."));
        else if (!kzcodedock::repeatsPrintedText(result, m_output->toPlainText()))
            appendParagraph(kzcodedock::resultText(result));
    }
    // Done after failed and stopped runs too, because a script can change the project before it
    // ends.
    if (KZSolution *solution = KZSolution::instance())
        solution->updateViews(31);
    KZScript::setOutput(nullptr);
    // The runner goes before the engine it worked with. The result belongs to the engine as well
    // and must not be read after this.
    runner.reset();
    engine.reset();
}

void kzcodeeditorwidget::onMenuClear()
{
    m_editor->setErrorLine(-1);
    m_output->clear();
}

void kzcodeeditorwidget::onMenuComment()
{
    // The null event says that no key press is behind the call, so without a selection nothing
    // happens.
    m_editor->commentLines(nullptr, false);
}

void kzcodeeditorwidget::onMenuCommentOut()
{
    // True takes the leading // marks off the selected lines, while onMenuComment puts them on.
    m_editor->commentLines(nullptr, true);
}

void kzcodeeditorwidget::onMenuIndentRight()
{
    m_editor->indentLines(nullptr, false);
}

void kzcodeeditorwidget::onMenuIndentLeft()
{
    // True removes one leading tab from each selected line, false adds one.
    m_editor->indentLines(nullptr, true);
}

void kzcodeeditorwidget::onMenuSearch()
{
    searchText();
}

void kzcodeeditorwidget::onMenuHighlight()
{
    highlightEnabled = !highlightEnabled;
    m_editor->setHighlighting(highlightEnabled);
}

void kzcodeeditorwidget::onUpdateUndo(bool flag)
{
    m_actionUndo->setEnabled(flag);
}

void kzcodeeditorwidget::onUpdateRedo(bool flag)
{
    m_actionRedo->setEnabled(flag);
}

void kzcodeeditorwidget::onMenuMenu()
{
    qDebug() << "onMenuMenu";
}

void kzcodeeditorwidget::onMenuUndo()
{
}

void kzcodeeditorwidget::onMenuRedo()
{
}

void kzcodeeditorwidget::onFocus()
{
}

void kzcodeeditorwidget::searchText()
{
    const QString text = m_searchBox->text();
    if (text.isEmpty())
        return;
    // Shift is read at the moment of the call, so it reverses the direction for F3, Return and a
    // click on the button alike.
    const bool backward = QApplication::keyboardModifiers() & Qt::ShiftModifier;
    const QTextDocument::FindFlags flags =
        QTextDocument::FindCaseSensitively | (backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
    const QTextCursor kept = m_editor->textCursor();
    if (m_editor->find(text, flags))
        return;
    m_editor->moveCursor(backward ? QTextCursor::End : QTextCursor::Start);
    // The jump has already moved the cursor, so when the text occurs nowhere the user's place and
    // selection are put back.
    if (!m_editor->find(text, flags))
        m_editor->setTextCursor(kept);
}

bool kzcodeeditorwidget::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool run = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                         && (key->modifiers() & Qt::AltModifier);
        const bool search = key->key() == Qt::Key_F && (key->modifiers() & Qt::ControlModifier);
        if (run || search) {
            // Accepting a shortcut override makes Qt deliver the key as a normal key press instead
            // of triggering a shortcut bound to it.
            event->accept();
            return true;
        }
    }
    return KZDockWidget::event(event);
}

// Also receives the keys that the editor ignored, since Qt passes an ignored key press on to the
// parent widgets.
void kzcodeeditorwidget::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key == Qt::Key_F3) {
        searchText();
    } else if (key == Qt::Key_F7) {
        onMenuRun();
    } else if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (modifiers & Qt::AltModifier)) {
        onMenuRun();
    } else if (key == Qt::Key_F && (modifiers & Qt::ControlModifier)) {
        const QTextCursor cursor = m_editor->textCursor();
        if (cursor.hasSelection()) {
            m_searchBox->setText(cursor.selectedText());
            // The search starts at the selection just copied, so it moves on to the next
            // occurrence of the same text.
            searchText();
        } else {
            m_searchBox->setFocus();
        }
    } else if (key == Qt::Key_Escape) {
        // During a run Escape only stops the script. The output and the error mark are cleared by
        // an Escape pressed when nothing runs.
        if (m_running) {
            KZScript::stop();
        } else {
            m_editor->setErrorLine(-1);
            m_output->clear();
        }
    }
    // The QWidget handler ignores the key, so it travels on to the parent widget after the dock
    // has acted on it.
    QWidget::keyPressEvent(event);
}
