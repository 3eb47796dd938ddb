#include "kztest.h"

#include "scene/kzsettings.h"
#include "ui/kzmainwidget.h"

#include <QDockWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>

#include <memory>

// The English message catalogue built beside the program: with it, the docks and tool bars show
// plain English titles instead of the internal names the form keeps.
class tst_KZCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void englishTitlesReplaceInternalNames()
    {
        QTranslator catalogue;
        QVERIFY(catalogue.load(QStringLiteral("kazuv_en_US"), QStringLiteral(KZ_TRANSLATIONS_DIR)));
        QVERIFY(QCoreApplication::installTranslator(&catalogue));
        QTemporaryDir dir;
        KZSettings settings;
        settings.setFolder(dir.path());
        auto window = std::make_unique<kzmainwidget>();

        // An internal name: an object name, a tool bar's form name or a word in camel case.
        const QRegularExpression internal(QStringLiteral("^[a-z]+[A-Z]|^toolBar_|^KZ|Widget$|Widet$"));
        QStringList titles;
        const auto check = [&](const QWidget *widget) {
            const QString title = widget->windowTitle();
            titles << title;
            QVERIFY2(!title.isEmpty(), qPrintable(widget->objectName()));
            QVERIFY2(title != widget->objectName(), qPrintable(title));
            QVERIFY2(!internal.match(title).hasMatch(), qPrintable(title));
        };
        for (const QDockWidget *dock : window->findChildren<QDockWidget *>())
            check(dock);
        for (const QToolBar *bar : window->findChildren<QToolBar *>(QString(), Qt::FindDirectChildrenOnly))
            check(bar);
        for (const char *title : {"Shader", "Coordinates", "Tools", "Nodes", "Custom Panel 1"})
            QVERIFY2(titles.contains(QLatin1String(title)), title);

        window.reset();
        QCoreApplication::removeTranslator(&catalogue);
    }
};

KZ_TEST(tst_KZCatalogue)
#include "tst_kzcatalogue.moc"
