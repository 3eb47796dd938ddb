#include "kzdocumentdump.h"
#include "kzfilescene.h"
#include "kztest.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Files of every native kind saved by build 5eb1be3 from kzfilescene::buildSavedScene (files.zip),
// each beside the dump of the document that build opened from it.
QString fixture(const QString &name)
{
    return QStringLiteral(KZ_TEST_DATA_DIR "/io/saved-5eb1be3/") + name;
}

QStringList textLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringList();
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Unpacks one file of the zip into the folder; false when it is not there whole.
bool unzipTo(const QString &zip, const QString &name, const QString &target)
{
    QuaZip archive(zip);
    if (!archive.open(QuaZip::mdUnzip) || !archive.setCurrentFile(name))
        return false;
    QuaZipFile entry(&archive);
    QFile out(target);
    if (!entry.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = entry.readAll();
    return entry.getZipError() == UNZ_OK && out.write(bytes) == bytes.size();
}

// Empty when the lists agree, else the first line where they part.
QString firstDifference(const QStringList &expected, const QStringList &actual)
{
    for (int i = 0; i < qMax(expected.size(), actual.size()); ++i) {
        const QString want = expected.value(i, QStringLiteral("(none)"));
        const QString got = actual.value(i, QStringLiteral("(none)"));
        if (want != got)
            return QStringLiteral("line %1\n  expected: %2\n  actual:   %3").arg(i + 1).arg(want, got);
    }
    return QString();
}

} // namespace

// Files saved by an earlier build open to the document that build opened from them, through the
// program's open: the large mesh built from the file's bytes and its stored edges taken as the
// edge table included. Where a kind keeps the whole scene, the document is also the scene this
// build makes.
class tst_KZSavedFiles : public QObject
{
    Q_OBJECT

private slots:
    void opensToTheSameDocument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("wholeScene");  // the kind stores every field of the scene
        QTest::newRow("current form") << QStringLiteral("current") << true;
        QTest::newRow("version-1 compatible") << QStringLiteral("compatible") << false;
        QTest::newRow("recovery copy") << QStringLiteral("recovery") << true;
    }
    void opensToTheSameDocument()
    {
        QFETCH(QString, name);
        QFETCH(bool, wholeScene);
        QTemporaryDir dir;
        const QString file = dir.filePath(name + QStringLiteral(".kzm"));
        QVERIFY(unzipTo(fixture(QStringLiteral("files.zip")), name + QStringLiteral(".kzm"), file));
        const QStringList expected = textLines(fixture(name + QStringLiteral(".txt")));
        QVERIFY(expected.size() > 100);

        const QStringList opened = kzdocumentdump::openedDump(file);
        QVERIFY2(!opened.isEmpty(), "the open failed");
        const QString difference = firstDifference(expected, opened);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));

        if (wholeScene) {
            KZGraphicsScene schematic;
            kzscene::Document doc(kzscene::Host::Window);
            kzfilescene::buildSavedScene(doc, schematic);
            const QString fromScene = firstDifference(kzdocumentdump::dump(), opened);
            QVERIFY2(fromScene.isEmpty(), qPrintable(fromScene));
        }
    }
};

KZ_TEST(tst_KZSavedFiles)
#include "tst_kzsavedfiles.moc"
