#include "kzscratchfolder.h"
#include "kzmodal.h"
#include "kztest.h"

#include "app/kzapplication.h"
#include "scene/kzsettings.h"
#include "ui/kzpreferenceswidget.h"
#include "widgets/kzcoloredframe.h"
#include "widgets/kzcoloredlistwidget.h"
#include "widgets/kzsimplecolorpicker.h"
#include "widgets/kzspinbox.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

KZPreferencesEditor *makeColoursDialog(QWidget *parent)
{
    return new kzpreferenceswidget(parent);
}

// A colour of its own for every slot, so that a slot written from the wrong row shows.
QColor slotColor(int slot)
{
    return QColor(slot * 6, 255 - slot * 6, 100 + slot, 200 + slot);
}

} // namespace

// The View Color page: the listed display colours, edits kept in the list until OK, the right
// slot per row, and no colour written or announced without an edit.
class tst_KZPreferencesColors : public QObject
{
    Q_OBJECT

    std::unique_ptr<kztest::ScratchFolder> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<QWidget> m_window;
    kzpreferenceswidget *m_dialog = nullptr;

    KZColoredListWidget *list() const { return m_dialog->findChild<KZColoredListWidget *>("dp_color_list"); }
    KZSimpleColorPicker *picker() const { return m_dialog->colorPicker(); }
    void select(const QString &text)
    {
        const QList<QListWidgetItem *> items = list()->findItems(text, Qt::MatchExactly);
        QCOMPARE(items.size(), 1);
        list()->setCurrentItem(items.first());
    }
    QList<QColor> liveColors() const
    {
        QList<QColor> colors;
        for (int slot = 0; slot < KZSettings::DisplayColorCount; ++slot)
            colors << m_settings->displayColor(slot);
        return colors;
    }
    // Shows the dialog as Help > Preferences does, runs the edit in it and closes it with the
    // button.
    void runDialog(const std::function<void()> &edit, QDialogButtonBox::StandardButton button)
    {
        kztest::onNextModal([this, edit, button](QWidget *) {
            edit();
            m_dialog->findChild<QDialogButtonBox *>()->button(button)->click();
        });
        m_settings->showPreferences();
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<kztest::ScratchFolder>();
        m_settings = std::make_unique<KZSettings>();
        for (int slot = 0; slot < KZSettings::DisplayColorCount; ++slot)
            m_settings->setDisplayColor(slot, slotColor(slot));
        m_window = std::make_unique<QWidget>();
        KZSettings::setPreferencesFactory(&makeColoursDialog);
        m_settings->createPreferences(m_window.get());
        m_dialog = static_cast<kzpreferenceswidget *>(m_settings->preferences());
    }
    void cleanup()
    {
        m_window.reset();
        m_settings.reset();
        KZSettings::setPreferencesFactory(nullptr);
        m_dir.reset();
    }

    void listsThirtyFiveColoursWithTheirSlots()
    {
        m_dialog->loadSettings();
        QCOMPARE(list()->count(), 35);
        QCOMPARE(list()->currentRow(), 0);
        QCOMPARE(picker()->color(), slotColor(0));
        QVERIFY(picker()->isAlphaEnabled());
        QVERIFY(picker()->swatch()->isReadOnly());
        QList<int> listed;
        for (int row = 0; row < list()->count(); ++row) {
            listed << list()->item(row)->data(Qt::UserRole).toInt();
            QCOMPARE(list()->item(row)->data(Qt::DecorationRole).value<QColor>(), slotColor(listed.last()));
        }
        QCOMPARE(list()->item(11)->text(), QString("Hot Edge"));
        QCOMPARE(list()->item(26)->text(), QString("PhysicsNode"));
        for (int unlisted : {12, 17, 37})
            QVERIFY(!listed.contains(unlisted));
        QCOMPARE(QSet<int>(listed.begin(), listed.end()).size(), 35);
    }

    // Selecting a row only shows its colour: OK then writes nothing and announces nothing.
    void selectingShowsTheColourWithoutAChange()
    {
        QSignalSpy announced(m_settings.get(), &KZSettings::DPColorChanged);
        QColor shown;
        runDialog(
            [&] {
                select("Hot Edge");
                shown = picker()->color();
                // Changed elsewhere while the dialog is open: an OK without edits keeps it.
                m_settings->setDisplayColor(7, Qt::white);
            },
            QDialogButtonBox::Ok);
        QCOMPARE(shown, slotColor(10));
        QVERIFY(!m_dialog->colorsChanged());
        QCOMPARE(announced.count(), 0);
        QCOMPARE(m_settings->displayColor(7), QColor(Qt::white));
    }

    // An edit of "PhysicsNode" reaches slot 29 only, its alpha included, at OK; slot 12 is
    // never touched; the views are told once.
    void anEditReachesItsSlotAtOk()
    {
        QSignalSpy announced(m_settings.get(), &KZSettings::DPColorChanged);
        QList<QColor> expected = liveColors();
        runDialog(
            [&] {
                select("PhysicsNode");
                picker()->spinBox(4)->setValue(17);
                QCOMPARE(list()->currentItem()->data(Qt::DecorationRole).value<QColor>().alpha(), 17);
                // Nothing reaches the settings before OK.
                QCOMPARE(liveColors(), expected);
                m_settings->setDisplayColor(12, Qt::black);
            },
            QDialogButtonBox::Ok);
        QColor physics = slotColor(29);
        physics.setAlpha(17);
        expected[29] = physics;
        expected[12] = Qt::black;
        QCOMPARE(liveColors(), expected);
        QCOMPARE(announced.count(), 1);
    }

    void cancelWritesNothing()
    {
        const QList<QColor> before = liveColors();
        runDialog(
            [&] {
                select("Selected Face");
                picker()->spinBox(1)->setValue(3);
                select("Grid UV");
                picker()->spinBox(2)->setValue(4);
            },
            QDialogButtonBox::Cancel);
        QCOMPARE(liveColors(), before);
        // Opened again, the page shows the live colours.
        m_dialog->loadSettings();
        select("Selected Face");
        QCOMPARE(picker()->color(), slotColor(20));
        QCOMPARE(list()->colorOfItem(6), slotColor(6));
    }
};

KZ_TEST(tst_KZPreferencesColors)
#include "tst_kzpreferencescolors.moc"
