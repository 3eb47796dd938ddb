#pragma once

// The driver main of the fuzz harnesses when they are built without libFuzzer: it runs the
// harness's LLVMFuzzerTestOneInput over the files and folders named on the command line (the
// corpus), each file whole and cut short: at every 61st byte of its first 16 KB, where the headers
// and the first records lie, then at 256 points spread over the rest (a large file cut at every
// 61st byte costs time that grows with the square of its size and mostly cuts one bulk block).

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace kzfuzz {

inline int runFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        return 0;
    }
    const QByteArray bytes = file.readAll();
    const int head = qMin(bytes.size(), 16 * 1024);
    const int restStep = qMax(61, (bytes.size() - head) / 256);
    for (int cut = 0; cut < bytes.size(); cut += cut < head ? 61 : restStep)
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(cut));
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    return 1;
}

// Runs every corpus file named in arguments (files, or folders searched through); returns how
// many were read. For a harness that makes its own application object.
inline int runCorpus(const QStringList &arguments)
{
    int files = 0;
    for (const QString &argument : arguments) {
        if (QFileInfo(argument).isDir()) {
            QDirIterator it(argument, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files += runFile(it.next());
        } else {
            files += runFile(argument);
        }
    }
    return files;
}

// Fails when no corpus file was read.
inline int driverMain(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int files = runCorpus(application.arguments().mid(1));
    std::printf("parsed %d corpus files\n", files);
    return files > 0 ? 0 : 1;
}

} // namespace kzfuzz
