/*
 * Moves the animation bar through its buttons, scroll bar, frame box and the document, then checks
 * that all of them agree on the frame. The usual evidence is the count of framePosed signals, the
 * values of the two controls and the project's animationFrame(). Where poses matter, keyedArm()
 * supplies a bone with two keys. Each test gets its own window and settings folder from the
 * fixture, so a frame or range set in one does not reach the next.
 */
#include "kzbonetreefixture.h"
#include "kztest.h"

#include "app/kzutility.h"
#include "rig/kzboneanimation.h"
#include "scene/kzproject.h"
#include "ui/kzanimationpanel.h"
#include "widgets/kzscrollbar.h"
#include "widgets/kzspinbox.h"

#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QStyleOptionToolButton>

// The animation bar of the real main window: its range, the frame it shows, the poses it asks for
// and what it leaves alone (the undo history, the modified state).
class tst_KZAnimationPanel : public QObject, private kzbones::Fixture
{
    Q_OBJECT
private:
    kzanimationpanel *bar() const { return window->animationPanel(); }
    KZAnimationButton *button(const char *name) const
    {
        return bar()->findChild<KZAnimationButton *>(QLatin1String(name));
    }
    // A skeleton with the bone "arm" keyed at x = 0 on frame 0 and x = 10 on frame 10.
    KZBone *keyedArm()
    {
        KZBoneContainer *s = skeleton();
        KZBone *arm = bone(s, QStringLiteral("arm"));
        arm->movable = true;
        // Each key's x equals its frame number, which makes expected poses easy to read: 0 at
        // frame 0 and 10 at frame 10.
        for (quint32 frame : {0u, 10u}) {
            KZBoneKey key;
            key.name = QStringLiteral("arm");
            key.frameno = frame;
            key.position = zvm::Vector3(float(frame), 0.0f, 0.0f);
            s->animation()->addKey(key);
        }
        // Keys refer to their bone by name alone, so the binding is done once the bone and both
        // keys exist.
        s->animation()->bindBones();
        return arm;
    }

private slots:
    // Qt Test runs init() and cleanup() around each test function and each data row, so every row
    // starts with a new window.
    void init()
    {
        start();
        bar()->show();
    }
    void cleanup() { stop(); }

    void barContents()
    {
        QCOMPARE(bar()->objectName(), QStringLiteral("kzanimationpanel"));
        QCOMPARE(bar()->allowedAreas(), Qt::BottomToolBarArea);
        QCOMPARE(bar()->maxFrame(), 1000);
        QCOMPARE(bar()->frameScrollBar()->maximum(), 1000);
        const char *const names[] = {"animBackward", "animPrev", "animPlay", "animNext", "animForward"};
        for (const char *name : names) {
            // Checked first because the next lines use the pointer; the message tells which of the
            // five names was not found.
            QVERIFY2(button(name), name);
            QVERIFY(!button(name)->icon().isNull());
            // With ClickFocus the Tab key passes the buttons by, while a click can still give them
            // the focus.
            QCOMPARE(button(name)->focusPolicy(), Qt::ClickFocus);
        }
        QVERIFY(!button("animPlay")->isEnabled());
        QVERIFY(settings->shortcutButtons.contains(button("animPrev")));
        QVERIFY(settings->shortcutButtons.contains(button("animNext")));
    }

    void maxFrameFromTheDocumentResetsWithoutPosing()
    {
        QSignalSpy posed(bar(), &kzanimationpanel::framePosed);
        bar()->setFrame(40);
        // Drops the signal that setFrame(40) may have sent, so the count at the end covers the
        // change of range alone.
        posed.clear();
        solution()->setMaxFrame(120);
        QCOMPARE(bar()->frameScrollBar()->minimum(), 0);
        QCOMPARE(bar()->frameScrollBar()->maximum(), 120);
        QCOMPARE(bar()->frameSpinBox()->minimum(), 0);
        QCOMPARE(bar()->frameSpinBox()->maximum(), 120);
        // Frame 40 would fit in the new range of 0 to 120, so a value of 0 shows a reset and not a
        // clamp.
        QCOMPARE(bar()->frameScrollBar()->value(), 0);
        QCOMPARE(bar()->frameSpinBox()->value(), 0);
        QCOMPARE(posed.count(), 0);
    }

    void stepButtonsStayInRangeAndPose_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expected");
        // The rows assume a last frame of 120, which the test sets. Three of them start at the end
        // they move towards and must stay there.
        QTest::newRow("prev at 0") << 0 << "animPrev" << 0;
        QTest::newRow("prev") << 7 << "animPrev" << 6;
        QTest::newRow("next at the last frame") << 120 << "animNext" << 120;
        QTest::newRow("next") << 7 << "animNext" << 8;
        QTest::newRow("backward") << 7 << "animBackward" << 0;
        QTest::newRow("forward") << 7 << "animForward" << 120;
        QTest::newRow("forward at the last frame") << 120 << "animForward" << 120;
    }
    void stepButtonsStayInRangeAndPose()
    {
        QFETCH(int, start);
        QFETCH(QString, button);
        QFETCH(int, expected);
        // The range comes first, so that a start of 120 is the last frame; the spy is made after
        // both calls and sees the click alone.
        bar()->setMaxFrame(120);
        bar()->setFrame(start);
        QSignalSpy posed(bar(), &kzanimationpanel::framePosed);
        // The fetched column "button" hides the method of the same name, so the method needs
        // this->.
        this->button(button.toLatin1().constData())->click();
        // One pose is asked for even when the frame does not change, as with animPrev at 0.
        QCOMPARE(posed.count(), 1);
        QCOMPARE(posed.first().first().toInt(), expected);
        QCOMPARE(bar()->frameSpinBox()->value(), expected);
        QCOMPARE(bar()->frameScrollBar()->value(), expected);
        QCOMPARE(KZProject::instance()->animationFrame(), expected);
    }

    void scrollBarAndFrameBoxFollowEachOtherWithOnePose()
    {
        KZBone *arm = keyedArm();
        bar()->setMaxFrame(120);
        // Noted after the skeleton and its bone are made, so that their own steps are not counted
        // against the bar.
        const int steps = stack()->count();
        const bool modified = solution()->isModified();
        QSignalSpy posed(bar(), &kzanimationpanel::framePosed);

        bar()->frameScrollBar()->setValue(5);
        // Moving the scroll bar also updates the frame box; a count of 1 shows that the box did
        // not answer with a second pose.
        QCOMPARE(posed.count(), 1);
        QCOMPARE(bar()->frameSpinBox()->value(), 5);
        // The pose the keys give at that frame.
        const KZBoneKeyTrack *track = qobject_cast<KZBoneContainer *>(arm->ctrlContainer())->animation()->track("arm");
        zvm::Vector3 position;
        zvm::Quaternion rotation;
        QVERIFY(track->poseAt(5, position, rotation));
        // Frame 5 lies between the keys, so the value must be strictly between 0 and 10. The exact
        // number is left to the track's own poseAt(), with no curve assumed.
        QVERIFY(position.x > 0.0f && position.x < 10.0f);
        QCOMPARE(arm->poseSRT().translation, position);

        bar()->frameSpinBox()->setValue(30);
        QCOMPARE(posed.count(), 2);
        QCOMPARE(bar()->frameScrollBar()->value(), 30);
        // Frame 30 is past the last key at frame 10, and the bone holds that key's pose.
        QCOMPARE(arm->poseSRT().translation, zvm::Vector3(10.0f, 0.0f, 0.0f));

        // Scrubbing poses the bone without adding an undo step or changing the modified state.
        QCOMPARE(stack()->count(), steps);
        QCOMPARE(solution()->isModified(), modified);
    }

    void pressedButtonShowsTheBrightShape()
    {
        KZAnimationButton *next = button("animNext");
        next->resize(24, 24);
        const QColor bright = next->palette().color(QPalette::BrightText);
        const QColor normal = next->palette().color(QPalette::Text);
        const auto centreColour = [next] {
            // Renders the button to an image and samples it by the image's own size, so a scaled
            // display does not shift the point: at 24 pixels it is (8, 12).
            const QImage image = next->grab().toImage();
            // A point inside the drawn triangle.
            return image.pixelColor(image.width() / 3, image.height() / 2);
        };
        // setDown() shows the pressed look without a click, so the frame does not move.
        next->setDown(true);
        QCOMPARE(centreColour().rgb(), bright.rgb());
        next->setDown(false);
        // In a palette where both colours are equal the two states cannot be told apart, so the
        // comparison is waived.
        QVERIFY(centreColour().rgb() != bright.rgb() || bright == normal);
    }

    // Play has no playback behind it: it is disabled and looks it, drawn with its dimmed shape
    // where an enabled button shows its normal one.
    void playLooksDisabled()
    {
        KZAnimationButton *play = button("animPlay");
        KZAnimationButton *next = button("animNext");
        QVERIFY(!play->isEnabled());
        const auto centreColour = [](const QImage &image) {
            // The centre lies inside both triangles.
            return image.pixelColor(image.width() / 2, image.height() / 2).rgb();
        };
        play->resize(24, 24);
        next->resize(24, 24);
        const QRgb shown = centreColour(play->grab().toImage());
        QVERIFY(shown != centreColour(next->grab().toImage()));
        // The button's area less a margin on each side, so that the icon is rendered at the size
        // being compared: with a margin of 3, 24 becomes 18.
        const QSize inner = play->rect().adjusted(dpiScaled(3), dpiScaled(3), -dpiScaled(3), -dpiScaled(3)).size();
        QCOMPARE(shown, centreColour(play->icon().pixmap(inner, QIcon::Disabled).toImage()));
        // Qt ignores click() on a disabled button, so the bar must still report that it is not
        // playing.
        play->click();
        QVERIFY(!bar()->isPlaying());
    }

    // File > New starts the new document at frame 0: the bar, the scroll bar and the project agree.
    void newDocumentStartsAtFrameZero()
    {
        // The range is set before the frame because setting it on the document puts the bar back
        // to 0.
        solution()->setMaxFrame(120);
        bar()->setFrame(40);
        QCOMPARE(KZProject::instance()->animationFrame(), 40);
        action("actionNew")->trigger();
        QCOMPARE(bar()->frameSpinBox()->value(), 0);
        QCOMPARE(bar()->frameScrollBar()->value(), 0);
        QCOMPARE(KZProject::instance()->animationFrame(), 0);
        // A new document resets the frame but leaves the bar's range as it was.
        QCOMPARE(bar()->maxFrame(), 120);
    }

    // After a frame typed into the frame box and entered, the box hands the keyboard back and the
    // window's shortcuts still work, through the real key path (shortcut override, then the
    // shortcut map).
    void windowShortcutsWorkAfterTypingAFrame_data()
    {
        // Key and modifiers travel as plain ints and are cast back where the key is sent.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Save") << "actionSave" << int(Qt::Key_S) << int(Qt::ControlModifier);
        QTest::newRow("Save As") << "actionSaveAs" << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::newRow("New") << "actionNew" << int(Qt::Key_N) << int(Qt::ControlModifier);
    }
    void windowShortcutsWorkAfterTypingAFrame()
    {
        QFETCH(QString, action);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Shortcuts are matched for the active window, so the test stops here if the window does
        // not become active.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        KZSpinBox *box = bar()->frameSpinBox();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QVERIFY(box->hasFocus());
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);  // the box's own select-all
        // Everything in the box is selected at this point, so the digits replace the shown frame
        // and are not added to it.
        QTest::keyClicks(focus, QStringLiteral("25"));
        QTest::keyClick(focus, Qt::Key_Return);
        QCOMPARE(KZProject::instance()->animationFrame(), 25);
        QVERIFY(!box->hasFocus());
        // Read again because Return moved the focus away from the box. It may be null now, and the
        // key then goes to the window itself.
        focus = QApplication::focusWidget();

        QSignalSpy triggered(this->action(action.toLatin1().constData()), &QAction::triggered);
        QTest::keyClick(focus ? focus : window.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(triggered.count(), 1);
    }

    // Digits, arrows and Enter stay in the frame box even where the window binds them.
    void frameBoxKeepsItsOwnKeys()
    {
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The window is the parent, so the action goes away with it in cleanup().
        auto *bound = new QAction(window.get());
        bound->setShortcuts({QKeySequence(Qt::Key_7), QKeySequence(Qt::Key_Up), QKeySequence(Qt::Key_Return)});
        window->addAction(bound);
        QSignalSpy triggered(bound, &QAction::triggered);
        KZSpinBox *box = bar()->frameSpinBox();
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focus, QStringLiteral("7"));
        QTest::keyClick(focus, Qt::Key_Up);
        QTest::keyClick(focus, Qt::Key_Return);
        // Typing gives 7 and Up steps it to 8, which Return commits. All three keys are bound in
        // the window, yet the action never fires.
        QCOMPARE(box->value(), 8);
        QCOMPARE(KZProject::instance()->animationFrame(), 8);
        QCOMPARE(triggered.count(), 0);
    }

    void stepKeysSurviveARestart()
    {
        button("animPrev")->setShortcut(QKeySequence(QStringLiteral("Ctrl+Left")));
        button("animNext")->setShortcut(QKeySequence(QStringLiteral("Ctrl+Right")));
        // The keys have to be saved while the old window still exists, since the buttons that hold
        // them are destroyed with it.
        window->saveShortcuts();
        window.reset();
        // openWindow() and not start(): the settings and their folder stay, and only the window is
        // new. button() then finds the new window's buttons.
        openWindow();
        QCOMPARE(button("animPrev")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Left")));
        QCOMPARE(button("animNext")->shortcut(), QKeySequence(QStringLiteral("Ctrl+Right")));
    }
};

KZ_TEST(tst_KZAnimationPanel)
#include "tst_kzanimationpanel.moc"
