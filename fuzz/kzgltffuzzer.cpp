// The glTF reading passes under a fuzzer: the GLB container, the JSON and every check the import
// makes before it builds anything. Built with -fsanitize=fuzzer (KZ_FUZZ_LIBFUZZER), libFuzzer
// drives LLVMFuzzerTestOneInput; otherwise the driver of kzfuzzdriver.h runs it over the corpus.

#include "io/gltf/kzgltfreader.h"

#include "kzfuzzdriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    kzgltf::ImportModel model;
    QString reason;
    kzgltf::readGLB(QByteArray(reinterpret_cast<const char *>(data), int(size)), model, &reason);
    return 0;
}

#ifndef KZ_FUZZ_LIBFUZZER
namespace {

// The reading passes' progress lines are left out; warnings still show.
void quietGltfDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietGltfDebug);
    return kzfuzz::driverMain(argc, argv);
}
#endif
