/*
 * Checks the wording and buttons of the save prompt, and a marquee overlay that must neither catch
 * the mouse nor hide what it covers.
 */
#include "kztest.h"

#include "widgets/kzmarquee.h"
#include "widgets/kzmessagebox.h"

#include <QApplication>
#include <QPushButton>

// The save prompt and the drop marquee.
class tst_KZMessageBox : public QObject
{
    Q_OBJECT
private slots:
    void savePromptOffersSaveDiscardCancel()
    {
        KZMessageBox box;
        QCOMPARE(box.text(), QString("The document has been modified."));
        QCOMPARE(box.informativeText(), QString("Do you want to save your changes?"));
        QCOMPARE(box.standardButtons(), QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        QCOMPARE(box.defaultButton(), box.button(QMessageBox::Save));
        QCOMPARE(box.minimumSize(), QSize(200, 200));
    }

    void marqueeLetsTheMouseThroughAndTintsHalfway()
    {
        QWidget parent;
        parent.resize(100, 100);
        auto *below = new QPushButton(&parent);
        below->setGeometry(0, 0, 100, 100);
        auto *marquee = new KZMarquee(&parent);
        QVERIFY(marquee->isHidden());
        marquee->setGeometry(10, 10, 40, 40);
        marquee->show();
        marquee->raise();
        QVERIFY(marquee->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The marquee is on top and covers (20, 20), but childAt() skips widgets that are
        // transparent for mouse events and so finds the button.
        QCOMPARE(parent.childAt(20, 20), below);

        QImage image(40, 40, QImage::Format_ARGB32);
        // Starting from a transparent image makes the alpha read below that of the marquee's own
        // painting.
        image.fill(Qt::transparent);
        marquee->render(&image);
        const QColor accent = QApplication::palette().color(QPalette::BrightText);
        QCOMPARE(image.pixelColor(20, 20).rgb(), accent.rgb());
        // Half of 255 is 127.5, so rounding either way is accepted.
        QVERIFY(qAbs(image.pixelColor(20, 20).alpha() - 128) <= 1);
    }
};

KZ_TEST(tst_KZMessageBox)
#include "tst_kzmessagebox.moc"
