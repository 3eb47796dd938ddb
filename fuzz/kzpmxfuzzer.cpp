// The PMX model parse step under a fuzzer. Built with -fsanitize=fuzzer (KZ_FUZZ_LIBFUZZER),
// libFuzzer drives LLVMFuzzerTestOneInput; otherwise the driver of kzfuzzdriver.h runs it over
// the corpus.

#include "io/pmx/kzimportpmx.h"

#include "kzfuzzdriver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    KZPmxModel model;
    KZImportPMX::parse(bytes, model);
    return 0;
}

#ifndef KZ_FUZZ_LIBFUZZER
int main(int argc, char **argv)
{
    return kzfuzz::driverMain(argc, argv);
}
#endif
