/*
 * Checks the option dialog of the imports and exports, then the default dialog service that runs
 * modal dialogs. The dialog tests find its widgets by object name and condense the visibility of
 * the eight standard rows into a string, so that one comparison covers them all. The modal tests
 * keep a fixed order: a handler is registered with onNextModal(), then a blocking call opens the
 * dialog, and the handler answers it so that the call can return. The outcome is read from the
 * return value or from the dialog afterwards.
 */
#include "kzmodal.h"
#include "kztest.h"

#include "widgets/kzdialogservice.h"
#include "widgets/kzfileiodialog.h"
#include "widgets/kzmessagebox.h"
#include "widgets/kzspinbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using kztest::onNextModal;

namespace {

// Looks a child up by object name at any depth and gives null when the name or the type does not
// match. T has to be named for anything that is not a QWidget, such as the grid layout.
template<typename T = QWidget>
T *child(const kzfileiodialog &dialog, const char *name)
{
    return dialog.findChild<T *>(QLatin1String(name));
}

// The label and editor of every row, in row order.
QList<QPair<QWidget *, QWidget *>> standardRows(const kzfileiodialog &dialog)
{
    // The order here fixes the positions in rowVisibility(): index 0 is the scale row, indexes 6
    // and 7 are the two node options.
    const char *names[8][2] = {{"label_scale", "spin_scale"},  {"label_x", "X_checkBox"},
                               {"label_y", "Y_checkBox"},      {"label_z", "Z_checkBox"},
                               {"label_v", "V_checkBox"},      {"label_rev", "check_revFace"},
                               {"label_freeze", "check_freeze"}, {"label_visible", "check_viewonly"}};
    QList<QPair<QWidget *, QWidget *>> rows;
    for (const auto &row : names)
        rows.append(qMakePair(child(dialog, row[0]), child(dialog, row[1])));
    return rows;
}

// One letter per row: 'v' when both its label and its editor show, '-' when neither does, '?'
// otherwise.
QString rowVisibility(const kzfileiodialog &dialog)
{
    QString text;
    for (const auto &row : standardRows(dialog)) {
        // isVisibleTo() asks whether the widget would show if the dialog did, so the tests need
        // not open the dialog. isVisible() would be false throughout.
        const bool label = row.first->isVisibleTo(&dialog);
        const bool editor = row.second->isVisibleTo(&dialog);
        // A row that hides its label but keeps its editor gives '?', which no expected string
        // contains, so a half-hidden row fails the comparison.
        text += label && editor ? QLatin1Char('v') : !label && !editor ? QLatin1Char('-') : QLatin1Char('?');
    }
    return text;
}

} // namespace

// The option dialog of the imports and exports.
class tst_kzfileiodialog : public QObject
{
    Q_OBJECT
private slots:
    void formAsBuilt()
    {
        kzfileiodialog dialog;
        QCOMPARE(dialog.objectName(), QString("KZIODialog"));
        QCOMPARE(dialog.windowTitle(), QString("File I/O"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QCOMPARE(rowVisibility(dialog), QString("vvvvvvvv"));
        QCOMPARE(dialog.scale(), 1.0f);
        // Of the seven options, reverseFace() and viewNodesOnly() start switched on.
        QCOMPARE(QList<bool>({dialog.reverseX(), dialog.reverseY(), dialog.reverseZ(), dialog.reverseV(),
                              dialog.reverseFace(), dialog.freezeMods(), dialog.viewNodesOnly()}),
                 QList<bool>({false, false, false, false, true, false, true}));
        QCOMPARE(child<QLabel>(dialog, "label_alert")->text(), QString("This operation cannot undo."));
        QVERIFY(child<QLabel>(dialog, "label_alert")->isVisibleTo(&dialog));
        // Row 7 is left empty.
        QCOMPARE(child<QGridLayout>(dialog, "gridLayout")->itemAtPosition(7, 0), nullptr);
        // The last standard row sits in grid row 8, beyond the gap, so rows added by a caller have
        // to start at 9 or later.
        QCOMPARE(child<QGridLayout>(dialog, "gridLayout")->itemAtPosition(8, 1)->widget(), child(dialog, "check_viewonly"));
    }

    void showingARowAgainRestoresThatRowOnly_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("hidden");
        // The dash marks the row under test, here index 0. The two dashes at the end come from
        // hideNodeOptions(), which the test calls before anything else.
        QTest::newRow("scale") << 0 << "-vvvvv--";
        QTest::newRow("reverse X") << 1 << "v-vvvv--";
        QTest::newRow("reverse Y") << 2 << "vv-vvv--";
        QTest::newRow("reverse Z") << 3 << "vvv-vv--";
        QTest::newRow("reverse V") << 4 << "vvvv-v--";
        QTest::newRow("reverse Face") << 5 << "vvvvv---";
    }
    void showingARowAgainRestoresThatRowOnly()
    {
        QFETCH(int, row);
        const auto show = [row](kzfileiodialog &dialog, bool on) {
            switch (row) {
            case 0: dialog.showScale(on); break;
            case 1: dialog.showReverseX(on); break;
            case 2: dialog.showReverseY(on); break;
            case 3: dialog.showReverseZ(on); break;
            case 4: dialog.showReverseV(on); break;
            default: dialog.showReverseFace(on); break;
            }
        };
        kzfileiodialog dialog;
        // With the node options hidden first, a show function that made the whole form visible
        // again would turn the last two characters into 'v' and fail.
        dialog.hideNodeOptions();
        show(dialog, false);
        // QTEST compares with the column of that name in the current data row, and the column must
        // have the same type as the value.
        QTEST(rowVisibility(dialog), "hidden");
        show(dialog, true);
        QCOMPARE(rowVisibility(dialog), QString("vvvvvv--"));
    }

    void hiddenNodeOptionsStillAnswer()
    {
        kzfileiodialog dialog;
        dialog.setFreezeMods(true);
        dialog.setViewNodesOnly(false);
        // Hiding touches the widgets' visibility but not their state: both options were moved away
        // from their defaults above and must still read back that way.
        dialog.hideNodeOptions();
        QCOMPARE(rowVisibility(dialog), QString("vvvvvv--"));
        QVERIFY(dialog.freezeMods());
        QVERIFY(!dialog.viewNodesOnly());
        dialog.showUndoWarning(false);
        QVERIFY(!child<QLabel>(dialog, "label_alert")->isVisibleTo(&dialog));
    }

    void settersAndGetters()
    {
        kzfileiodialog dialog;
        dialog.setReverseX(true);
        dialog.setReverseY(true);
        dialog.setReverseZ(true);
        dialog.setReverseV(true);
        dialog.setReverseFace(false);
        QVERIFY(dialog.reverseX() && dialog.reverseY() && dialog.reverseZ() && dialog.reverseV());
        QVERIFY(!dialog.reverseFace());
        // Looks at the check box itself too, so that a setter which merely stored the flag would
        // not pass.
        QVERIFY(child<QCheckBox>(dialog, "X_checkBox")->isChecked());
    }

    void prependTitle()
    {
        kzfileiodialog dialog;
        dialog.prependTitle(QStringLiteral("OBJ"));
        QCOMPARE(dialog.windowTitle(), QString("OBJ File I/O"));
    }

    void scaleRange_data()
    {
        QTest::addColumn<double>("entered");
        QTest::addColumn<float>("scale");
        QTest::newRow("zero is allowed") << 0.0 << 0.0f;
        // The box keeps three decimals, so 1.2346 becomes 1.235. The rows after it show clamping
        // instead: 5000 ends at 999.99 and -2 at 0.
        QTest::newRow("three decimals") << 1.2346 << 1.235f;   // rounded by the box
        QTest::newRow("stops at 999.99") << 5000.0 << 999.99f;
        QTest::newRow("no negative scale") << -2.0 << 0.0f;
    }
    void scaleRange()
    {
        QFETCH(double, entered);
        kzfileiodialog dialog;
        dialog.setScale(entered);
        QTEST(dialog.scale(), "scale");
        QCOMPARE(child<QDoubleSpinBox>(dialog, "spin_scale")->singleStep(), 0.1);
        QVERIFY(child<KZDoubleSpinBox>(dialog, "spin_scale"));
    }

    void addedRowsHaveTheirLabels()
    {
        kzfileiodialog dialog;
        const int heightBefore = dialog.height();
        // Created without a parent on purpose: addRow() must bring it into the dialog's widget
        // tree, which the window() check confirms, and from then on it is deleted with the dialog.
        auto *relative = new QCheckBox;
        dialog.addRow(QStringLiteral("To Relative Path"), relative);
        QLabel *label = dialog.labelOf(relative);
        QVERIFY(label);
        QCOMPARE(label->text(), QString("To Relative Path"));
        QCOMPARE(label->parent(), &dialog);
        QCOMPARE(relative->window(), &dialog);
        QCOMPARE(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        QCheckBox other;
        // labelOf() answers for widgets that came in through addRow(). A foreign widget and a
        // standard editor both give null.
        QCOMPARE(dialog.labelOf(&other), nullptr);
        QCOMPARE(dialog.labelOf(child(dialog, "X_checkBox")), nullptr);
        // Below the standard rows, on one row with its label.
        int row = -1, column = -1, span = 0;
        QGridLayout *grid = child<QGridLayout>(dialog, "gridLayout");
        // The two spans are not needed, so they share one variable. If the widget were not in the
        // grid, row would stay at -1 and the next check would fail.
        grid->getItemPosition(grid->indexOf(relative), &row, &column, &span, &span);
        QVERIFY(row > 8);
        QCOMPARE(column, 1);
        QCOMPARE(grid->itemAtPosition(row, 0)->widget(), label);

        // Many rows of its own: the fixed size grows so that each keeps its height.
        for (int i = 0; i < 12; ++i)
            dialog.addRow(QStringLiteral("row %1").arg(i), new QCheckBox);
        QVERIFY(dialog.height() > heightBefore);
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        // A fixed height below the layout's minimum would squash the rows, so the size has to
        // follow each addition.
        QVERIFY(dialog.height() >= dialog.layout()->minimumSize().height());
    }

    // A caller writes its remembered values back only when the dialog is accepted.
    void rejectedDialogLeavesTheCallersValues_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<double>("remembered");
        // The handler enters 3.0 in both cases. Accepting copies it over the remembered 1.5,
        // cancelling leaves 1.5 although the dialog itself holds 3.0.
        QTest::newRow("accepted") << true << 3.0;
        QTest::newRow("cancelled") << false << 1.5;
    }
    void rejectedDialogLeavesTheCallersValues()
    {
        QFETCH(bool, accept);
        double remembered = 1.5;
        kzfileiodialog dialog;
        dialog.setScale(remembered);
        // Registered before exec(), because exec() does not return until the dialog has been
        // closed.
        onNextModal([accept](QWidget *modal) {
            auto *options = qobject_cast<kzfileiodialog *>(modal);
            QVERIFY(options);
            options->setScale(3.0);
            QDialogButtonBox *buttons = child<QDialogButtonBox>(*options, "buttonBox");
            buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
        if (KZDialogService::instance()->exec(dialog) == QDialog::Accepted)
            remembered = dialog.scale();
        QTEST(remembered, "remembered");
    }
};

// The default dialog service: Qt's own dialogs.
class tst_KZDialogService : public QObject
{
    Q_OBJECT
private slots:
    void escapeOnTheSavePromptIsCancel()
    {
        onNextModal([](QWidget *modal) {
            QVERIFY(qobject_cast<KZMessageBox *>(modal));
            // QMessageBox treats Escape as its Cancel button, so the prompt must offer one for
            // this answer to come back.
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        QCOMPARE(KZDialogService::instance()->askToSave(nullptr), QMessageBox::Cancel);
    }

    void messageAnswersTheButtonChosen()
    {
        KZDialogService::Message message;
        message.text = QStringLiteral("Remove Recover Files?");
        message.buttons = QMessageBox::Yes | QMessageBox::No;
        message.defaultButton = QMessageBox::Yes;
        onNextModal([](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            QCOMPARE(box->text(), QString("Remove Recover Files?"));
            // Yes is the default button, so clicking No proves that the answer follows the click
            // and not the default.
            box->button(QMessageBox::No)->click();
        });
        QCOMPARE(KZDialogService::instance()->ask(nullptr, message), QMessageBox::No);
    }

    void saveDialogIsQtsOwnAndProposesTheSuffix()
    {
        QTemporaryDir dir;
        onNextModal([&dir](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            // The steps below drive the dialog as a Qt widget, which a native dialog of the
            // platform would not allow.
            QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
            QCOMPARE(dialog->defaultSuffix(), QString("kzm"));
            QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
            // The name is given without a suffix, and the default suffix turns "scene" into
            // "scene.kzm" on accepting. The directory is new and empty, so no question about
            // overwriting comes up.
            dialog->selectFile(dir.filePath("scene"));
            // QFileDialog::accept() is protected, so it is called by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
        QCOMPARE(KZDialogService::instance()->saveFileName(nullptr, "Save File", dir.path(), "kazuv Model File (*.kzm)",
                                                           "kzm"),
                 dir.filePath("scene.kzm"));
    }

    void cancelledOpenDialogGivesNoName()
    {
        onNextModal([](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
            // Rejecting must give an empty string, which is how a caller tells that no file was
            // chosen.
            dialog->reject();
        });
        QVERIFY(KZDialogService::instance()->openFileName(nullptr, "Open File", QDir::tempPath(), "*.kzm").isEmpty());
    }
};

KZ_TEST(tst_kzfileiodialog)
KZ_TEST(tst_KZDialogService)
#include "tst_kzfileiodialog.moc"
