/*
 * Checks the combo box widgets: how they treat the wheel without and with keyboard focus, how an
 * item is found by its data, how a check state reaches the painted indicator, and which font
 * families are offered. Each test builds its own boxes, and fill() gives the plain and the
 * checkable box the same three items. The data-driven tests run once for each row of their _data()
 * function. The indicator test replaces the application style, which is global, and sets a fresh
 * Fusion style before its checks run, so that a failing check cannot leave the recorder installed.
 */
#include "kztest.h"
#include "widgettestutil.h"

#include "widgets/kzcombobox.h"

#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleFactory>

namespace {

// Records the state of every check indicator it is asked to draw.
class IndicatorRecorder : public QProxyStyle
{
public:
    // QProxyStyle takes ownership of the style it is given, so the Fusion base is deleted together
    // with the recorder.
    IndicatorRecorder()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("fusion")))
    {
    }
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_IndicatorItemViewItemCheck)
            states.append(option->state);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // Mutable because drawPrimitive() is const and still has to append here.
    mutable QList<QStyle::State> states;
};

template <class Box>
void fill(Box *box)
{
    box->addItem(QStringLiteral("Zero"), QStringLiteral("a"));
    // "One" and "Two" share the value "b", so a lookup of "b" has two candidates, 1 and 2, and a
    // test can tell which one was taken.
    box->addItem(QStringLiteral("One"), QStringLiteral("b"));
    box->addItem(QStringLiteral("Two"), QStringLiteral("b"));
}

} // namespace

class tst_KZComboBox : public QObject
{
    Q_OBJECT
private slots:
    void wheelNeedsTheKeyboardFocus()
    {
        QWidget window;
        auto *plain = new KZComboBox(&window);
        auto *checkable = new KZCheckableComboBox(&window);
        checkable->move(0, 40);
        fill(plain);
        fill(checkable);
        QCOMPARE(plain->focusPolicy(), Qt::ClickFocus);
        QCOMPARE(checkable->focusPolicy(), Qt::ClickFocus);
        // Index 1 leaves room for the wheel step, which takes a focused box to index 0.
        plain->setCurrentIndex(1);
        checkable->setCurrentIndex(1);

        // Unfocused: the event stays ignored so that the panel beneath scrolls.
        QVERIFY(!widgettest::sendWheel(plain));
        QVERIFY(!widgettest::sendWheel(checkable));
        QCOMPARE(plain->currentIndex(), 1);
        QCOMPARE(checkable->currentIndex(), 1);

        QVERIFY(widgettest::focusWidget(plain));
        widgettest::sendWheel(plain);
        QCOMPARE(plain->currentIndex(), 0);
        QVERIFY(widgettest::focusWidget(checkable));
        widgettest::sendWheel(checkable);
        QCOMPARE(checkable->currentIndex(), 0);
    }

    void setCurrentDataSelectsTheFirstExactMatch_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("index");
        QTest::newRow("first of two equal values") << "b" << 1;
        QTest::newRow("case differs") << "B" << -1;
        QTest::newRow("missing value") << "z" << -1;
    }
    void setCurrentDataSelectsTheFirstExactMatch()
    {
        QFETCH(QString, data);
        QFETCH(int, index);
        KZComboBox box;
        fill(&box);
        // Index 2 differs from the expected results, 1 and -1, so every row must cause a change.
        // Its own value is "b" too, so the first row also shows that the search does not settle
        // for the current item.
        box.setCurrentIndex(2);
        QSignalSpy changed(&box, QOverload<int>::of(&QComboBox::currentIndexChanged));
        box.setCurrentData(data);
        QCOMPARE(box.currentIndex(), index);
        // Passing through -1 on the way to 1 would emit twice and fail here.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toInt(), index);
    }

    void checkIndicatorFollowsTheCheckState_data()
    {
        QTest::addColumn<QVariant>("checkState");
        QTest::addColumn<int>("expected");
        QTest::newRow("no check data reads as unchecked") << QVariant() << int(QStyle::State_Off);
        QTest::newRow("unchecked") << QVariant(0) << int(QStyle::State_Off);
        QTest::newRow("partially checked") << QVariant(1) << int(QStyle::State_NoChange);
        QTest::newRow("checked") << QVariant(2) << int(QStyle::State_On);
    }
    void checkIndicatorFollowsTheCheckState()
    {
        QFETCH(QVariant, checkState);
        QFETCH(int, expected);
        // The delegate draws with the application style, so a recorder stands in for it here.
        auto *recorder = new IndicatorRecorder;
        // The application takes ownership of the recorder and deletes it when the style is next
        // replaced.
        QApplication::setStyle(recorder);

        KZCheckableComboBox box;
        box.addItem(QStringLiteral("Item"));
        // An invalid variant stands for an item whose check role was never set, so nothing is
        // written for it.
        if (checkState.isValid())
            box.setItemData(0, checkState, Qt::CheckStateRole);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 120, 20);
        // The focus flag is set here so that the last check can show that the indicator is drawn
        // without it.
        option.state = QStyle::State_Enabled | QStyle::State_HasFocus;
        QPixmap pixmap(120, 20);
        {
            QPainter painter(&pixmap);
            box.itemDelegate()->paint(&painter, option, box.model()->index(0, 0));
        }
        // Copied out now, because the next setStyle() deletes the recorder and its list.
        const QList<QStyle::State> states = recorder->states;
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("fusion")));

        QCOMPARE(states.size(), 1);
        const int checkBits = int(QStyle::State_Off | QStyle::State_NoChange | QStyle::State_On);
        // The recorded state also carries flags such as State_Enabled, so only the three check
        // bits are compared.
        QCOMPARE(int(states.first()) & checkBits, expected);
        QVERIFY(!(states.first() & QStyle::State_HasFocus));
    }

    void fontListLeavesOutGenericAndBitmapNames_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("listed");
        QTest::newRow("ordinary family") << "DejaVu Sans" << true;
        // The generic names are left out only as whole names in this exact case, whereas "bitmap"
        // rules a name out anywhere in it and in any case.
        QTest::newRow("Roman") << "Roman" << false;
        QTest::newRow("Modern") << "Modern" << false;
        QTest::newRow("Script") << "Script" << false;
        QTest::newRow("Script with more words") << "Script MT Bold" << true;
        QTest::newRow("lower-case script is another name") << "script" << true;
        QTest::newRow("bitmap in mixed case") << "Terminal BitMap" << false;
        QTest::newRow("bitmap inside a word") << "Fixedbitmapped" << false;
    }
    void fontListLeavesOutGenericAndBitmapNames()
    {
        QFETCH(QString, family);
        QFETCH(bool, listed);
        QCOMPARE(KZFontComboBox::isListableName(family), listed);
    }

    void fontComboListsFamiliesReadOnly()
    {
        KZFontComboBox box;
        QCOMPARE(box.families(), KZFontComboBox::listedFamilies());
        QCOMPARE(box.count(), box.families().size());
        for (int i = 0; i < box.count(); ++i) {
            QCOMPARE(box.itemText(i), box.families().at(i));
            QCOMPARE(box.itemData(i).toString(), box.families().at(i));
            QVERIFY(KZFontComboBox::isListableName(box.itemText(i)));
        }
        QVERIFY(box.isEditable());
        QVERIFY(box.lineEdit()->isReadOnly());
        // Switching editable off deletes the line edit and switching it on creates another, so the
        // new one has to be made read-only as well.
        box.setEditable(false);
        box.setEditable(true);
        QVERIFY(box.lineEdit()->isReadOnly());
        QCOMPARE(box.focusPolicy(), Qt::WheelFocus);
        // Despite the wheel focus policy, a box without the focus leaves the wheel event ignored.
        QVERIFY(!widgettest::sendWheel(&box));
    }
};

KZ_TEST(tst_KZComboBox)
#include "tst_kzcombobox.moc"
