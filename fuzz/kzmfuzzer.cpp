// The native file's parse step under a fuzzer. Built with -fsanitize=fuzzer (KZ_FUZZ_LIBFUZZER),
// libFuzzer drives LLVMFuzzerTestOneInput; otherwise the small driver below runs it over the files
// and folders named on the command line (the corpus), each file whole and cut at every 61st byte.

#include "io/kzdocumentrecords.h"
#include "io/kzfilereader.h"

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
    KZDocumentRecord document;
    KZFileReader::parse(bytes, document, nullptr);
    return 0;
}

#ifndef KZ_FUZZ_LIBFUZZER
namespace {

int runFile(const QString &path)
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
                files += runFile(it.next());
        } else {
            files += runFile(argument);
        }
    }
    std::printf("parsed %d corpus files\n", files);
    return files > 0 ? 0 : 1;
}
#endif
