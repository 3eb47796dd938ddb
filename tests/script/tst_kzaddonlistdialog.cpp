/*
 * Writes two add-on packages into a temporary application folder, loads them, and checks what the
 * list dialog shows and what closing it leaves untouched. The dialogs are built without arguments,
 * so they depend on the state the loader left behind, and a test that needs another state changes
 * it before constructing one. QtTest calls init and cleanup around each test function and each
 * data row, so no row sees what another did.
 */
#include "kztest.h"

#include "kzaddonfixture.h"

#include "scene/kzsettings.h"
#include "script/addons/kzaddonengine.h"
#include "script/addons/kzaddonlistdialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

using kzaddontest::addonEntry;
using kzaddontest::packageConf;

// The add-on list dialog over packages loaded from a temporary application folder.
class tst_KZAddonListDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KZSettings> m_settings;
    std::unique_ptr<QMenu> m_menu;

    // Collects columns 1 to 4, which the tests below expect to be name, displayed name, author and
    // description. Column 0 carries the check box and is checked separately.
    static QStringList row(const QTreeWidgetItem *item)
    {
        QStringList texts;
        for (int column = 1; column < 5; ++column)
            texts << item->text(column);
        return texts;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_settings = std::make_unique<KZSettings>();
        // The loader is handed a menu and no path, so the settings must exist and point at the
        // temporary folder before it is called.
        m_settings->setFolder(m_dir->path());
        // Fixes the language so that the "en" translation below applies whatever the locale of the
        // machine.
        m_settings->language = QLocale::English;
        kzaddontest::AddonFolder addons(m_dir->path());
        // The translation replaces just the displayed name: the row expects "Shown" in column 1,
        // "Shown Here" in column 2 and the untranslated description.
        QJsonObject shown = addonEntry(QStringLiteral("Shown"), QStringLiteral("a.js"));
        shown.insert(QStringLiteral("translations"),
                     QJsonArray{QJsonObject{{"language", "en"}, {"words", QJsonObject{{"name", "Shown Here"}}}}});
        // The trailing false disables "Hidden", which must then be missing from the list. The name
        // with tags must come out character for character, not as italic text.
        QJsonObject first = packageConf(QStringLiteral("First"),
                                        {shown, addonEntry(QStringLiteral("Hidden"), QStringLiteral("a.js"), false),
                                         addonEntry(QStringLiteral("<i>Also</i>"), QStringLiteral("a.js"))});
        QVERIFY(addons.writeFile(QStringLiteral("first"), QStringLiteral("a.js"), "1"));
        QVERIFY(addons.writeConf(QStringLiteral("first"), first));
        QJsonObject second = packageConf(QStringLiteral("Second"), {addonEntry(QStringLiteral("Plain"), QStringLiteral("a.js"))});
        // insert overwrites an existing key, so this package differs from the first in having an
        // empty readme and GPL in place of MIT.
        second.insert(QStringLiteral("readme"), QString());
        second.insert(QStringLiteral("license"), QStringLiteral("GPL"));
        QVERIFY(addons.writeFile(QStringLiteral("second"), QStringLiteral("a.js"), "1"));
        QVERIFY(addons.writeConf(QStringLiteral("second"), second));
        m_menu = std::make_unique<QMenu>();
        loadAddonPackages(m_menu.get());
        // A failed check in init makes QtTest skip the test function, so the tests can rely on
        // both packages being there.
        QCOMPARE(m_settings->addonPackages.size(), 2);
    }
    // Unloads while the menu and the settings that hold the packages still exist, then releases
    // the members in reverse order of creation. Resetting the QTemporaryDir deletes the folder.
    void cleanup()
    {
        unloadAddonPackages();
        m_menu.reset();
        m_settings.reset();
        m_dir.reset();
    }

    // Of the four add-ons three remain, in package order: two from the first package, then one
    // from the second.
    void listsOnlyEnabledAddons()
    {
        kzaddonlistdialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Add-on List"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QTreeWidget *tree = dialog.tree();
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Name"));
        QCOMPARE(tree->topLevelItemCount(), 3);
        QCOMPARE(row(tree->topLevelItem(0)),
                 (QStringList{"Shown", "Shown Here", "First author", "Shown description"}));
        QCOMPARE(row(tree->topLevelItem(1)),
                 (QStringList{"<i>Also</i>", "<i>Also</i>", "First author", "<i>Also</i> description"}));
        QCOMPARE(row(tree->topLevelItem(2)), (QStringList{"Plain", "Plain", "Second author", "Plain description"}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(tree->topLevelItem(i)->checkState(0), Qt::Checked);
        // Nothing has been selected yet, so there are no details to show.
        QVERIFY(dialog.details()->toPlainText().isEmpty());
    }

    // The index is the row in the dialog, not the position in the package: "Plain" is row 2
    // because "Hidden" takes no row.
    void detailsShowNameLicenseAndReadme_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("details");
        QTest::newRow("first package") << 0 << "name:Shown\nlicense:MIT\nFirst readme";
        QTest::newRow("same package") << 1 << "name:<i>Also</i>\nlicense:MIT\nFirst readme";
        QTest::newRow("empty readme") << 2 << "name:Plain\nlicense:GPL\n";
    }
    void detailsShowNameLicenseAndReadme()
    {
        QFETCH(int, index);
        QFETCH(QString, details);
        kzaddonlistdialog dialog;
        dialog.tree()->setCurrentItem(dialog.tree()->topLevelItem(index));
        QCOMPARE(dialog.details()->toPlainText(), details);
        // Each newline starts a new block, so an empty readme still gives three: name, license and
        // an empty last one.
        QCOMPARE(dialog.details()->document()->blockCount(), 3);
    }

    void uncheckingAndClosingChangeNothing_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
        QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
    }
    // The check box belongs to the dialog alone: neither button writes it back to the add-on or
    // alters the menu.
    void uncheckingAndClosingChangeNothing()
    {
        QFETCH(int, button);
        QFETCH(int, result);
        const int entries = m_menu->actions().size();
        kzaddonlistdialog dialog;
        // Shown first, because the later isVisible check would pass trivially on a dialog that was
        // never open.
        dialog.show();
        dialog.tree()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::StandardButton(button))->click();
        QCOMPARE(dialog.result(), result);
        QVERIFY(!dialog.isVisible());
        QVERIFY(m_settings->addonPackages.first()->addons.first()->enable);
        QCOMPARE(m_menu->actions().size(), entries);
        // A second dialog takes its rows from the packages again, so the unchecked state of the
        // first must not reappear.
        kzaddonlistdialog again;
        QCOMPARE(again.tree()->topLevelItemCount(), 3);
        QCOMPARE(again.tree()->topLevelItem(0)->checkState(0), Qt::Checked);
    }

    void noPackagesGiveAnEmptyList()
    {
        // cleanup unloads once more afterwards, so unloading must also work with nothing loaded.
        unloadAddonPackages();
        kzaddonlistdialog dialog;
        QCOMPARE(dialog.tree()->topLevelItemCount(), 0);
        QVERIFY(dialog.details()->toPlainText().isEmpty());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output is included below the
// definition.
KZ_TEST(tst_KZAddonListDialog)
#include "tst_kzaddonlistdialog.moc"
