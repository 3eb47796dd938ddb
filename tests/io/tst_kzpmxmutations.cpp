#include "kzfilefixture.h"
#include "kzmutator.h"
#include "kzpmxfixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "io/pmx/kzimportpmx.h"

#include <QUndoStack>

// Seeded truncations and single- and multi-byte flips of a model that uses every section, deform
// type and morph kind (KZ_MUTATION_RUNS multiplies the runs): each import is a complete model or a
// clean refusal that leaves the document and its history as they were.
class tst_KZPmxMutations : public QObject, private kziotest::FileFixture
{
    Q_OBJECT

    std::unique_ptr<KZScriptedDialogs> m_dialogs;
    KZMutator m_mutator{20261215};

private slots:
    void init()
    {
        open();
        m_dialogs = std::make_unique<KZScriptedDialogs>();
        m_mutator.seed(20261215);
    }
    void cleanup()
    {
        m_dialogs.reset();
        close();
    }

    void mutatedModelsImportWholeOrNotAtAll()
    {
        const QByteArray original = kzpmxfixture::bytes(kzpmxfixture::model());
        const QString file = path(QStringLiteral("mutated.pmx"));
        int imported = 0;
        for (int run = 0; run < KZMutator::runs(300); ++run) {
            const QByteArray bytes = m_mutator.mutate(original, run);
            QVERIFY(!write(QStringLiteral("mutated.pmx"), bytes).isEmpty());
            const QStringList outline = m_doc->outline();
            const int steps = m_doc->stack()->count();
            const int shaders = m_doc->project()->shaderCount();
            const int textures = m_doc->project()->textureCount();
            const int meshCount = meshes().size();
            KZImportPMX reader;
            const bool done = reader.importFile(file);
            KZPmxModel model;
            QCOMPARE(done, KZImportPMX::parse(bytes, model));
            if (KZMutator::truncates(run))
                QVERIFY2(!done, qPrintable(QStringLiteral("run %1 kept %2 bytes").arg(run).arg(bytes.size())));
            if (done) {
                ++imported;
                QCOMPARE(meshes().size(), meshCount + 1);
                QCOMPARE(m_doc->project()->shaderCount(), shaders + model.materials.size());
                QCOMPARE(m_doc->stack()->count(), 0);
                // A step, so that the next refusal shows it keeps the history.
                m_doc->addNull();
            } else {
                QVERIFY2(m_doc->outline() == outline, qPrintable(QStringLiteral("run %1").arg(run)));
                QCOMPARE(m_doc->stack()->count(), steps);
                QCOMPARE(m_doc->project()->shaderCount(), shaders);
                QCOMPARE(m_doc->project()->textureCount(), textures);
                QVERIFY(!reader.errorString().isEmpty());
            }
        }
        QVERIFY(imported > 0);
    }
};

KZ_TEST(tst_KZPmxMutations)
#include "tst_kzpmxmutations.moc"
