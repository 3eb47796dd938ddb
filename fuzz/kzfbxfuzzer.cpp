// The FBX reader (binary and ASCII record parse, then the object layer) under a fuzzer. Built with
// -fsanitize=fuzzer (KZ_FUZZ_LIBFUZZER), libFuzzer drives LLVMFuzzerTestOneInput; otherwise the
// driver below runs it over the files and folders named on the command line, each file whole and
// cut at every 61st byte.

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxdocumentio.h"
#include "io/fbx/kzfbxrecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    KZFbxRecordTree tree;
    const bool parsed = KZFbxRecordIO::isBinary(bytes) ? KZFbxRecordIO::parseBinary(bytes, tree, nullptr)
                                                       : KZFbxRecordIO::parseAscii(bytes, tree, nullptr);
    if (parsed) {
        KZFbxDocument document;
        KZFbxDocumentIO::fromRecords(tree, document, nullptr);
    }
    return 0;
}

#ifndef KZ_FUZZ_LIBFUZZER
namespace {

int runFbxFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 0;
    }
    const QByteArray bytes = file.readAll();
    for (int cut = 0; cut < bytes.size(); cut += 61)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(cut));
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int files = 0;
    const QStringList arguments = application.arguments().mid(1);
    for (const QString &argument : arguments) {
        if (QFileInfo(argument).isDir()) {
            QDirIterator it(argument, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files += runFbxFile(it.next());
        } else {
            files += runFbxFile(argument);
        }
    }
    std::printf("parsed %d corpus files\n", files);
    return files > 0 ? 0 : 1;
}
#endif
