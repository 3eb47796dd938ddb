/*
 * Checks the undo commands that add and remove bone keys, and the macro that keeps the posed bones
 * in step with them. The tests put starting keys straight into the container's animation, push a
 * command through the solution, then step the undo stack back and forth and read the result. Three
 * tests compare stored keys; the last reads the bone's head position at a set frame. The Rig is
 * built on the Document, so the Document is declared first and outlives it.
 */
#include "kztest.h"
#include "kzrigfixture.h"

#include "rig/kzbone.h"
#include "rig/kzboneanimation.h"
#include "rig/kzbonecontainer.h"
#include "undo/kzbonekeycommands.h"

#include <QUndoStack>

#include <cmath>

using kzrig::Rig;
using kzscene::Document;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

// Spreads seed over the rotation, the spare vector and the sixteen interpolation values, so a
// command that restored only the position would be caught. With seed 0.25, spare is (0.25, 0.5,
// 0.75).
KZBoneKey key(const QString &name, quint32 frame, float x, float seed = 0.0f)
{
    KZBoneKey k;
    k.name = name;
    k.frameno = frame;
    k.position = Vector3(x, 0.0f, 0.0f);
    k.rotation.setRotate(0.0f, 1.0f, 0.0f, seed);
    k.spare = Vector3(seed, seed * 2.0f, seed * 3.0f);
    for (int i = 0; i < 16; ++i)
        k.interpolation[i] = seed * float(i);
    return k;
}

// A failed QCOMPARE returns from this helper alone, so the calling test runs on. One component is
// enough for the position and spare vectors, because key() leaves the others zero or derives them
// from the same seed.
void compareKeys(const KZBoneKey &a, const KZBoneKey &b)
{
    QCOMPARE(a.name, b.name);
    QCOMPARE(a.frameno, b.frameno);
    QCOMPARE(a.position.x, b.position.x);
    QCOMPARE(a.rotation.w, b.rotation.w);
    QCOMPARE(a.rotation.y, b.rotation.y);
    QCOMPARE(a.spare.z, b.spare.z);
    for (int i = 0; i < 16; ++i)
        QCOMPARE(a.interpolation[i], b.interpolation[i]);
}

// One key edit bracketed the way the animation tools push it.
void pushKeyEdit(Document &doc, KZBoneContainer *container, QUndoCommand *edit)
{
    // Undo runs a macro's commands backwards, so the mirrored order puts a bone build and a frame
    // move after the key edit in both directions.
    doc.solution()->beginMacro(QStringLiteral("Edit BoneKey"));
    doc.solution()->pushCommand(new animationFrameMoveCommand(container, true));
    doc.solution()->pushCommand(new animationBuildBoneCommand(container));
    doc.solution()->pushCommand(edit);
    doc.solution()->pushCommand(new animationBuildBoneCommand(container));
    doc.solution()->pushCommand(new animationFrameMoveCommand(container, false));
    doc.solution()->endMacro();
}

} // namespace

class tst_KZBoneKeyCommands : public QObject
{
    Q_OBJECT
private slots:
    void settingOverAKeyRestoresEveryField()
    {
        Document doc;
        Rig rig(doc);
        rig.add(QStringLiteral("arm"));
        KZBoneAnimation *keys = rig.container->animation();
        const KZBoneKey old = key(QStringLiteral("arm"), 5, 1.0f, 0.25f);
        keys->addKey(old);
        // Same name and frame as the stored key but other values, so the push has to overwrite:
        // the track still holds one key afterwards.
        const KZBoneKey replacement = key(QStringLiteral("arm"), 5, 7.0f, 0.5f);
        doc.solution()->pushCommand(new addBoneKeyCommand(rig.container, replacement));
        QCOMPARE(rig.lastText(), QStringLiteral("Edit BoneKey"));
        compareKeys(keys->key(replacement), replacement);
        QCOMPARE(keys->track(QStringLiteral("arm"))->keys().size(), 1);
        doc.stack()->undo();
        compareKeys(keys->key(replacement), old);
        doc.stack()->redo();
        compareKeys(keys->key(replacement), replacement);
    }

    void settingOnAnEmptyFrameInsertsAndRemoves()
    {
        Document doc;
        Rig rig(doc);
        rig.add(QStringLiteral("arm"));
        KZBoneAnimation *keys = rig.container->animation();
        // This neighbour at frame 0 must survive the undo, which has to take out the key at frame
        // 9 alone.
        keys->addKey(key(QStringLiteral("arm"), 0, 0.0f));
        const KZBoneKey added = key(QStringLiteral("arm"), 9, 3.0f, 0.1f);
        doc.solution()->pushCommand(new addBoneKeyCommand(rig.container, added));
        QVERIFY(keys->hasKey(added));
        doc.stack()->undo();
        QVERIFY(!keys->hasKey(added));
        QVERIFY(keys->hasKey(key(QStringLiteral("arm"), 0, 0.0f)));
        doc.stack()->redo();
        compareKeys(keys->key(added), added);
    }

    void removingUndoesAndRedoes()
    {
        Document doc;
        Rig rig(doc);
        rig.add(QStringLiteral("arm"));
        KZBoneAnimation *keys = rig.container->animation();
        const KZBoneKey stored = key(QStringLiteral("arm"), 4, 2.0f, 0.3f);
        keys->addKey(stored);
        // The probe matches the stored key by name and frame but has position 0 and seed 0, so the
        // undo passes only if the command saved the stored key rather than its argument.
        KZBoneKey probe = key(QStringLiteral("arm"), 4, 0.0f);
        doc.solution()->pushCommand(new removeBoneKeyCommand(rig.container, probe));
        QCOMPARE(rig.lastText(), QStringLiteral("Remove BoneKey"));
        QVERIFY(!keys->hasKey(probe));
        doc.stack()->undo();
        compareKeys(keys->key(probe), stored);
        doc.stack()->redo();
        QVERIFY(!keys->hasKey(probe));

        // Removing a key that is not stored changes nothing, either way.
        probe.frameno = 30;
        doc.solution()->pushCommand(new removeBoneKeyCommand(rig.container, probe));
        doc.stack()->undo();
        QVERIFY(!keys->hasKey(probe));
    }

    // Undone at frame 10, the macro's last step poses the bones from the restored keys.
    void aKeyEditMacroPosesAtTheCurrentFrame()
    {
        Document doc;
        Rig rig(doc);
        KZBone *arm = rig.add(QStringLiteral("arm"));
        arm->movable = true;
        KZBoneAnimation *keys = rig.container->animation();
        keys->addKey(key(QStringLiteral("arm"), 0, 0.0f));
        keys->addKey(key(QStringLiteral("arm"), 20, 20.0f));
        // The keys went in without the build commands of pushKeyEdit, so they are bound by hand
        // before the frame is set.
        keys->bindBones();
        doc.project()->setAnimationFrame(10);
        QVERIFY2(std::fabs(arm->headPosition().x - 10.0f) < 0.5f, qPrintable(QString::number(arm->headPosition().x)));

        // Frame 10 lies halfway between the keys at 0 and 20, so raising the second from x 20 to x
        // 40 moves the arm from 10 to 20.
        pushKeyEdit(doc, rig.container, new addBoneKeyCommand(rig.container, key(QStringLiteral("arm"), 20, 40.0f)));
        QVERIFY2(std::fabs(arm->headPosition().x - 20.0f) < 0.5f, qPrintable(QString::number(arm->headPosition().x)));
        doc.stack()->undo();
        QVERIFY2(std::fabs(arm->headPosition().x - 10.0f) < 0.5f, qPrintable(QString::number(arm->headPosition().x)));
        doc.stack()->redo();
        QVERIFY(std::fabs(arm->headPosition().x - 20.0f) < 0.5f);

        // A key of a bone the skeleton does not have leaves no track behind after the rebind.
        pushKeyEdit(doc, rig.container, new addBoneKeyCommand(rig.container, key(QStringLiteral("nobody"), 3, 1.0f)));
        QVERIFY(!keys->track(QStringLiteral("nobody")));
        doc.stack()->undo();
        QVERIFY(std::fabs(arm->headPosition().x - 20.0f) < 0.5f);
    }
};

KZ_TEST(tst_KZBoneKeyCommands)
#include "tst_kzbonekeycommands.moc"
