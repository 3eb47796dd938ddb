/*
 * Runs short script programs in a fresh engine and examines the dialog objects they produce: their
 * class, parent, lifetime and visibility. The value of a program's last expression is what run
 * returns, and toQObject unwraps it to the C++ widget. The engine owns dialogs without a parent,
 * so tests that check deletion keep it in a unique_ptr and destroy it midway.
 */
#include "kztest.h"

#include "kzscripteddialogs.h"

#include "script/jsdialog.h"
#include "script/kzscript.h"

#include <QPointer>
#include <QScriptEngine>

#include <memory>

// The dialog classes scripts construct, run without a document.
class tst_JsDialog : public QObject
{
    Q_OBJECT

    static QScriptValue run(QScriptEngine &engine, const QString &program)
    {
        // The KZScript lives for this call alone, while the returned value belongs to the engine
        // and is usable as long as that exists.
        KZScript script;
        return script.evaluate(&engine, program);
    }

private slots:
    void dialogHasNoContextHelpButton()
    {
        QScriptEngine engine;
        auto *dialog = qobject_cast<jsDialog *>(run(engine, QStringLiteral("new jsDialog()")).toQObject());
        QVERIFY(dialog);
        QVERIFY(!dialog->parent());
        // Qt 5 gives a QDialog this hint by default, so the class has to clear it.
        QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    }

    void constructorsTakeOnlyAWidgetAsParent_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("parented");
        QTest::newRow("dialog") << "var d = new jsDialog(); new jsPushButton(d)" << true;
        QTest::newRow("message box") << "var m = new jsMessageBox(); new jsPushButton(m)" << true;
        // Calling a class as a plain function must construct an object just as new does, including
        // the handling of the parent.
        QTest::newRow("without new") << "var d = jsDialog(); jsPushButton(d)" << true;
        // An argument that is not a widget is ignored, not reported as an error: the button is
        // still made, without a parent.
        QTest::newRow("number") << "new jsPushButton(5)" << false;
        QTest::newRow("text") << "new jsPushButton('x')" << false;
        QTest::newRow("plain object") << "new jsPushButton({})" << false;
        QTest::newRow("no argument") << "new jsPushButton()" << false;
    }
    void constructorsTakeOnlyAWidgetAsParent()
    {
        QFETCH(QString, program);
        QFETCH(bool, parented);
        QScriptEngine engine;
        auto *button = qobject_cast<jsPushButton *>(run(engine, program).toQObject());
        QVERIFY(button);
        QCOMPARE(button->parent() != nullptr, parented);
    }

    void buttonLivesAndDiesWithItsDialog()
    {
        auto engine = std::make_unique<QScriptEngine>();
        // The global d keeps the dialog reachable, but nothing in the script holds the button. It
        // survives the collection below because it has a parent.
        QPointer<QObject> button = run(*engine, QStringLiteral("var d = new jsDialog(); new jsPushButton(d)")).toQObject();
        QVERIFY(button);
        QPointer<QObject> dialog = button->parent();
        QVERIFY(qobject_cast<jsDialog *>(dialog));
        engine->collectGarbage();
        QVERIFY(button);
        // The engine owns the parentless dialog: it goes with the engine, and the button with it.
        engine.reset();
        QVERIFY(!dialog);
        QVERIFY(!button);
    }

    void messageBoxWithoutNewIsAMessageBox()
    {
        QScriptEngine engine;
        const QScriptValue value = run(engine, QStringLiteral("jsMessageBox()"));
        QVERIFY(qobject_cast<jsMessageBox *>(value.toQObject()));
        // The C++ type alone is not enough; instanceof also needs the script prototype to be set
        // when new is left out.
        QVERIFY(run(engine, QStringLiteral("jsMessageBox() instanceof jsMessageBox")).toBool());
    }

    void runShowsAtOnceAndTheRunEndClosesIt_data()
    {
        QTest::addColumn<QString>("className");
        QTest::newRow("dialog") << "jsDialog";
        QTest::newRow("message box") << "jsMessageBox";
        QTest::newRow("file dialog") << "jsFileDialog";
    }
    void runShowsAtOnceAndTheRunEndClosesIt()
    {
        QFETCH(QString, className);
        auto engine = std::make_unique<QScriptEngine>();
        // The closing d is reached only if run() returns while the dialog is still open.
        const QScriptValue result =
            run(*engine, QStringLiteral("var d = new %1(); d.run(); d").arg(className));
        QPointer<QWidget> widget = qobject_cast<QWidget *>(result.toQObject());
        QVERIFY(widget);
        QVERIFY(widget->isVisible());
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), className);
        engine.reset();
        QVERIFY(!widget);
    }

    void execGoesThroughTheDialogService()
    {
        KZScriptedDialogs dialogs;
        // Answers in place of a user. The title set here must be visible to the script once exec
        // returns, and the returned button becomes the script's r.
        dialogs.onExec = [](QDialog &dialog) {
            dialog.setWindowTitle(QStringLiteral("answered"));
            return int(QMessageBox::Yes);
        };
        QScriptEngine engine;
        const QScriptValue result =
            run(engine, QStringLiteral("var m = new jsMessageBox(); var r = m.exec(); [r, m.windowTitle]"));
        QCOMPARE(dialogs.asked.size(), 1);
        QCOMPARE(result.property(0).toInt32(), int(QMessageBox::Yes));
        QCOMPARE(result.property(1).toString(), QStringLiteral("answered"));
    }

    void enumeratorsAreNumbers()
    {
        QScriptEngine engine;
        // Enumerators are read from the constructor itself, with no message box created.
        QCOMPARE(run(engine, QStringLiteral("jsMessageBox.Ok")).toInt32(), int(QMessageBox::Ok));
    }
};

KZ_TEST(tst_JsDialog)
#include "tst_jsdialog.moc"
