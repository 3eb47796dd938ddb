#include "kztest.h"

#include "scene/kzdrag.h"
#include "scene/kzsolution.h"

#include <QMimeData>
#include <QPointer>

class tst_KZDrag : public QObject
{
    Q_OBJECT
private slots:
    // The offscreen platform ends every drag at once, which is the case that matters here: the
    // flag outlives the drop and ends with the drag object.
    void documentIsDraggingUntilTheDragObjectIsGone()
    {
        KZSolution solution(nullptr);
        QWidget source;
        QPointer<KZDrag> drag = new KZDrag(&source);
        drag->setMimeData(new QMimeData);
        QVERIFY(!solution.isDragging());

        QTest::ignoreMessage(QtDebugMsg, "KZDrag::startEx");
        drag->startEx(Qt::MoveAction);
        QVERIFY(drag);
        QVERIFY(solution.isDragging());

        QTest::ignoreMessage(QtDebugMsg, "Drag END");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!drag);
        QVERIFY(!solution.isDragging());
    }

    void worksWithoutADocument()
    {
        QVERIFY(!KZSolution::instance());
        QTest::ignoreMessage(QtDebugMsg, "Drag END");
        delete new KZDrag(nullptr);
    }
};

KZ_TEST(tst_KZDrag)
#include "tst_kzdrag.moc"
