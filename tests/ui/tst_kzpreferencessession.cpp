/*
 * Drives the preferences dialog in a shown main window and checks that accepted values reach the
 * running view and the renderer. The first test opens the dialog through the Help menu, changes
 * what the wheel does and compares the camera before and after a turn. The second fills and
 * accepts the dialog directly and reads the brightness back from a vertex buffer. Both call
 * createPreferences() on the session's settings before they use the dialog.
 */
#include "kzgltestutil.h"
#include "kzmodal.h"
#include "kztest.h"
#include "kzwindowsession.h"

#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "render/kzopenglwidget.h"
#include "render/kzrenderer.h"
#include "scene/kzcameranode.h"
#include "scene/kzsettings.h"
#include "ui/kzmainwidget.h"
#include "ui/kzpreferenceswidget.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QWheelEvent>

using kzsession::entry;
using kzsession::ShownWindow;

namespace {

// Sends one notch (120 units of angle delta) at the middle of the view. sendEvent() delivers it
// before returning, so the caller can read the camera on the next line.
void turnWheel(QWidget *view)
{
    const QPoint at(view->width() / 2, view->height() / 2);
    QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
}

} // namespace

// Help > Preferences in the shown main window: what the user changes there acts at once.
class tst_KZPreferencesSession : public QObject
{
    Q_OBJECT
private slots:
    void mouseWheelSettingActsAtOnce()
    {
        ShownWindow session;
        QVERIFY(session.ready());
        session.settings.createPreferences(&session.window);
        KZOpenGLWidget *view = session.window.viewBox()->container()->mainView();
        KZCameraNode *camera = view->camera();
        if (camera->isOrtho())
            QSKIP("the main view starts in perspective");

        // The wheel zooms at first: the field of view narrows, the camera stays where it is.
        float fieldOfView = camera->fieldOfView();
        float distance = camera->distance();
        turnWheel(view);
        QVERIFY(camera->fieldOfView() < fieldOfView);
        QCOMPARE(camera->distance(), distance);

        const QMenu *help = session.window.findChild<QMenu *>(QStringLiteral("menuHelp"));
        QAction *preferences = help ? entry(help, QStringLiteral("Preferences")) : nullptr;
        QVERIFY(preferences && preferences->isEnabled());
        bool answered = false;
        // The handler has to be in place before trigger(), because the answer must already have
        // been given when trigger() returns.
        kztest::onNextModal([&answered](QWidget *modal) {
            auto *list = modal->findChild<QListWidget *>(QStringLiteral("listWidget"));
            auto *wheel = modal->findChild<QComboBox *>(QStringLiteral("nv_wheel"));
            if (list)
                list->setCurrentRow(4);
            // Row 4 is the Navigation page. If the combo box is not showing there, the dialog is
            // closed so that the test goes on and fails at answered instead of waiting.
            if (!wheel || !wheel->isVisible()) {
                modal->close();
                return;
            }
            wheel->setCurrentIndex(wheel->findText(QStringLiteral("Dolly")));
            modal->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            answered = true;
        });
        preferences->trigger();
        QVERIFY(answered);
        QCOMPARE(session.settings.wheel, 1);

        // Now the wheel dollies: the camera moves in, the field of view stays.
        fieldOfView = camera->fieldOfView();
        distance = camera->distance();
        turnWheel(view);
        QCOMPARE(camera->fieldOfView(), fieldOfView);
        QVERIFY(camera->distance() < distance);
    }

    void okRefreshesTheTextureBrightnessOnlyWhenItChanged()
    {
        ShownWindow session;
        QVERIFY(session.ready());
        session.settings.createPreferences(&session.window);
        auto *dialog = static_cast<kzpreferenceswidget *>(session.settings.preferences());
        KZRenderer *renderer = KZRenderer::instance();
        QVERIFY(renderer);
        // Reads the fourth float of the quad's vertex buffer, with the share context current for
        // the read. A shorter buffer yields -1, which matches none of the expected values.
        auto grey = [renderer] {
            KZRenderer::makeShareContextCurrent();
            const float value =
                gltest::readArray<float>(renderer->quadVertexBuffer(KZRenderer::UVTextureQuad)).value(3, -1.0f);
            KZRenderer::doneShareContext();
            return value;
        };
        session.settings.uvBrightness = 0.75f;
        renderer->updateUVQuadBrightness();
        QCOMPARE(grey(), 0.75f);
        // The quad keeps 0.75 until someone refreshes it.
        session.settings.uvBrightness = 0.5f;

        auto *ok = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        // The page takes over 0.5 and OK finds the same 0.5 in the settings, so the quad is not
        // refreshed. The stale 0.75 in the buffer is the proof.
        dialog->loadSettings();
        ok->click();
        QCOMPARE(grey(), 0.75f);

        dialog->loadSettings();
        // Now 0.25 on the page differs from the stored 0.5, so OK both stores the value and
        // refreshes the quad.
        dialog->findChild<QDoubleSpinBox *>(QStringLiteral("uv_brightness_spin"))->setValue(0.25);
        ok->click();
        QCOMPARE(session.settings.uvBrightness, 0.25f);
        QCOMPARE(grey(), 0.25f);
    }
};

KZ_TEST(tst_KZPreferencesSession)
#include "tst_kzpreferencessession.moc"
