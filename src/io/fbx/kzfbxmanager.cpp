/*
 * Loads and saves documents by routing each file either through the FBX record tree or through
 * Assimp. Both directions take two steps: initialize checks the path and the format, and import or
 * exportDocument refuses to run until that has succeeded. Reading FBX goes from bytes to records
 * to document, while other formats hand the path to Assimp. Writing goes from document to records
 * to bytes, or takes finished Collada bytes, and sends them through a save file that replaces the
 * target only at the end.
 */
#include "io/fbx/kzfbxmanager.h"

#include "io/fbx/kzfbxassimp.h"
#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxdocumentio.h"
#include "io/fbx/kzfbxrecord.h"

#include <assimp/Importer.hpp>
#include <assimp/importerdesc.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

KZFbxManager::KZFbxManager()
{
    // The two lists grow in step, one description per extension, because the same index is used
    // for both. An importer with three extensions therefore adds three entries with the same
    // description.
    m_extensions << QStringLiteral("fbx");
    m_descriptions << QStringLiteral("FBX (*.fbx)");
    Assimp::Importer importer;
    for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const aiImporterDesc *desc = importer.GetImporterInfo(i);
        if (!desc || !desc->mFileExtensions)
            continue;
        const QStringList extensions = QString::fromLatin1(desc->mFileExtensions).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &extension : extensions) {
            if (extension.compare(QLatin1String("fbx"), Qt::CaseInsensitive) == 0)
                continue; // FBX is read by the reader at index 0
            m_extensions << extension;
            m_descriptions << QString::fromLatin1(desc->mName ? desc->mName : "");
        }
    }
}

QByteArray KZFbxManager::versionText()
{
    return QByteArrayLiteral("KAZUV2 FBX 1.0 (FBX 7.1 to 7.5, binary and ASCII)");
}

int KZFbxManager::readerIndexOf(const QString &extension) const
{
    // Gives the first match, so if two Assimp importers claim an extension, the earlier one is
    // found.
    return m_extensions.indexOf(extension);
}

// ---- importer ------------------------------------------------------------------------------

namespace {

// Tests only the bytes it is given: the binary signature, the comment at the start of an ASCII
// file, or the header record's name anywhere in the block, which catches ASCII text without that
// comment.
bool kzFbxLooksLikeFbx(const QByteArray &head)
{
    return KZFbxRecordIO::isBinary(head) || head.startsWith("; FBX") || head.contains("FBXHeaderExtension");
}

} // namespace

bool KZFbxImporter::initialize(const QString &path, int readerIndex, const KZFbxIOSettings *settings)
{
    Q_UNUSED(settings) // no reading option changes what this layer reads
    m_ready = false;
    // State from an earlier file is dropped first. With m_ready false, a failure below makes
    // import refuse instead of reading the previous path again.
    m_version = 0;
    m_error.clear();
    m_path = path;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot open \"%1\"").arg(path);
        return false;
    }
    const QByteArray head = file.read(65536);
    if (readerIndex < -1) {
        m_error = QStringLiteral("no reader has the index %1").arg(readerIndex);
        return false;
    }
    // Any positive index becomes 1: only the choice between FBX and Assimp is kept, and Assimp
    // later gets the path without the index. With -1, unrecognized content also goes to Assimp.
    m_reader = readerIndex == -1 ? (kzFbxLooksLikeFbx(head) ? 0 : 1) : (readerIndex == 0 ? 0 : 1);
    if (m_reader == 0)
        m_version = KZFbxRecordIO::headerVersion(head);
    m_ready = true;
    return true;
}

bool KZFbxImporter::import(KZFbxDocument &document)
{
    if (!m_ready) {
        // The reason left by a failed initialize says more than the generic text, so it is kept.
        if (m_error.isEmpty())
            m_error = QStringLiteral("the importer is not initialized");
        return false;
    }
    m_error.clear();
    m_note.clear();
    if (m_reader != 0)
        return KZFbxAssimp::read(m_path, document, &m_error, &m_note, m_assimpLimits);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("cannot open \"%1\"").arg(m_path);
        return false;
    }
    // The buffer size below is cast to int, so a larger size must be refused before the cast.
    if (file.size() > qint64(std::numeric_limits<int>::max()) - 1) {
        m_error = QStringLiteral("the file is too large");
        return false;
    }
    // The file is read into memory, not mapped: a mapped file that another program truncates
    // during the read would end the program with SIGBUS at the first vanished page. Reading costs
    // one copy at the speed of the page cache; the tree's large arrays then view these bytes. A
    // file that shrinks or grows between the size taken and the read is refused.
    const qint64 fileSize = file.size();
    if (m_openedHook)
        m_openedHook(m_path);
    QByteArray data(int(fileSize), Qt::Uninitialized);
    qint64 got = 0;
    while (got < fileSize) {
        // A read may return fewer bytes than asked, so the loop continues where the last one
        // stopped. Zero or a negative count ends it and leaves got short, which the check below
        // catches.
        const qint64 n = file.read(data.data() + got, fileSize - got);
        if (n <= 0)
            break;
        got += n;
    }
    // One byte past the expected end is requested to notice growth; at an unchanged end the read
    // returns 0.
    char extra;
    if (got != fileSize || file.read(&extra, 1) != 0) {
        m_error = QStringLiteral("\"%1\" changed while it was read (%2 bytes expected, %3 read)")
                      .arg(m_path)
                      .arg(fileSize)
                      .arg(got == fileSize ? QStringLiteral("more") : QString::number(got));
        return false;
    }
    // Declared after data and so destroyed before it, because the tree's arrays point into that
    // buffer.
    KZFbxRecordTree tree;
    const bool parsed = KZFbxRecordIO::isBinary(data) ? KZFbxRecordIO::parseBinary(data, tree, &m_error)
                                                      : KZFbxRecordIO::parseAscii(data, tree, &m_error);
    if (!parsed)
        return false;
    // A version found in parsing replaces the one initialize took from the head; zero keeps the
    // earlier value.
    if (tree.version != 0)
        m_version = tree.version;
    return KZFbxDocumentIO::fromRecords(tree, document, &m_error);
}

void KZFbxImporter::fileVersion(int &major, int &minor, int &revision) const
{
    // Splits the decimal digits: 7500 gives 7, 5 and 0. While no version is known, as with a file
    // read by Assimp, all three are 0.
    major = m_version / 1000;
    minor = m_version / 100 % 10;
    revision = m_version % 100;
}

// ---- exporter ------------------------------------------------------------------------------

int KZFbxExporter::versionNumber(const QByteArray &text)
{
    if (text == "FBX201100")
        return 7100;
    if (text == "FBX201200")
        return 7200;
    if (text == "FBX201300")
        return 7300;
    if (text == "FBX201400")
        return 7400;
    if (text == "FBX201600" || text == "FBX201900")
        return 7500;
    return 0;
}

bool KZFbxExporter::initialize(const QString &path, int fileFormat, const KZFbxIOSettings *settings)
{
    Q_UNUSED(settings) // media are never embedded: textures are written as file names
    m_ready = false;
    m_error.clear();
    if (fileFormat != BinaryFbx && fileFormat != AsciiFbx && fileFormat != Collada) {
        m_error = QStringLiteral("the file format %1 has no writer").arg(fileFormat);
        return false;
    }
    const QFileInfo info(path);
    if (path.isEmpty() || info.isDir()) {
        m_error = QStringLiteral("\"%1\" is not a file path").arg(path);
        return false;
    }
    // The save file is created beside the target, so the folder must be writable even when the
    // target already exists.
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        m_error = QStringLiteral("cannot write to the folder \"%1\"").arg(info.absolutePath());
        return false;
    }
    if (info.exists() && !info.isWritable()) {
        m_error = QStringLiteral("cannot write to \"%1\"").arg(path);
        return false;
    }
    // Stored only after the checks have passed, together with m_ready, so exportDocument never
    // meets a path or format that was refused.
    m_path = path;
    m_format = fileFormat;
    m_ready = true;
    return true;
}

bool KZFbxExporter::setFileExportVersion(const QByteArray &versionText)
{
    const int v = versionNumber(versionText);
    if (v == 0)
        return false;
    m_version = v;
    return true;
}

bool KZFbxExporter::exportDocument(const KZFbxDocument &document)
{
    if (!m_ready) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the exporter is not initialized");
        return false;
    }
    QByteArray collada;
    if (m_format == Collada) {
        // The conversion runs before the save file is opened, so a failed one leaves the target
        // untouched. An empty result counts as failure.
        collada = KZFbxAssimp::writeCollada(document, &m_error);
        if (collada.isEmpty())
            return false;
    }
    QSaveFile file(m_path);
    // Unbuffered: the output hands the file blocks of megabytes, which need no second buffer.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("cannot write \"%1\": %2").arg(m_path, file.errorString());
        return false;
    }
    bool written = false;
    {
        // The inner scope ends the output object, which writes into file, before file is measured,
        // cancelled or committed.
        KZFbxOutput out(file, m_writeLimit);
        if (m_format == Collada) {
            out.write(collada);
            // The results of the single writes are not looked at here; the flush decides whether
            // the Collada output succeeded.
            written = out.flush();
        } else {
            // The records refer to the document's arrays and are streamed out from there.
            const bool binary = m_format == BinaryFbx;
            const KZFbxRecordTree tree = KZFbxDocumentIO::toRecords(document, m_version, binary);
            written = binary ? KZFbxRecordIO::writeBinary(tree, out) : KZFbxRecordIO::writeAscii(tree, out);
        }
    }
    if (!written) {
        const qint64 size = file.size();
        // A cancelled save file never replaces the target, and its temporary data is discarded.
        file.cancelWriting();
        m_error = QStringLiteral("writing \"%1\" failed after %2 bytes").arg(m_path).arg(size);
        return false;
    }
    if (m_beforeCommit && !m_beforeCommit()) {
        file.cancelWriting();
        m_error = QStringLiteral("the files beside \"%1\" could not be written").arg(m_path);
        return false;
    }
    // The target changes only here, when the temporary file takes its place; a failed commit is
    // reported like a failed open.
    if (!file.commit()) {
        m_error = QStringLiteral("cannot write \"%1\": %2").arg(m_path, file.errorString());
        return false;
    }
    return true;
}
