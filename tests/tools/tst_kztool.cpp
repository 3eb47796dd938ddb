/*
 * Checks the tool button on its own, without a view or a document: edit mode, mode names, press
 * handling, style sheet, colour blending and icon tint. A fresh KZSettings is built before each
 * test and dropped afterwards, and the tools reach it without being handed it. Most tests drive
 * one tool through direct calls and read the outcome from signal spies or from the widget's own
 * state. The logical DPI is process-wide state, so it has to be put back after a test changes it.
 */
#include "kztest.h"

#include "app/kzutility.h"
#include "scene/kzsettings.h"
#include "tools/kztool.h"

#include <QAction>
#include <QButtonGroup>
#include <QSignalSpy>

#include <memory>

class tst_KZTool : public QObject
{
    Q_OBJECT

    std::unique_ptr<KZSettings> m_settings;

private slots:
    void init() { m_settings = std::make_unique<KZSettings>(); }
    // Runs after each data row too, so the 144 dpi row cannot leak its scale into the next test.
    void cleanup()
    {
        m_settings.reset();
        overrideLogicalDpi(0);
    }

    void editingBlocksRegisteredActionsOnce()
    {
        QAction action;
        int runs = 0;
        connect(&action, &QAction::triggered, this, [&runs] { ++runs; });
        m_settings->commandActions.append(&action);
        KZTool tool;
        QSignalSpy entered(&tool, &KZTool::enterEditing);

        tool.setEditing(true);
        tool.setEditing(true);
        QVERIFY(tool.isEditing());
        QVERIFY(action.signalsBlocked());
        // A blocked QAction still accepts trigger(), but its triggered signal is dropped, so the
        // lambda does not run.
        action.trigger();
        QCOMPARE(runs, 0);

        // One release unblocks: the second start did not block a second time.
        tool.setEditing(false);
        QVERIFY(!tool.isEditing());
        QVERIFY(!action.signalsBlocked());
        action.trigger();
        QCOMPARE(runs, 1);
        // The repeated start is signalled as well, although it blocks nothing more: two starts and
        // one release give three entries, with the release at index 2.
        QCOMPARE(entered.size(), 3);
        QCOMPARE(entered.at(2).at(0).toBool(), false);
    }

    void setModeAlwaysSignals()
    {
        KZTool tool;
        QSignalSpy changed(&tool, &KZTool::modeChanged);
        tool.setMode(3);
        tool.setMode(3);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(1).at(0).toInt(), 3);
        QCOMPARE(tool.modeName(), QString());
        tool.addModeName(QStringLiteral("a"));
        // The first added name belongs to mode 0, so mode 3 still has none and yields an empty
        // string.
        QCOMPARE(tool.modeName(), QString());
        tool.setMode(0);
        QCOMPARE(tool.modeName(), QStringLiteral("a"));
    }

    void pressWithoutEventChoosesTheTool()
    {
        QButtonGroup group;
        KZTool first;
        KZTool second;
        group.addButton(&first);
        group.addButton(&second);
        group.setExclusive(true);
        QSignalSpy clicked(&first, &KZTool::toolClicked);

        first.mousePressEvent(nullptr);
        QVERIFY(first.isChecked());
        QCOMPARE(clicked.size(), 1);
        // The signal carries a QAbstractButton pointer, so the variant must be read as that type
        // and not as KZTool.
        QCOMPARE(clicked.at(0).at(0).value<QAbstractButton *>(), &first);
        // The exclusive group keeps the checked tool checked.
        first.mousePressEvent(nullptr);
        QVERIFY(first.isChecked());
        QCOMPARE(clicked.size(), 2);
        second.mousePressEvent(nullptr);
        QVERIFY(second.isChecked());
        QVERIFY(!first.isChecked());
    }

    void styleSheetPaddingFollowsTheScale_data()
    {
        QTest::addColumn<double>("dpi");
        QTest::addColumn<QString>("padding");
        // The scale is dpi / 96, so 144 gives 1.5. The padding is not simply multiplied: 3px
        // becomes 6px, not 4.5px.
        QTest::newRow("scale 1.0") << 96.0 << QStringLiteral("padding: 3px 2px 2px 3px;border-style: solid ;border-width: 1px;");
        QTest::newRow("scale 1.5") << 144.0 << QStringLiteral("padding: 6px 6px 6px 6px;border-style: solid ;border-width: 1px;");
    }
    void styleSheetPaddingFollowsTheScale()
    {
        QFETCH(double, dpi);
        QFETCH(QString, padding);
        // Must come before the tool is constructed, because the sheet is read with no further call
        // that could rebuild it.
        overrideLogicalDpi(dpi);
        KZTool tool;
        QVERIFY2(tool.styleSheet().contains(padding), qPrintable(tool.styleSheet()));
        QVERIFY(tool.styleSheet().contains(tool.palette().color(QPalette::Window).name()));
    }

    void sameBackgroundLeavesTheStyleSheet()
    {
        KZTool tool;
        const QColor current = tool.backgroundColor();
        // The marker stands in for the generated sheet; any rebuild would overwrite it and show up
        // in the comparison.
        tool.setStyleSheet(QStringLiteral("marker"));
        tool.setBackgroundColor(current);
        QCOMPARE(tool.styleSheet(), QStringLiteral("marker"));
        tool.setBackgroundColor(QColor(1, 2, 3));
        QVERIFY(tool.styleSheet().contains(QStringLiteral("#010203")));
        QCOMPARE(tool.property("BackgroundColor").value<QColor>(), QColor(1, 2, 3));
    }

    void blendColorsTruncatesEachTerm()
    {
        // The second colour is opaque, so the expected alpha of 128 shows that alpha is taken from
        // the first colour and not blended.
        const QColor mixed = KZTool::blendColors(QColor(255, 0, 99, 128), QColor(0, 255, 1), 70);
        // 255*70/100 = 178; 255*30/100 = 76; 99*70/100 + 1*30/100 = 69 + 0.
        QCOMPARE(mixed, QColor(178, 76, 69, 128));
    }

    void iconImageIsTheDisabledTint()
    {
        KZTool tool;
        tool.setToolIcon(QStringLiteral(":/svg/Resources/circle100.svg"));
        const QImage image = tool.iconImage();
        QVERIFY(!image.isNull());
        QVERIFY(!tool.icon().isNull());
        const QColor expected = KZTool::blendColors(tool.palette().color(QPalette::Text),
                                                    tool.palette().color(QPalette::Window), 20);
        // Every opaque pixel carries the disabled tint.
        bool opaque = false;
        // The break leaves only the inner loop, so the outer condition tests the flag too and the
        // scan ends at the first opaque pixel.
        for (int y = 0; y < image.height() && !opaque; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() == 255) {
                    QCOMPARE(c.rgb(), expected.rgb());
                    opaque = true;
                    break;
                }
            }
        }
        // Without this, an image with no opaque pixel would pass with no colour compared.
        QVERIFY(opaque);
    }
};

KZ_TEST(tst_KZTool)
#include "tst_kztool.moc"
