#include "kztest.h"

#include "kzscenefixture.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"
#include "tools/kztool.h"
#include "tools/kztoolbar.h"
#include "tools/kztoolwidget.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QSignalSpy>
#include <QStringList>

#include <memory>

namespace {

// A tool that writes what happens to it into a shared log.
class LoggingTool : public KZTool
{
public:
    LoggingTool(int id, QStringList *log, kztoolwidget *panel)
        : m_log(log)
        , m_panel(panel)
    {
        setToolId(id);
    }
    void setup() override
    {
        setupFromEntry();
        m_log->append(QStringLiteral("setup %1").arg(toolId()));
    }
    void activate() override
    {
        // By now the panel shows the tool and the solution holds it.
        const KZSolution *solution = KZSolution::instance();
        m_log->append(QStringLiteral("activate %1 panel %2 current %3")
                          .arg(toolId())
                          .arg(m_panel && m_panel->currentTool() == this)
                          .arg(solution && solution->currentTool() == this));
    }
    void deactivate() override { m_log->append(QStringLiteral("deactivate %1").arg(toolId())); }
    void deleteGizmos() override { m_log->append(QStringLiteral("gizmos %1").arg(toolId())); }

private:
    QStringList *m_log;
    kztoolwidget *m_panel;
};

} // namespace

class tst_KZToolBar : public QObject
{
    Q_OBJECT

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<kztoolwidget> m_panel;
    std::unique_ptr<KZToolBar> m_bar;
    QStringList m_log;
    QList<LoggingTool *> m_tools;

    // Universal, Move and Scale on a bar of their own.
    void makeBar()
    {
        m_panel = std::make_unique<kztoolwidget>();
        m_bar = std::make_unique<KZToolBar>();
        m_bar->setToolPanel(m_panel.get());
        for (int id : {6, 1, 3})
            m_tools.append(static_cast<LoggingTool *>(m_bar->addTool(new LoggingTool(id, &m_log, m_panel.get()))));
        m_bar->finishSetup();
        m_log.clear();
    }

private slots:
    void init()
    {
        m_doc = std::make_unique<kzscene::Document>();
        makeBar();
    }
    void cleanup()
    {
        m_tools.clear();
        m_bar.reset();
        m_panel.reset();
        m_doc.reset();
        m_log.clear();
    }

    void addToolSetsUpAndRegisters()
    {
        KZTool *move = m_tools.at(1);
        QCOMPARE(move->objectName(), QStringLiteral("toolMove"));
        QCOMPARE(move->text(), QStringLiteral("Move"));
        QCOMPARE(move->toolTip(), QStringLiteral("Move"));
        QCOMPARE(move->shortcut(), QKeySequence(Qt::Key_M));
        QCOMPARE(move->mask(), 1023);
        QVERIFY(!move->icon().isNull());
        QVERIFY(m_doc->settings->tools.contains(move));
        QCOMPARE(m_panel->tools().size(), 3);
        QCOMPARE(m_bar->buttonGroup()->buttons().size(), 3);
        // After the setup the first tool is checked and current.
        QVERIFY(m_tools.first()->isChecked());
        QCOMPARE(m_doc->solution()->currentTool(), m_tools.first());
    }

    void choosingAToolRunsTheSteps_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("speeches");
        QTest::newRow("another tool")
            << 2 << QStringList{"deactivate 6", "deactivate 1", "activate 3 panel 1 current 1", "changed 3"} << 1;
        QTest::newRow("the current tool again")
            << 0 << QStringList{"activate 6 panel 1 current 1", "deactivate 1", "deactivate 3", "changed 6"} << 0;
    }
    void choosingAToolRunsTheSteps()
    {
        QFETCH(int, index);
        QFETCH(QStringList, expected);
        QFETCH(int, speeches);
        QSignalSpy speech(m_bar.get(), &KZToolBar::onSpeech);
        connect(m_bar.get(), &KZToolBar::commandChanged, this,
                [this](KZTool *tool) { m_log.append(QStringLiteral("changed %1").arg(tool ? tool->toolId() : 0)); });
        m_tools.at(index)->mousePressEvent(nullptr);
        QCOMPARE(m_log, expected);
        QCOMPARE(speech.size(), speeches);
        QCOMPARE(m_doc->solution()->currentTool(), m_tools.at(index));
        QCOMPARE(m_panel->currentPage(), m_tools.at(index)->objectName());
        QVERIFY(m_tools.at(index)->isChecked());
    }

    void foreignButtonDeactivatesAll()
    {
        QSignalSpy changed(m_bar.get(), &KZToolBar::commandChanged);
        KZTool stranger;
        m_bar->onCommandChanged(&stranger);
        QCOMPARE(m_log, (QStringList{"deactivate 6", "deactivate 1", "deactivate 3"}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).value<KZTool *>(), nullptr);
        QCOMPARE(m_doc->solution()->currentTool(), m_tools.first());
        QCOMPARE(m_panel->currentTool(), m_tools.first());
    }

    // A tool's key picks it once, whether its button is shown, pushed into the overflow of a narrow
    // bar, hidden, or on a hidden bar; a key set on the button later is followed.
    void toolKeyWorksWhetherOrNotTheButtonIsShown_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("shown") << QStringLiteral("shown");
        QTest::newRow("overflow") << QStringLiteral("overflow");
        QTest::newRow("button hidden") << QStringLiteral("button hidden");
        QTest::newRow("bar hidden") << QStringLiteral("bar hidden");
    }
    void toolKeyWorksWhetherOrNotTheButtonIsShown()
    {
        QFETCH(QString, state);
        qRegisterMetaType<KZTool *>();
        QWidget window;
        auto *bar = new KZToolBar(&window);
        QList<KZTool *> tools;
        for (int id : {6, 1, 3})
            tools.append(bar->addTool(new LoggingTool(id, &m_log, nullptr)));
        bar->finishSetup();
        // Wide enough for every button; the narrow bar leaves room for the first button only.
        bar->setGeometry(0, 0, state == QLatin1String("overflow") ? tools.first()->sizeHint().width() + 20 : 600, 40);
        window.resize(600, 60);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        KZTool *scale = tools.at(2);
        if (state == QLatin1String("button hidden"))
            bar->setToolVisible(scale, false);
        if (state == QLatin1String("bar hidden"))
            bar->hide();
        QTRY_COMPARE(scale->isVisible(), state == QLatin1String("shown"));

        QSignalSpy changed(bar, &KZToolBar::commandChanged);
        const auto press = [&](Qt::Key key) {
            changed.clear();
            QTest::keyClick(&window, key);
            // A shown button's own key clicks it a moment later: wait for that too.
            QTRY_VERIFY(!scale->isDown());
        };
        press(Qt::Key_Q);
        QCOMPARE(m_doc->solution()->currentTool(), scale);
        QCOMPARE(changed.size(), 1);
        QVERIFY(scale->isChecked());

        // The key set on the button (shortcuts file, preferences) is the one that works.
        tools.first()->mousePressEvent(nullptr);
        scale->setShortcut(QKeySequence(Qt::Key_J));
        press(Qt::Key_Q);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(m_doc->solution()->currentTool(), tools.first());
        press(Qt::Key_J);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(m_doc->solution()->currentTool(), scale);
        m_doc->solution()->setCurrentTool(nullptr);
    }

    void resetToolChoosesTheFirst()
    {
        m_tools.at(2)->mousePressEvent(nullptr);
        m_bar->resetTool();
        QCOMPARE(m_doc->solution()->currentTool(), m_tools.first());
        QVERIFY(m_tools.first()->isChecked());
        // Reset again while the first tool is on: it is not chosen a second time, which would step
        // its sub-mode as a second key press does.
        QSignalSpy clicked(m_tools.first(), &KZTool::toolClicked);
        m_bar->resetTool();
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(m_doc->solution()->currentTool(), m_tools.first());
        QVERIFY(m_tools.first()->isChecked());
        KZToolBar empty;
        empty.resetTool();
    }

    void deleteAllGizmosInBarOrder()
    {
        m_bar->deleteAllGizmos();
        QCOMPARE(m_log, (QStringList{"gizmos 6", "gizmos 1", "gizmos 3"}));
    }

    void styleMenuChoiceReachesEveryTool()
    {
        QAction underIcon;
        underIcon.setData(int(Qt::ToolButtonTextUnderIcon));
        m_bar->onContextMenuDone(&underIcon);
        QCOMPARE(m_bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        for (KZTool *tool : m_bar->tools())
            QCOMPARE(tool->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // The style in use changes nothing, not even a tool set apart.
        m_tools.first()->setToolButtonStyle(Qt::ToolButtonIconOnly);
        m_bar->onContextMenuDone(&underIcon);
        QCOMPARE(m_tools.first()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }

    void verticalBarGivesMinimumMaximumPolicies()
    {
        m_bar->setOrientation(Qt::Vertical);
        for (KZTool *tool : m_bar->tools()) {
            QCOMPARE(tool->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
            QCOMPARE(tool->sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
        }
    }

    void mainWindowBarHoldsTheToolsInOrder()
    {
        KZToolBar *bar = m_doc->window->toolBar();
        QStringList names;
        for (KZTool *tool : bar->tools())
            names.append(tool->objectName());
        QCOMPARE(names, (QStringList{"toolUniversal", "toolMove", "toolScale", "toolRotate", "toolSRT",
                                     "toolSelect", "toolPen", "toolErase", "toolCutter", "toolPatch",
                                     "toolExtrude", "toolBevel", "toolMagnet", "toolWeight", "toolUV",
                                     "toolBoneWeight", "toolBone", "toolAnimation", "toolNormal",
                                     "tool3DPaint"}));
        QVERIFY(!bar->isToolVisible(bar->tools().last()));
        QVERIFY(bar->isToolVisible(bar->tools().first()));
        QVERIFY(bar->tools().first()->isChecked());
        QCOMPARE(m_doc->window->toolPanel()->tools().size(), 20);
    }
};

KZ_TEST(tst_KZToolBar)
#include "tst_kztoolbar.moc"
