#include "kztest.h"

#include "ui/kzparamform.h"
#include "widgets/kzcombobox.h"
#include "widgets/kzspinbox.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

struct FormParam
{
    qint32 count = 4;
    float size = 1.5f;
    bool flag = false;
    zvm::Vector3 move{0.0f, 0.0f, 100.0f};
    qint32 mode = 0;
    float untouched = 7.0f;  // no row shows it
};

const char *const kFormModes[] = {"A", "B", "C"};

const KZParamRow<FormParam> kFormRows[] = {
    {{"count", "Count", 1, 99, 0, 1}, &FormParam::count, 1},
    {{"size", "Size", 0.0, 100.0, 2, 0.1}, &FormParam::size, 2},
    {{"flag", "Flag", 0, 0, 0, 0, KZRowKind::Check}, &FormParam::flag, 4},
    {{"mx", "Move X", -999.0, 999.0, 2, 1}, {&FormParam::move, 0}, 8},
    {{"my", "Move Y", -999.0, 999.0, 2, 1}, {&FormParam::move, 1}, 8},
    {{"mz", "Move Z", -999.0, 999.0, 2, 1}, {&FormParam::move, 2}, 8},
    {{"mode", "Mode", 0, 0, 0, 0, KZRowKind::Combo, kFormModes, 3}, &FormParam::mode, 16},
};

} // namespace

// A form of parameter rows: the widgets a table makes, filling and reading a record, and the
// change codes that decide what an edit spreads to other selected nodes.
class tst_KZParamForm : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_page = new QWidget;
        m_layout = new QFormLayout(m_page);
        m_form = KZParamForm<FormParam>();
        m_form.build(m_page, m_layout, kFormRows, "tst");
    }
    void cleanup() { delete m_page; }

    // Each kind makes its widget with the row's object name, range, decimals and combo items.
    void rowsMakeTheirWidgets()
    {
        QCOMPARE(m_layout->rowCount(), 7);
        auto *count = m_page->findChild<KZSpinBox *>("count");
        auto *size = m_page->findChild<KZDoubleSpinBox *>("size");
        auto *mode = m_page->findChild<KZComboBox *>("mode");
        QVERIFY(count && size && mode && m_page->findChild<QCheckBox *>("flag"));
        QCOMPARE(count->maximum(), 99);
        QCOMPARE(size->decimals(), 2);
        QCOMPARE(mode->count(), 3);
        QCOMPARE(mode->itemText(2), QStringLiteral("C"));
        QCOMPARE(mode->itemData(2).toInt(), 2);
    }

    // Filling then reading gives the record back; fields no row shows come from the base, and a
    // mode naming no item keeps the combo's selection.
    void fillThenReadGivesTheRecord()
    {
        FormParam param;
        param.count = 12;
        param.size = 2.25f;
        param.flag = true;
        param.move = zvm::Vector3(1.0f, -2.0f, 3.5f);
        param.mode = 2;
        m_form.fill(param);
        FormParam base;
        base.untouched = -1.0f;
        const FormParam read = m_form.read(base);
        QCOMPARE(read.count, 12);
        QCOMPARE(read.size, 2.25f);
        QVERIFY(read.flag);
        QCOMPARE(read.move.y, -2.0f);
        QCOMPARE(read.move.z, 3.5f);
        QCOMPARE(read.mode, 2);
        QCOMPARE(read.untouched, -1.0f);

        param.mode = 9;
        m_form.fill(param);
        QCOMPARE(m_form.read(base).mode, 2);
    }

    // The first code of the order whose rows differ wins; the rows of one vector are one value;
    // NaN equals anything, as the pages compare floats.
    void changeOfFollowsTheOrder_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("lowFirst");
        QTest::addColumn<int>("highFirst");
        QTest::newRow("none") << "" << 0 << 0;
        QTest::newRow("count") << "count" << 1 << 1;
        QTest::newRow("count and mode") << "count mode" << 1 << 16;
        QTest::newRow("one axis of the vector") << "my" << 8 << 8;
        QTest::newRow("size and flag") << "size flag" << 2 << 4;
        QTest::newRow("size to NaN") << "nan" << 0 << 0;
    }
    void changeOfFollowsTheOrder()
    {
        QFETCH(QString, edit);
        const FormParam shown;
        FormParam now = shown;
        const QStringList edits = edit.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (edits.contains("count"))
            now.count = 5;
        if (edits.contains("mode"))
            now.mode = 1;
        if (edits.contains("my"))
            now.move.y = 4.0f;
        if (edits.contains("size"))
            now.size = 3.0f;
        if (edits.contains("flag"))
            now.flag = true;
        if (edits.contains("nan"))
            now.size = std::numeric_limits<float>::quiet_NaN();
        QTEST(m_form.changeOf(now, shown, {1, 2, 4, 8, 16}), "lowFirst");
        QTEST(m_form.changeOf(now, shown, {16, 8, 4, 2, 1}), "highFirst");
    }

    // Copying a change takes every row of its code and nothing else.
    void copyTakesTheRowsOfTheCode()
    {
        FormParam from;
        from.count = 9;
        from.move = zvm::Vector3(1.0f, 2.0f, 3.0f);
        FormParam to;
        m_form.copy(to, from, 8);
        QCOMPARE(to.move.x, 1.0f);
        QCOMPARE(to.move.y, 2.0f);
        QCOMPARE(to.move.z, 3.0f);
        QCOMPARE(to.count, 4);
        QVERIFY(m_form.same(to, from, 8));
        QVERIFY(!m_form.same(to, from, 1));
    }

private:
    QWidget *m_page = nullptr;
    QFormLayout *m_layout = nullptr;
    KZParamForm<FormParam> m_form;
};

KZ_TEST(tst_KZParamForm)
#include "tst_kzparamform.moc"
