/*
 * Writes add-on packages into a temporary application folder, loads them into a menu and triggers
 * the entries, checking the menu, the warnings and the undo stack. init builds a new document,
 * script binding and folder for each test; the test writes its packages, calls load once and then
 * reads the menu through loadedEntries or entry. Settings, menu and undo stack are the shared
 * state that loading and running change. Packages must be on disk before load, because that is
 * when the folder is read.
 */
#include "kztest.h"

#include "kzaddonfixture.h"
#include "kzimagefiles.h"
#include "kzmessagecatcher.h"
#include "kzscenefixture.h"
#include "kzscripttestbinding.h"

#include "scene/kzsettings.h"
#include "script/addons/kzaddonengine.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QUndoStack>

#include <memory>

using kzaddontest::addonEntry;
using kzaddontest::packageConf;

// The add-on loader and the add-on run, with packages in a temporary application folder and a
// headless document.
class tst_KZAddonEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // This and the other pointers are made anew in init and released by cleanup in a chosen order,
    // so the order of declaration does not decide the teardown.
    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<kzscripttest::Installed> m_binding;
    std::unique_ptr<kzaddontest::AddonFolder> m_addons;
    std::unique_ptr<QMenu> m_menu;

    // Loads the packages into an Add-on menu holding "Run" and "Add-on List".
    void load()
    {
        // Replaces the menu of an earlier call. The two fixed entries let a test tell what the
        // loader added from what was there, and loadedEntries skips exactly these two.
        m_menu = std::make_unique<QMenu>();
        m_menu->addAction(QStringLiteral("Run"));
        m_menu->addAction(QStringLiteral("Add-on List"));
        loadAddonPackages(m_menu.get());
    }
    // The texts of the menu after its first two entries, a submenu as "title[entries]".
    QStringList loadedEntries() const
    {
        // For example, a package "Pack" with two add-ons gives the single text "Pack[one,two]",
        // while the same add-ons without a submenu give two texts.
        QStringList texts;
        const QList<QAction *> actions = m_menu->actions().mid(2);
        for (QAction *action : actions) {
            if (QMenu *sub = action->menu()) {
                QStringList inner;
                for (QAction *each : sub->actions())
                    inner << each->text();
                texts << sub->title() + QLatin1Char('[') + inner.join(QLatin1Char(',')) + QLatin1Char(']');
            } else {
                texts << action->text();
            }
        }
        return texts;
    }
    // Searches the children of the menu recursively, so add-ons shown in a submenu are found too.
    // The text must match exactly as the menu shows it, in the language of the load. The result is
    // null without a match, and the tests trigger it directly.
    QAction *entry(const QString &text) const
    {
        for (QAction *action : m_menu->findChildren<QAction *>()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    // A package "Pack" with the add-on "Add", both named in Japanese by their translations; the
    // add-on's first "ja" entry has no name and is passed over.
    bool writeTranslatedPackage() const
    {
        const auto translation = [](const QString &lang, const QJsonObject &words) {
            QJsonObject entry;
            entry.insert(QStringLiteral("language"), lang);
            entry.insert(QStringLiteral("words"), words);
            return entry;
        };
        // The add-on has two "ja" entries, the first with a description alone. Taking the first
        // entry of a language without looking for a name would miss the second.
        QJsonObject addon = addonEntry(QStringLiteral("Add"), QStringLiteral("main.js"));
        addon.insert(QStringLiteral("translations"),
                     QJsonArray{translation(QStringLiteral("ja"), QJsonObject{{"description", "x"}}),
                                translation(QStringLiteral("ja"), QJsonObject{{"name", QString::fromUtf8("追加")}})});
        QJsonObject conf = packageConf(QStringLiteral("Pack"), {addon}, true);
        conf.insert(QStringLiteral("translations"),
                    QJsonArray{translation(QStringLiteral("ja"), QJsonObject{{"name", QString::fromUtf8("パック")}})});
        // The result is false as soon as one of the files cannot be written, so callers check it
        // before loading.
        return m_addons->writeFile(QStringLiteral("pack"), QStringLiteral("main.js"), "addNode('n')")
               && m_addons->writeConf(QStringLiteral("pack"), conf);
    }
    QUndoStack *stack() const { return m_doc->stack(); }

private slots:
    // The settings folder and the language are set before a test can load: the first directs the
    // loader to the temporary folder, the second keeps the expected texts independent of the
    // machine's locale.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
        m_doc->settings->setFolder(m_dir->path());
        m_doc->settings->language = QLocale::English;
        m_binding = std::make_unique<kzscripttest::Installed>();
        m_addons = std::make_unique<kzaddontest::AddonFolder>(m_dir->path());
    }
    void cleanup()
    {
        // Unloading comes first, while the menu and the document's settings, which both refer to
        // the loaded add-ons, still exist. The temporary folder goes last.
        unloadAddonPackages();
        m_menu.reset();
        m_binding.reset();
        m_doc.reset();
        m_dir.reset();
    }

    void packagesLoadInFolderOrderIgnoringCase()
    {
        // Written as b, A, c, so that the order of creation differs from the expected one. The
        // folder with a leading dot holds a complete package and must still be passed over.
        for (const char *folder : {"b", "A", "c", ".hidden"})
            QVERIFY(m_addons->writeSimple(QLatin1String(folder), "addNode('x')"));
        // A folder without conf.json and a file lying directly in the add-on folder are no
        // packages. Neither may add an entry or stop the others from loading.
        QVERIFY(m_addons->writeFile(QStringLiteral("noconf"), QStringLiteral("main.js"), "addNode('x')"));
        QVERIFY(m_addons->writeFile(QString(), QStringLiteral("loose.json"), "{}"));
        load();
        QCOMPARE(loadedEntries(), (QStringList{"A", "b", "c"}));
        QCOMPARE(m_doc->settings->addonPackages.size(), 3);
    }

    void missingAddonFolderChangesNothing()
    {
        // Removes the add-on folder itself, so the loader finds no directory to list. The two
        // fixed entries must be the only ones left.
        QDir(m_addons->root).removeRecursively();
        load();
        QCOMPARE(m_menu->actions().size(), 2);
        QVERIFY(m_doc->settings->addonPackages.isEmpty());
    }

    void packageFlagGroupsEntriesInASubmenu_data()
    {
        QTest::addColumn<bool>("package");
        QTest::addColumn<int>("addons");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("package") << true << 2 << QStringList{"Pack[one,two]"};
        QTest::newRow("no package") << false << 2 << QStringList{"one", "two"};
        // A package without add-ons still gets its submenu, which is then empty.
        QTest::newRow("empty package") << true << 0 << QStringList{"Pack[]"};
    }
    void packageFlagGroupsEntriesInASubmenu()
    {
        QFETCH(bool, package);
        QFETCH(int, addons);
        QFETCH(QStringList, entries);
        QList<QJsonObject> list{addonEntry(QStringLiteral("one"), QStringLiteral("one.js")),
                                addonEntry(QStringLiteral("two"), QStringLiteral("two.js"))};
        QVERIFY(m_addons->writeFile(QStringLiteral("pack"), QStringLiteral("one.js"), "addNode('one')"));
        QVERIFY(m_addons->writeFile(QStringLiteral("pack"), QStringLiteral("two.js"), "addNode('two')"));
        // mid(0, addons) takes the first add-ons of the list: both for 2, none for 0. The scripts
        // are written in each case, so they alone must not create entries.
        QVERIFY(m_addons->writeConf(QStringLiteral("pack"), packageConf(QStringLiteral("Pack"), list.mid(0, addons), package)));
        load();
        QCOMPARE(loadedEntries(), entries);
        // Even when shown in a submenu, an add-on's action belongs to the top menu and is
        // registered among the command actions. The row without add-ons has nothing to check here.
        for (QAction *action : m_menu->findChildren<QAction *>()) {
            if (action->text() == QLatin1String("one") || action->text() == QLatin1String("two")) {
                QCOMPARE(action->parent(), m_menu.get());
                QVERIFY(m_doc->settings->commandActions.contains(action));
            }
        }
    }

    void refusedPackageContributesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("second script missing") << "missing";
        QTest::newRow("parent folder") << "parent";
        QTest::newRow("absolute path") << "absolute";
        QTest::newRow("symbolic link out") << "link";
        QTest::newRow("no script named") << "unnamed";
        QTest::newRow("malformed conf.json") << "malformed";
        QTest::newRow("conf.json not an object") << "array";
        QTest::newRow("conf.json a FIFO") << "fifo";
        QTest::newRow("conf.json links to /dev/zero") << "zero";
        QTest::newRow("conf.json over 4 MB") << "large conf";
        QTest::newRow("script over 16 MB") << "large script";
    }
    // The first add-on of the bad package names a proper script and the fault usually lies
    // elsewhere, so a loader that adds entries as it goes would leave "one" behind. A package is
    // taken whole or not at all.
    void refusedPackageContributesNothing()
    {
        QFETCH(QString, kind);
        const QString folder = QStringLiteral("bad");
        QVERIFY(m_addons->writeFile(folder, QStringLiteral("one.js"), "addNode('one')"));
        // Gives the "../other/x.js" row a script that really exists, so that the refusal is due to
        // the path and not to a missing file. The folder has no conf.json and adds no entry of its
        // own.
        QVERIFY(m_addons->writeFile(QStringLiteral("other"), QStringLiteral("x.js"), "addNode('other')"));
        const QString outside = QDir(m_dir->path()).filePath(QStringLiteral("outside.js"));
        {
            // The inner scope closes the file, so its text is on disk before it is linked to or
            // loaded.
            QFile file(outside);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("addNode('outside')");
        }
        QString second;
        if (kind == QLatin1String("missing"))
            second = QStringLiteral("missing.js");
        else if (kind == QLatin1String("parent"))
            second = QStringLiteral("../other/x.js");
        else if (kind == QLatin1String("absolute"))
            second = outside;
        else if (kind == QLatin1String("link")) {
            second = QStringLiteral("link.js");
            // The link has a plain name inside the package folder, so the name passes a check for
            // ".." or an absolute path. Its target must be resolved to see that it leaves the
            // package.
            QVERIFY(QFile::link(outside, QDir(m_addons->packagePath(folder)).filePath(second)));
        }
        const QJsonObject conf = packageConf(
            QStringLiteral("Bad"), {addonEntry(QStringLiteral("one"), QStringLiteral("one.js")),
                                    addonEntry(QStringLiteral("two"), second)});
        // The FIFO and /dev/zero rows write no conf.json at this point, because the path must be
        // free for the special file made below. The large one is valid JSON followed by 4194305
        // spaces, so its size is the sole ground for refusing it.
        if (kind == QLatin1String("malformed"))
            QVERIFY(m_addons->writeFile(folder, QStringLiteral("conf.json"), "{ \"addons\": [ {\"jsCode\": "));
        else if (kind == QLatin1String("array"))
            QVERIFY(m_addons->writeFile(folder, QStringLiteral("conf.json"), "[{\"jsCode\": \"one.js\"}]"));
        else if (kind == QLatin1String("large conf"))
            QVERIFY(m_addons->writeFile(folder, QStringLiteral("conf.json"),
                                        QJsonDocument(conf).toJson() + QByteArray((4 << 20) + 1, ' ')));
        else if (kind != QLatin1String("fifo") && kind != QLatin1String("zero"))
            QVERIFY(m_addons->writeConf(folder, conf));
        const QString confPath = QDir(m_addons->packagePath(folder)).filePath(QStringLiteral("conf.json"));
        // The FIFO's rescuer ends a reader that blocks on it, so that a failure does not hang.
        std::unique_ptr<kztest::Fifo> fifo;
        if (kind == QLatin1String("fifo")) {
            fifo = std::make_unique<kztest::Fifo>(confPath);
            QVERIFY(fifo->made());
        } else if (kind == QLatin1String("zero")) {
            // Reading this device has no end, so the loader must refuse it without trying to read
            // the whole content.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), confPath));
        } else if (kind == QLatin1String("large script")) {
            // Sparse: the size costs no writing.
            QFile script(QDir(m_addons->packagePath(folder)).filePath(QStringLiteral("one.js")));
            // One byte over the limit: 16 * 1048576 + 1 = 16777217 bytes. conf.json itself is
            // correct in this row, and the first script is the one refused.
            QVERIFY(script.resize((qint64(16) << 20) + 1));
        }
        // A good package beside it still loads.
        QVERIFY(m_addons->writeSimple(QStringLiteral("good"), "addNode('good')"));

        // Must exist before load, since the warnings are given while the packages are read.
        kztest::MessageCatcher messages;
        load();
        QCOMPARE(loadedEntries(), QStringList{QStringLiteral("good")});
        QCOMPARE(m_doc->settings->addonPackages.size(), 1);
        // Other messages may be caught as well, so lines are picked by their beginning. Exactly
        // one is expected, naming the folder of the bad package: a second would mean that the good
        // package or the bare folder was reported too.
        QStringList warnings;
        for (const QString &line : messages.lines()) {
            if (line.startsWith(QLatin1String("Add-on package")))
                warnings << line;
        }
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QDir::toNativeSeparators(m_addons->packagePath(folder))), qPrintable(warnings.first()));
        if (fifo)
            QVERIFY(!fifo->rescued());
    }

    void translationNamesTheEntryAndTheUndoStep_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("submenu");
        QTest::newRow("japanese") << int(QLocale::Japanese) << QString::fromUtf8("追加") << QString::fromUtf8("パック");
        QTest::newRow("english") << int(QLocale::English) << "Add" << "Pack";
    }
    // The same name must appear in the menu and as the text of the undo step. One run leaves one
    // step, however the script is made up.
    void translationNamesTheEntryAndTheUndoStep()
    {
        QFETCH(int, language);
        QFETCH(QString, text);
        QFETCH(QString, submenu);
        m_doc->settings->language = language;
        QVERIFY(writeTranslatedPackage());
        load();
        QCOMPARE(loadedEntries(), QStringList{submenu + QLatin1Char('[') + text + QLatin1Char(']')});
        entry(text)->trigger();
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), text);
    }

    // Menu texts are fixed at load, whereas the name of the undo step is looked up at each run.
    // The entry therefore has to be found by its Japanese text after the switch to English, and
    // the step is called "Add".
    void languageChangeRetitlesLaterRunsButNotTheMenu()
    {
        m_doc->settings->language = QLocale::Japanese;
        QVERIFY(writeTranslatedPackage());
        load();
        m_doc->settings->language = QLocale::English;
        entry(QString::fromUtf8("追加"))->trigger();
        QCOMPARE(stack()->text(0), QStringLiteral("Add"));
    }

    void disabledAddonIsInTheMenuAndRuns()
    {
        // The last argument writes the add-on as disabled. The flag neither hides the entry nor
        // keeps a trigger from running the script.
        QVERIFY(m_addons->writeSimple(QStringLiteral("off"), "addNode('n')", false));
        load();
        QCOMPARE(loadedEntries(), QStringList{QStringLiteral("off")});
        entry(QStringLiteral("off"))->trigger();
        QVERIFY(kzscripttest::nullNamed(QStringLiteral("n")));
        QCOMPARE(stack()->count(), 1);
    }

    void throwingAddonKeepsItsChangesAndReportsTheLine()
    {
        // The line breaks matter: the throw is on the third line, which the report must name. Two
        // changes are made before it, so there is something to keep.
        QVERIFY(m_addons->writeSimple(QStringLiteral("Thrower"), "addNode('a');\nmoveNode('a', 1);\nthrow new Error('boom');"));
        load();
        kztest::MessageCatcher messages;
        entry(QStringLiteral("Thrower"))->trigger();
        // Both changes form a single step named after the add-on. The macro depth of 0 shows that
        // the step was closed in spite of the exception, which would otherwise leave later edits
        // inside it.
        QCOMPARE(stack()->count(), 1);
        QCOMPARE(stack()->text(0), QStringLiteral("Thrower"));
        QCOMPARE(m_doc->solution()->macroDepth(), 0);
        const QString report = QStringLiteral("Thrower: uncaught exception at line 3 : Error: boom");
        QCOMPARE(m_doc->status(), report);
        QVERIFY(messages.contains(report));
        // One undo takes back the whole run, including the node that was added first.
        stack()->undo();
        QVERIFY(!kzscripttest::nullNamed(QStringLiteral("a")));
    }

    void scriptFilesAreDecodedByTheirByteOrderMark_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::newRow("UTF-8") << QByteArray("UTF-8");
        QTest::newRow("UTF-8 with BOM") << QByteArray("UTF-8 BOM");
        QTest::newRow("UTF-16LE with BOM") << QByteArray("UTF-16LE");
        QTest::newRow("UTF-16BE with BOM") << QByteArray("UTF-16BE");
    }
    void scriptFilesAreDecodedByTheirByteOrderMark()
    {
        QFETCH(QByteArray, codec);
        // The node name is outside ASCII, so decoding with the wrong codec gives another name and
        // the lookup at the end fails.
        const QString script = QString::fromUtf8("addNode('ノード')");
        QByteArray bytes;
        // "UTF-8 BOM" is a label of this test and not a codec name, so both UTF-8 rows are encoded
        // by hand. The remaining names go to QTextCodec, which returns null for a codec it does
        // not know.
        if (codec == "UTF-8") {
            bytes = script.toUtf8();
        } else if (codec == "UTF-8 BOM") {
            bytes = QByteArray("\xEF\xBB\xBF") + script.toUtf8();
        } else {
            QTextCodec *textCodec = QTextCodec::codecForName(codec);
            QVERIFY(textCodec);
            // Writes a BOM first.
            bytes = textCodec->fromUnicode(QString(QChar(0xFEFF)) + script);
        }
        QVERIFY(m_addons->writeSimple(QStringLiteral("enc"), bytes));
        load();
        entry(QStringLiteral("enc"))->trigger();
        QVERIFY(kzscripttest::nullNamed(QString::fromUtf8("ノード")));
    }

    void namesShowAsWritten()
    {
        QVERIFY(m_addons->writeFile(QStringLiteral("p"), QStringLiteral("main.js"), "addNode('n')"));
        QVERIFY(m_addons->writeConf(QStringLiteral("p"),
                                    packageConf(QStringLiteral("P"), {addonEntry(QStringLiteral("<b>Fish</b> & Chips"),
                                                                                 QStringLiteral("main.js"))})));
        load();
        // A single & in an action's text marks the shortcut letter and would not be shown, so the
        // menu text carries it doubled. The stored name below keeps the single &, and the angle
        // brackets stay as they are in both.
        QCOMPARE(loadedEntries(), QStringList{QStringLiteral("<b>Fish</b> && Chips")});
        QCOMPARE(m_doc->settings->addonPackages.first()->addons.first()->name, QStringLiteral("<b>Fish</b> & Chips"));
    }
};

KZ_TEST(tst_KZAddonEngine)
#include "tst_kzaddonengine.moc"
