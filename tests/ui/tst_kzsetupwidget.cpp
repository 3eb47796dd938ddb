/*
 * Drives the panel with hand-made mouse, key and drag events and compares what its widgets show
 * with the project data and the undo stack. Each test starts from init(), which brings up the
 * window, and ends in cleanup(). Between them the tests mostly act through the private helpers: a
 * right click answered by a scripted menu, a drop of node data on the item list, a morph built by
 * commands. A typical check notes the stack's count, acts, and expects one more step or none, then
 * undoes it and looks at the lists again. Drops land in the current frame, so a frame has to be
 * created or selected before them.
 */
#include "kzbonetreefixture.h"
#include "kztest.h"

#include "mesh/kzmeshnode.h"
#include "rig/kzmorph.h"
#include "rig/kztagmorph.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznodemimedata.h"
#include "scene/kznoderegistry.h"
#include "scene/kzproject.h"
#include "ui/kzsetupwidget.h"
#include "undo/kzdisplaycommands.h"
#include "undo/kzmorphcommands.h"
#include "undo/kznodecommands.h"
#include "undo/kztagcommands.h"
#include "widgets/kzdraggedlistwidget.h"
#include "widgets/kzplaintextedit.h"

#include <QComboBox>
#include <QDataStream>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>

// The model-information panel over the real main window: the four model texts, the frames with
// their menus, renames and moves, the items dropped from the bone and morph panels, and the
// payloads it refuses.
class tst_KZSetupWidget : public QObject, private kzbones::Fixture
{
    Q_OBJECT
private:
    kzsetupwidget *setup() const { return window->setupWidget(); }
    // The move test needs this type, not just a QListWidget, to reach the running drag through
    // currentDrag().
    KZDraggedListWidget *frames() const { return qobject_cast<KZDraggedListWidget *>(setup()->displayNodeList()); }
    KZDraggedListWidget *items() const { return qobject_cast<KZDraggedListWidget *>(setup()->displayItemList()); }
    template <typename T>
    T *child(const char *name) const
    {
        // The search goes through all levels below the panel and matches both type and object
        // name. It gives null when either differs, so T must be the widget's class or a base of
        // it.
        return setup()->findChild<T *>(QLatin1String(name));
    }
    static KZProject *project() { return KZProject::instance(); }

    static void sendMouse(QWidget *target, QEvent::Type type, const QPoint &point, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        // The point is in the target's own coordinates, so list events go to the viewport.
        // "button" is the one that changed and "buttons" those held afterwards: a release passes
        // NoButton in the second, a move passes it in the first.
        QMouseEvent event(type, point, target->mapToGlobal(point), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    // A right click on the list; returns the texts of the menu it opened ("" when none) and
    // chooses the entry named, if any.
    QStringList rightClick(QListWidget *list, const QPoint &point, const QString &choose = QString())
    {
        QStringList texts;
        bool opened = false;
        // The hook answers the menu in place of a user, while the mouse events below are being
        // handled. It captures this call's locals by reference, so it has to be cleared again
        // before the function returns.
        dialogs->onMenu = [&](QMenu &menu) -> QAction * {
            opened = true;
            QAction *chosen = nullptr;
            for (QAction *action : menu.actions()) {
                texts << action->text();
                if (action->text() == choose)
                    chosen = action;
            }
            return chosen;
        };
        sendMouse(list->viewport(), QEvent::MouseButtonPress, point, Qt::RightButton, Qt::RightButton);
        sendMouse(list->viewport(), QEvent::MouseButtonRelease, point, Qt::RightButton, Qt::NoButton);
        dialogs->onMenu = nullptr;
        // One null string stands for "no menu", which keeps that case apart from a menu that
        // opened without entries, where the list is empty.
        return opened ? texts : QStringList{QString()};
    }
    static QPoint emptySpace(const QListWidget *list)
    {
        // Five pixels above the lower edge lies below the rows as long as the list is short; these
        // tests put at most three rows in one.
        return QPoint(10, list->viewport()->height() - 5);
    }
    static QPoint rowPoint(const QListWidget *list, int row)
    {
        // The rectangle is in viewport coordinates, which is what sendMouse() expects for the
        // viewport. The row must exist.
        return list->visualItemRect(list->item(row)).center();
    }
    // "Create" from the frame list's menu; the new frame is selected and current.
    KZDisplayNode *createFrame()
    {
        // If no menu opened, currentFrame() would still return the frame selected before, so tests
        // that depend on the creation also check the step count or the list of frames.
        rightClick(frames(), emptySpace(frames()), QStringLiteral("Create"));
        return setup()->currentFrame();
    }
    static QStringList rowTexts(const QListWidget *list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i) {
            // Hidden rows are left out, so the texts are those a user can see, in list order.
            if (!list->item(i)->isHidden())
                texts << list->item(i)->text();
        }
        return texts;
    }
    // Drags the data over the item list and drops it; true when the list accepted the drag.
    bool drop(const QMimeData *data)
    {
        QWidget *viewport = items()->viewport();
        const QPoint point = viewport->rect().center();
        // The enter event has to come first, because QApplication passes the later move and drop
        // events on to the widget that accepted it. They are sent directly, without a QDrag, so no
        // drag loop runs.
        QDragEnterEvent enter(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QDropEvent event(point, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
        // This reports the enter event alone. A payload can be accepted here and still add nothing
        // when it is dropped.
        return enter.isAccepted();
    }
    void dropNode(KZNode *node, const QString &type)
    {
        // The events only point to the data and are handled before drop() returns, so it can be
        // freed here right afterwards.
        std::unique_ptr<QMimeData> data(createNodeMimeData(node, type));
        drop(data.get());
    }
    // A mesh with a morph tag holding one morph.
    KZMorph *morph(const QString &name)
    {
        action("actionCreateMeshNode")->trigger();
        // The menu action makes the new mesh the current node, which is how the helper gets hold
        // of it.
        auto *cube = qobject_cast<KZMeshNode *>(solution()->currentNode());
        if (!cube)
            return nullptr;
        auto *tag = new KZTagMorph;
        cube->addTag(tag);
        // The tag is pushed before the morph, since the morph's command refers to it. The helper
        // leaves several steps on the stack, so a test takes its step count after calling it.
        solution()->pushCommand(new addTagCommand(cube, tag));
        auto *morph = new KZMorph;
        morph->setName(name);
        solution()->pushCommand(new addMorphCommand(cube, tag, morph));
        return morph;
    }

private slots:
    void init()
    {
        // This must run first, as setup() goes through the window. Showing the panel at a fixed
        // size then gives the lists a real layout for the mouse points.
        start();
        setup()->show();
        setup()->resize(520, 420);
    }
    void cleanup() { stop(); }

    void formAndEmptyState()
    {
        QCOMPARE(setup()->objectName(), QStringLiteral("setupWidget"));
        QCOMPARE(window->displayNodeList(), setup()->displayNodeList());
        // isHidden() tells whether the widget itself was hidden. Unlike isVisible() it does not
        // depend on which tab is in front, and here the test expects another page to be current.
        QVERIFY(!child<QLineEdit>("info_Line0")->isHidden());
        QVERIFY(child<QLineEdit>("info_Line1")->isHidden());
        QVERIFY(child<QLineEdit>("info_Line0")->text().isEmpty());
        QVERIFY(child<KZPlainTextEdit>("info_Text0")->toPlainText().isEmpty());
        QCOMPARE(child<QTabWidget>("tabWidget")->currentWidget()->objectName(), QStringLiteral("tabWidgetPage17"));
        // With no frame selected the name field shows this text and is disabled, so it cannot be
        // taken for a frame's name and edited.
        QCOMPARE(child<QLineEdit>("disp_Line0")->text(), QStringLiteral("not selected."));
        QVERIFY(!child<QLineEdit>("disp_Line0")->isEnabled());
        QVERIFY(!child<QComboBox>("morph_combo")->isEnabled());
    }

    void informationTextsOneStepPerChangedField()
    {
        auto *name = child<QLineEdit>("info_Line0");
        auto *comment = child<KZPlainTextEdit>("info_Text0");
        // A widget takes the focus only while it is visible, so the page with the text fields
        // comes to the front first.
        child<QTabWidget>("tabWidget")->setCurrentIndex(0);
        const int steps = stack()->count();
        name->setFocus();
        name->setText(QStringLiteral("初音"));
        // Setting the text by itself commits nothing; Return does, and pushes the one step counted
        // below.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Rename Node"));
        QCOMPARE(project()->modelName(), QStringLiteral("初音"));
        // An unchanged field commits nothing.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(stack()->count(), steps + 1);

        child<QRadioButton>("lang_radio1")->click();
        auto *commentEnglish = child<KZPlainTextEdit>("info_Text1");
        auto *nameEnglish = child<QLineEdit>("info_Line1");
        QVERIFY(!commentEnglish->isHidden());
        QVERIFY(!nameEnglish->isHidden());
        QVERIFY(comment->isHidden());
        QVERIFY(name->isHidden());
        // The English fields sit in the cells of the Japanese ones.
        auto *grid = qobject_cast<QGridLayout *>(name->parentWidget()->layout());
        QVERIFY(grid);
        for (const auto &pair : {qMakePair<QWidget *, QWidget *>(name, nameEnglish),
                                 qMakePair<QWidget *, QWidget *>(comment, commentEnglish)}) {
            int r0, c0, rs0, cs0, r1, c1, rs1, cs1;
            // getItemPosition() needs somewhere to put the spans as well, but only row and column
            // are compared.
            grid->getItemPosition(grid->indexOf(pair.first), &r0, &c0, &rs0, &cs0);
            grid->getItemPosition(grid->indexOf(pair.second), &r1, &c1, &rs1, &cs1);
            QCOMPARE(QPoint(c1, r1), QPoint(c0, r0));
        }
        commentEnglish->setFocus();
        // The tags are there to show that the comment is kept as plain text: they must come back
        // letter for letter and not turn into formatting.
        commentEnglish->setPlainText(QStringLiteral("a <b>bold</b> comment"));
        // Leaving the field ends the edit.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        // The event is sent by hand, so the commit does not depend on the test window being the
        // active one.
        QApplication::sendEvent(commentEnglish, &leave);
        QCOMPARE(stack()->count(), steps + 2);
        QCOMPARE(project()->commentEnglish(), QStringLiteral("a <b>bold</b> comment"));
        QCOMPARE(project()->modelName(), QStringLiteral("初音"));

        // Steps come off in reverse order: the first undo empties the English comment and leaves
        // the name, the second empties the name. The redo then brings back the name alone.
        stack()->undo();
        QVERIFY(project()->commentEnglish().isEmpty());
        QVERIFY(commentEnglish->toPlainText().isEmpty());
        QCOMPARE(name->text(), QStringLiteral("初音"));
        stack()->undo();
        QVERIFY(project()->modelName().isEmpty());
        QVERIFY(name->text().isEmpty());
        stack()->redo();
        QCOMPARE(name->text(), QStringLiteral("初音"));

        // A reset document empties the fields.
        project()->clear();
        // The redo above put the name back, so there is something for the reset to empty.
        QVERIFY(name->text().isEmpty());
        QVERIFY(commentEnglish->toPlainText().isEmpty());
        QCOMPARE(child<QLineEdit>("disp_Line0")->text(), QStringLiteral("not selected."));
    }

    void frameMenus()
    {
        // Empty space in the frame list offers only creation, while the item list opens no menu at
        // all when there is no frame.
        QCOMPARE(rightClick(frames(), emptySpace(frames())), QStringList{QStringLiteral("Create")});
        QCOMPARE(rightClick(items(), emptySpace(items())), QStringList{QString()});
        const int steps = stack()->count();
        KZDisplayNode *frame = createFrame();
        QVERIFY(frame);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Add Node"));
        QCOMPARE(project()->displayNodes().last(), frame);
        QCOMPARE(rowTexts(frames()), QStringList{frame->name()});
        QCOMPARE(child<QLineEdit>("disp_Line0")->text(), frame->name());
        QVERIFY(child<QLineEdit>("disp_Line0")->isEnabled());
        QCOMPARE(rightClick(frames(), rowPoint(frames(), 0)),
                 QStringList({QStringLiteral("Create"), QStringLiteral("Delete")}));

        rightClick(frames(), rowPoint(frames(), 0), QStringLiteral("Delete"));
        QCOMPARE(stack()->undoText(), QStringLiteral("Remove DisplayNode"));
        // Deleting marks the frame and does not free it, so the pointer can still be read here and
        // undo brings back the same object.
        QVERIFY(frame->isDeleted());
        QVERIFY(rowTexts(frames()).isEmpty());
        QCOMPARE(child<QLineEdit>("disp_Line0")->text(), QStringLiteral("not selected."));
        stack()->undo();
        QCOMPARE(rowTexts(frames()), QStringList{frame->name()});
        QCOMPARE(setup()->currentFrame(), frame);
    }

    void renamesFromTheFieldAndTheInlineEditor()
    {
        KZDisplayNode *frame = createFrame();
        QVERIFY(frame);
        auto *field = child<QLineEdit>("disp_Line0");
        field->setFocus();
        field->setText(QStringLiteral("Face"));
        QTest::keyClick(field, Qt::Key_Return);
        // The two ways of renaming push different commands. The undo text, "Rename DisplayNode"
        // for the field and "Rename Node" for the inline editor, shows which one ran.
        QCOMPARE(stack()->undoText(), QStringLiteral("Rename DisplayNode"));
        QCOMPARE(frame->name(), QStringLiteral("Face"));
        QCOMPARE(frames()->item(0)->text(), QStringLiteral("Face"));

        // QVERIFY returns from this lambda, not from the test, so the checks after a call still
        // run when no editor was found.
        const auto edit = [this](const QString &text, Qt::Key key) {
            frames()->setFocus();
            frames()->setCurrentRow(0);
            // Return on the current row opens the editor, a line edit placed inside the list's
            // viewport.
            QTest::keyClick(frames(), Qt::Key_Return);
            auto *editor = frames()->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            // Typing must replace the old name, not add to it.
            editor->selectAll();
            QTest::keyClicks(editor, text);
            QTest::keyClick(editor, key);
            // The delegate commits an accepted edit from the event loop.
            QCoreApplication::processEvents();
            // processEvents() leaves deferred deletions alone. Without this line the closed editor
            // could still be a child of the viewport, and the next call's findChild() might pick
            // it up.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        int steps = stack()->count();
        edit(QStringLiteral("Body"), Qt::Key_Return);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Rename Node"));
        QCOMPARE(frame->name(), QStringLiteral("Body"));
        QCOMPARE(field->text(), QStringLiteral("Body"));
        // The row may be edited only while a rename is going on; afterwards the flag is gone
        // again.
        QVERIFY(!(frames()->item(0)->flags() & Qt::ItemIsEditable));

        // Escape cancels: no step, the name and the row stay.
        steps = stack()->count();
        edit(QStringLiteral("Legs"), Qt::Key_Escape);
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(frame->name(), QStringLiteral("Body"));
        QCOMPARE(frames()->item(0)->text(), QStringLiteral("Body"));
        // Accepting the unchanged name pushes nothing either.
        edit(QStringLiteral("Body"), Qt::Key_Return);
        QCOMPARE(stack()->count(), steps);

        // The cancelled and the unchanged edits left no step, so a single undo leads from "Body"
        // straight back to "Face".
        stack()->undo();
        QCOMPARE(frame->name(), QStringLiteral("Face"));
        QCOMPARE(frames()->item(0)->text(), QStringLiteral("Face"));
    }

    void movingRowsIsOneStep()
    {
        KZDisplayNode *a = createFrame();
        KZDisplayNode *b = createFrame();
        KZDisplayNode *c = createFrame();
        QVERIFY(a && b && c);
        const QList<KZDisplayNode *> before = project()->displayNodes();
        const int steps = stack()->count();
        // Drag the first row below the last one.
        frames()->setCurrentRow(0);
        // ignoreMessage() also demands the message: the test fails if it never comes. It has to be
        // set up before the code that logs it.
        QTest::ignoreMessage(QtDebugMsg, "KZDrag::startEx");
        const QPoint press = rowPoint(frames(), 0);
        sendMouse(frames()->viewport(), QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
        // A drag begins once the pointer has moved far enough. With a start distance of 10 this
        // moves it by 11 pixels.
        sendMouse(frames()->viewport(), QEvent::MouseMove, press + QPoint(QApplication::startDragDistance() + 1, 0),
                  Qt::NoButton, Qt::LeftButton);
        // The mouse move has returned while the drag is still there, so it does not block and the
        // test can play the drop itself.
        QVERIFY(frames()->currentDrag());
        const QRect last = frames()->visualItemRect(frames()->item(2));
        // Ten pixels under the last row means "after the end", so a, b, c becomes b, c, a.
        const QPoint below(last.center().x(), last.bottom() + 10);
        // The drag owns this data, so the events using it must be sent before the deferred
        // deletion below.
        const QMimeData *data = frames()->currentDrag()->mimeData();
        QDragEnterEvent enter(below, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frames()->viewport(), &enter);
        QDragMoveEvent move(below, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frames()->viewport(), &move);
        QDropEvent event(below, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(frames()->viewport(), &event);
        // The closing message comes when the drag object is deleted, which the next line forces.
        QTest::ignoreMessage(QtDebugMsg, "Drag END");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Move DisplayNode"));
        QCOMPARE(project()->displayNodes(), QList<KZDisplayNode *>({b, c, a}));
        stack()->undo();
        QCOMPARE(project()->displayNodes(), before);
    }

    void withoutAFrameNothingHappens()
    {
        KZBone *arm = bone(skeleton(), QStringLiteral("arm"));
        createFrame();
        // The frame still exists; it is just no longer selected, and that is enough to disable the
        // name field and refuse drops.
        frames()->clearSelection();
        QCOMPARE(child<QLineEdit>("disp_Line0")->text(), QStringLiteral("not selected."));
        QVERIFY(!child<QLineEdit>("disp_Line0")->isEnabled());
        const int steps = stack()->count();
        dropNode(arm, boneMimeType());
        rightClick(items(), emptySpace(items()), QStringLiteral("Delete"));
        QCOMPARE(stack()->count(), steps);
    }

    void itemsOfBones()
    {
        KZBoneContainer *s = skeleton();
        KZBone *arm = bone(s, QStringLiteral("arm"));
        KZBone *leg = bone(s, QStringLiteral("leg"));
        KZDisplayNode *frame = createFrame();
        QVERIFY(frame);
        int steps = stack()->count();
        dropNode(arm, boneMimeType());
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Add DisplayItem"));
        // The bone is already in the frame, so the second drop pushes nothing.
        dropNode(arm, boneMimeType());
        QCOMPARE(stack()->count(), steps + 1);
        dropNode(leg, boneMimeType());
        QCOMPARE(rowTexts(items()), QStringList({"arm", "leg"}));
        KZDisplayItem *first = frame->item(0);

        // Delete with an empty selection opens no macro; on the row it removes the entry.
        steps = stack()->count();
        items()->clearSelection();
        rightClick(items(), emptySpace(items()), QStringLiteral("Delete"));
        QCOMPARE(stack()->count(), steps);
        items()->setCurrentRow(0);
        rightClick(items(), rowPoint(items(), 0), QStringLiteral("Delete"));
        QCOMPARE(stack()->count(), steps + 1);
        QCOMPARE(stack()->undoText(), QStringLiteral("Remove DisplayItem"));
        QCOMPARE(rowTexts(items()), QStringList{"leg"});
        // The removed bone can come back as a new record.
        dropNode(arm, boneMimeType());
        QCOMPARE(rowTexts(items()), QStringList({"leg", "arm"}));
        QVERIFY(frame->items().last() != first);
        // The first undo takes back the renewed entry at the end, the second the removal, which
        // puts "arm" back in front of "leg".
        stack()->undo();
        stack()->undo();
        QCOMPARE(rowTexts(items()), QStringList({"arm", "leg"}));

        // A deleted skeleton's bones leave the list and come back at their places on undo.
        solution()->pushCommand(new deleteNodeCommand(s));
        QVERIFY(rowTexts(items()).isEmpty());
        // The frame keeps both records while their rows are gone. That is how undo can show them
        // again in the same order.
        QCOMPARE(frame->itemCount(), 2);
        stack()->undo();
        QCOMPARE(rowTexts(items()), QStringList({"arm", "leg"}));
    }

    void itemsOfMorphsAndTheirPanel()
    {
        KZMorph *smile = morph(QStringLiteral("smile"));
        QVERIFY(smile);
        KZBone *arm = bone(skeleton(), QStringLiteral("arm"));
        KZDisplayNode *frame = createFrame();
        dropNode(smile, morphMimeType());
        dropNode(arm, boneMimeType());
        QCOMPARE(rowTexts(items()), QStringList({"smile", "arm"}));
        auto *combo = child<QComboBox>("morph_combo");
        items()->setCurrentRow(1);
        // Row 1 is the bone, which has no panel to choose: the combo is emptied as well as
        // disabled.
        QVERIFY(!combo->isEnabled());
        QCOMPARE(combo->count(), 0);
        items()->setCurrentRow(0);
        QVERIFY(combo->isEnabled());
        QCOMPARE(combo->count(), 5);
        QCOMPARE(combo->itemText(3), QStringLiteral("RightTop"));
        QCOMPARE(combo->currentIndex(), 0);
        QCOMPARE(setup()->currentItem(), frame->item(0));

        // The combo's index is the morph's panel number, so choosing entry 3 stores 3, and undo
        // goes back to the initial 0.
        combo->setCurrentIndex(3);
        QCOMPARE(stack()->undoText(), QStringLiteral("Edit MorphNode"));
        QCOMPARE(smile->panelNumber(), 3);
        // The panel change keeps the item selected.
        QCOMPARE(items()->selectedItems().size(), 1);
        QCOMPARE(items()->selectedItems().first()->text(), QStringLiteral("smile"));
        QCOMPARE(setup()->currentItem(), frame->item(0));
        QVERIFY(combo->isEnabled());
        // Any other step clears the item selection and the combo.
        stack()->undo();
        QCOMPARE(smile->panelNumber(), 0);
        QVERIFY(items()->selectedItems().isEmpty());
        QVERIFY(!setup()->currentItem());
        QCOMPARE(combo->count(), 0);
        QVERIFY(!combo->isEnabled());
    }

    void framesItemsAndTextsSurviveSaveAndOpen()
    {
        KZBoneContainer *s = skeleton();
        KZBone *arm = bone(s, QStringLiteral("arm"));
        KZBone *leg = bone(s, QStringLiteral("leg"));
        KZMorph *smile = morph(QStringLiteral("smile"));
        QVERIFY(smile);
        KZDisplayNode *face = createFrame();
        solution()->pushCommand(new renameDisplayNodeCommand(face, QStringLiteral("Face")));
        // A drop goes to the current frame. createFrame() makes the new one current, so the morph
        // lands in "Face" and the two bones in "Body".
        dropNode(smile, morphMimeType());
        KZDisplayNode *body = createFrame();
        solution()->pushCommand(new renameDisplayNodeCommand(body, QStringLiteral("Body")));
        // The bones go in against their order of creation, so the file has to keep the order of
        // the items and not that of the skeleton.
        dropNode(leg, boneMimeType());
        dropNode(arm, boneMimeType());
        // The position is the field number given to the rename command: 0 name, 1 comment, 2
        // English name, 3 English comment. The line break must survive saving too.
        const QStringList texts = {QStringLiteral("名前"), QStringLiteral("コメント\n二行目"),
                                   QStringLiteral("Name"), QStringLiteral("Comment")};
        for (int i = 0; i < 4; ++i)
            solution()->pushCommand(new renameKZPNodeCommand(project(), texts.at(i), i));

        const QString path = dir->filePath(QStringLiteral("frames.kzm"));
        QVERIFY(solution()->saveAs(path));
        // Emptying the project first makes sure that what is checked afterwards came from the
        // file. From here on the frames are looked up through project(), not through the old
        // pointers.
        project()->clear();
        QVERIFY(rowTexts(frames()).isEmpty());
        QVERIFY(solution()->open(path));

        QCOMPARE(project()->modelName(), texts.at(0));
        QCOMPARE(project()->comment(), texts.at(1));
        QCOMPARE(project()->modelNameEnglish(), texts.at(2));
        QCOMPARE(project()->commentEnglish(), texts.at(3));
        QCOMPARE(child<QLineEdit>("info_Line0")->text(), texts.at(0));
        QCOMPARE(child<KZPlainTextEdit>("info_Text0")->toPlainText(), texts.at(1));
        QCOMPARE(rowTexts(frames()), QStringList({"Face", "Body"}));
        QStringList shown;
        for (const KZDisplayNode *frame : project()->displayNodes()) {
            QStringList names;
            // Bones and morphs are both read through KZContainerNode, so one loop can name either
            // kind, as in "Body:leg,arm".
            for (const KZDisplayItem *item : frame->items())
                names << static_cast<KZContainerNode *>(item->node.data())->name();
            shown << frame->name() + QLatin1Char(':') + names.join(QLatin1Char(','));
        }
        QCOMPARE(shown, QStringList({"Face:smile", "Body:leg,arm"}));
        frames()->setCurrentRow(1);
        QCOMPARE(rowTexts(items()), QStringList({"leg", "arm"}));
    }

    void illegalPayloadsAddNothing_data()
    {
        // The text picks the branch that builds the payload. "wrong type" has none of its own and
        // takes the final else, as would any new kind added without a branch.
        QTest::addColumn<QString>("kind");
        QTest::newRow("foreign process") << "foreign";
        QTest::newRow("freed bone") << "freed";
        QTest::newRow("deleted morph") << "deleted morph";
        QTest::newRow("bone of a skeleton not in the project") << "outside";
        QTest::newRow("wrong type") << "wrong type";
    }
    void illegalPayloadsAddNothing()
    {
        QFETCH(QString, kind);
        KZBoneContainer *s = skeleton();
        KZBone *arm = bone(s, QStringLiteral("arm"));
        KZMorph *smile = morph(QStringLiteral("smile"));
        QVERIFY(smile);
        KZDisplayNode *frame = createFrame();
        QVERIFY(frame);
        // Locals are destroyed in reverse order, so the loose bone goes before the skeleton that
        // made it.
        std::unique_ptr<KZBoneContainer> outside;
        std::unique_ptr<KZBone> loose; // made by a skeleton that never takes it in
        std::unique_ptr<QMimeData> data(new QMimeData);
        if (kind == QLatin1String("foreign")) {
            QByteArray bytes;
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            // The payload is a process token followed by a node handle. The handle belongs to a
            // live bone of this project, so the changed token is the one thing wrong with it.
            stream << quint64(KZNodeRegistry::processToken() + 1) << quint64(KZNodeRegistry::handleOf(arm));
            data->setData(boneMimeType(), bytes);
        } else if (kind == QLatin1String("freed")) {
            auto *spare = new KZBone;
            // The payload is made while the bone lives, and the bone is deleted before the drop,
            // so the handle no longer leads to a node.
            data.reset(createNodeMimeData(spare, boneMimeType()));
            delete spare;
        } else if (kind == QLatin1String("deleted morph")) {
            // After its removal by command the morph still exists as an object but counts as
            // deleted, and that state alone must be refused.
            solution()->pushCommand(new removeMorphCommand(smile->ownerMesh(), smile->ownerTag(), smile));
            QVERIFY(smile->isDeleted());
            data.reset(createNodeMimeData(smile, morphMimeType()));
        } else if (kind == QLatin1String("outside")) {
            outside = std::make_unique<KZBoneContainer>();
            // The bone is alive and of the right type, but its skeleton was never added to the
            // project.
            loose.reset(outside->createBone());
            data.reset(createNodeMimeData(loose.get(), boneMimeType()));
        } else {
            // A live skeleton of this project, announced as a bone: the node is valid, but its
            // kind does not match the type given.
            data.reset(createNodeMimeData(s, boneMimeType()));
        }
        // With a frame selected, the refusal must come from the payload and not from a missing
        // target.
        frames()->setCurrentRow(0);
        const int steps = stack()->count();
        QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
        drop(data.get());
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(frame->itemCount(), 0);
        QVERIFY(rowTexts(items()).isEmpty());
    }
};

KZ_TEST(tst_KZSetupWidget)
#include "tst_kzsetupwidget.moc"
