/*
 * Drives the code editor dock inside a whole main window by real key presses and reads the results
 * back from the output pane, the gutter, the undo stack and the project's meshes. The tests share
 * one window and depend on their order: the first starts the session and opens the dock, and the
 * two after it require the dock to be still visible. Most programs go in through typeAndRun(),
 * whose F7 press returns after the script has ended, so the checks follow at once without waiting.
 * The undo stack also carries over, so its counts are compared with values taken at the start of a
 * test and not with fixed numbers.
 */
#include "kztest.h"
#include "kzwindowsession.h"

#include "mesh/kzmeshnode.h"
#include "render/kzopenglwidget.h"
#include "scene/kzproject.h"
#include "scene/kzshadernode.h"
#include "script/kzscript.h"
#include "ui/kzcodeeditorwidget.h"
#include "ui/kzcodewidget.h"

#include <QFile>
#include <QLineEdit>
#include <QImage>
#include <QTextBlock>
#include <QTimer>
#include <QUndoStack>

#include <memory>

using kzsession::entry;

// A user opens the code editor from the Widget menu, types a line and presses F7: the output pane
// shows what the script printed; a typo marks its line red in the gutter. F7 again stops a script
// that does not end.
class tst_KZCodeEditorSession : public QObject
{
    Q_OBJECT

    kzsession::RestartFolder m_session;
    // A reference to the session's own pointer, so the tests see whatever window the session holds
    // at the moment. It must stay declared after m_session, because members are initialised in the
    // order of declaration.
    std::unique_ptr<kzmainwidget> &m_window = m_session.window;

    QMenu *widgetMenu() const { return m_window->findChild<QMenu *>(QStringLiteral("menuWidget")); }
    // Looked up by type at each call, so no pointer is kept that would dangle once the window is
    // gone. It is null when the window has no such child, which is why the tests verify it first.
    kzcodeeditorwidget *dock() const { return m_window->findChild<kzcodeeditorwidget *>(); }

    // Replaces the editor's text by typing and presses F7 in the editor.
    void typeAndRun(const QString &program)
    {
        KZCodeWidget *editor = dock()->editor();
        editor->setFocus();
        editor->selectAll();
        // Empties the editor first; otherwise the new program would be added to the one left by
        // the test before.
        QTest::keyClick(editor, Qt::Key_Delete);
        QTest::keyClicks(editor, program);
        QTest::keyClick(editor, Qt::Key_F7);
    }

private slots:
    void initTestCase() { m_session.open(); }
    void cleanupTestCase()
    {
        // The window is destroyed while the renderer instance still exists, then the instance, and
        // the session is closed last.
        m_window.reset();
        delete KZRenderer::instance();
        m_session.close();
    }

    void theDockRunsWhatIsTypedAndMarksATypo()
    {
        QVERIFY(m_session.start());
        QAction *open = entry(widgetMenu(), QStringLiteral("codeEditorWidget"));
        QVERIFY(open && open->isEnabled());
        QAction *run = m_window->findChild<QAction *>(QStringLiteral("actionRun"));
        QVERIFY(run && run->isEnabled());
        open->trigger();
        QVERIFY(dock() && dock()->isVisible());
        // Key focus belongs to the active window, so the dock is activated before anything is
        // typed.
        QVERIFY(kzsession::activate(dock()));

        typeAndRun(QStringLiteral("print(1/3)"));
        // One third is printed with six significant digits. Just the first block is compared, so
        // the check does not depend on what follows the printed line.
        QCOMPARE(dock()->output()->document()->firstBlock().text(), QStringLiteral("0.333333"));
        QCOMPARE(dock()->editor()->errorLine(), -1);

        typeAndRun(QStringLiteral("prnt(1/3)"));
        // The rest of the message is the script engine's wording, so the test compares no more
        // than the part that holds the line number.
        QVERIFY2(dock()->output()->toPlainText().startsWith(QStringLiteral("uncaught exception at line 1 : ")),
                 qPrintable(dock()->output()->toPlainText()));
        QCOMPARE(dock()->editor()->errorLine(), 1);
        KZCodeWidget *editor = dock()->editor();
        // The gutter paints each number beside its text line, so the top of the first block's
        // cursor rectangle is also the top of its row there. The pixel tested lies one to the
        // right and one below that corner.
        const int top = editor->cursorRect(QTextCursor(editor->document()->firstBlock())).top();
        const QImage gutter = editor->lineNumberArea()->grab().toImage();
        QCOMPARE(gutter.pixelColor(1, top + 1), QColor(255, 0, 0));

        // Alt+Return in the editor runs the script (in the window it is Zen).
        editor->selectAll();
        // The first typed character replaces the selection, so no Delete is needed here.
        QTest::keyClicks(editor, QStringLiteral("2 + 2"));
        QTest::keyClick(editor, Qt::Key_Return, Qt::AltModifier);
        QCOMPARE(dock()->output()->toPlainText(), QStringLiteral("4"));
        QCOMPARE(dock()->editor()->errorLine(), -1);
        // Zen staying unchecked shows that the editor used the key and the window did not act on
        // it as well.
        QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actionZen"))->isChecked());
        // From the dock's search box too, where the window would take the key.
        dock()->output()->clear();
        dock()->searchBox()->setFocus();
        QVERIFY(dock()->searchBox()->hasFocus());
        QTest::keyClick(dock()->searchBox(), Qt::Key_Return, Qt::AltModifier);
        // The pane was cleared before the key press, so this 4 can come from the second run alone.
        QCOMPARE(dock()->output()->toPlainText(), QStringLiteral("4"));
        QVERIFY(!m_window->findChild<QAction *>(QStringLiteral("actionZen"))->isChecked());
    }

    void f7StopsAScriptThatDoesNotEnd()
    {
        QVERIFY(dock() && dock()->isVisible());
        QAction *run = m_window->findChild<QAction *>(QStringLiteral("actionRun"));
        const int before = m_window->undoStack()->count();
        QString runText;
        // Must be armed before typeAndRun(), which does not return while the script loops. The
        // timer fires from the events handled during the run.
        QTimer::singleShot(300, this, [this, run, &runText] {
            // The text is read before F7 is pressed, while the action still offers Stop; after the
            // run it must be Run again.
            runText = run->text();
            QTest::keyClick(dock()->editor(), Qt::Key_F7);
        });
        typeAndRun(QStringLiteral("while (true) {}"));
        QVERIFY(!KZScript::isRunning());
        QCOMPARE(runText, QStringLiteral("Stop"));
        QCOMPARE(run->text(), QStringLiteral("Run"));
        QCOMPARE(dock()->output()->toPlainText(), QStringLiteral("The script was stopped."));
        // The stopped loop changed nothing in the scene, so the stack must not have grown.
        QCOMPARE(m_window->undoStack()->count(), before);

        typeAndRun(QStringLiteral("2 + 2"));
        QCOMPARE(dock()->output()->toPlainText(), QStringLiteral("4"));
    }

    // A typed script builds a shaded quad through the scene classes: the views show it, and one
    // Ctrl+Z takes the whole run back.
    void aScriptThatAddsAMeshIsOneUndoStep()
    {
        QVERIFY(dock() && dock()->isVisible());
        QVERIFY(kzsession::activate(m_window.get()));
        KZOpenGLWidget *view = kzsession::activeFrontView(*m_window);
        QVERIFY(view && view->camera());
        KZProject *project = m_window->project();
        const int meshes = project->meshes().size();
        const int steps = m_window->undoStack()->count();
        // The picture without the quad serves both comparisons: more than 40 pixels must differ
        // after the run and none after the undo.
        const QImage before = view->grabFramebuffer();
        // The quad spans -1 to 1 in x and y, so the origin is its middle and changes are looked
        // for around that pixel.
        const QPoint centre = kzsession::pixelOf(view->camera(), zvm::Vector3(0, 0, 0)).toPoint();

        QVERIFY(kzsession::activate(dock()));
        // The second polygon uses the same four vertices in reverse order, which gives the quad a
        // face towards each side and makes two live faces.
        typeAndRun(QStringLiteral("var m = SYS.addMesh(); m.setName('Typed');"
                                  " m.addVertex(new Vector3(-1, -1, 0)); m.addVertex(new Vector3(1, -1, 0));"
                                  " m.addVertex(new Vector3(1, 1, 0)); m.addVertex(new Vector3(-1, 1, 0));"
                                  " var s = SYS.addBasicShader();"
                                  " m.addPolygon([0, 1, 2, 3]).setShader(s); m.addPolygon([3, 2, 1, 0]).setShader(s);"));
        QCOMPARE(dock()->editor()->errorLine(), -1);
        QCOMPARE(project->meshes().size(), meshes + 1);
        KZMeshNode *mesh = project->meshes().last();
        QCOMPARE(mesh->name(), QStringLiteral("Typed"));
        QCOMPARE(kzsession::liveFaces(mesh), 2);
        QCOMPARE(m_window->undoStack()->count(), steps + 1);
        // Entries are numbered from 0, so with steps entries before the run the new one has the
        // index steps.
        QCOMPARE(m_window->undoStack()->text(steps), QStringLiteral("code::Evaluate"));
        QVERIFY(kzsession::changedPixelsAround(view->grabFramebuffer(), before, centre) > 40);

        // Ctrl+Z in the editor undoes its text; the window's undo is pressed in the views.
        QVERIFY(kzsession::activate(m_window.get()));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
        // An undone entry stays on the stack for redo, so the count is still steps + 1; the index
        // is what goes back to steps.
        QCOMPARE(m_window->undoStack()->index(), steps);
        // Either outcome is accepted: the mesh may stay in the project's list marked as deleted,
        // or leave the list.
        QVERIFY(mesh->isDeleted() || !project->meshes().contains(mesh));
        QCOMPARE(kzsession::changedPixelsAround(view->grabFramebuffer(), before, centre), 0);
    }

    // The example script of the README's scripting section, run from the editor as printed, makes
    // its mesh: five vertices, five polygons with the material it adds, and one printed line.
    void theReadmeExampleMakesItsMesh()
    {
        QFile readme(QStringLiteral(KZ_TEST_DATA_DIR "/../../README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(readme.readAll());
        // The line breaks in the pattern make sure that the heading is matched as a line of its
        // own and not as a mention in running text.
        const int section = text.indexOf(QStringLiteral("\n## Scripting and add-ons\n"));
        QVERIFY(section >= 0);
        const QString fence = QStringLiteral("```js\n");
        // The search starts at the heading, so code blocks of earlier sections are passed over.
        const int begin = text.indexOf(fence, section);
        const int end = text.indexOf(QStringLiteral("\n```\n"), begin);
        QVERIFY(begin > section && end > begin);
        // The end is the position of the line break before the closing fence, so the script comes
        // out without either fence and without a last empty line.
        const QString script = text.mid(begin + fence.size(), end - begin - fence.size());

        QVERIFY(dock());
        dock()->show();
        KZProject *project = m_window->project();
        // The index is used because the test before leaves an undone entry: with index n and count
        // n + 1, a new entry replaces the undone one, so the index rises to n + 1 while the count
        // does not change.
        const int steps = m_window->undoStack()->index();
        // Set as a whole and not typed: typed keys would go through the editor's own indentation
        // after Enter and before a closing brace, and the script would no longer be the printed
        // one.
        dock()->editor()->setPlainText(script);
        dock()->editor()->setFocus();
        QTest::keyClick(dock()->editor(), Qt::Key_F7);
        QCOMPARE(dock()->editor()->errorLine(), -1);
        QCOMPARE(dock()->output()->toPlainText(), QStringLiteral("Pyramid: 5 vertices, 5 polygons"));
        QCOMPARE(m_window->undoStack()->index(), steps + 1);
        KZMeshNode *mesh = project->meshes().last();
        QCOMPARE(mesh->name(), QStringLiteral("Pyramid"));
        QCOMPARE(mesh->vertexCount(), 5);
        QCOMPARE(kzsession::liveFaces(mesh), 5);
        // The loop goes over the face slots of the mesh and follows each shader index back to the
        // project, so a single face without the material fails the test.
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            QVERIFY(face);
            const KZShaderNode *shader = project->shader(face->shaderIndex);
            QVERIFY(shader);
            QCOMPARE(shader->name(), QStringLiteral("Stone"));
        }
    }
};

KZ_TEST(tst_KZCodeEditorSession)
#include "tst_kzcodeeditorsession.moc"
