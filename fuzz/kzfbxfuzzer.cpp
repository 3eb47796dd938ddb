// The FBX reader (binary and ASCII record parse, then the object layer) under a fuzzer. Built with
// -fsanitize=fuzzer (KZ_FUZZ_LIBFUZZER), libFuzzer drives LLVMFuzzerTestOneInput; otherwise the
// driver of kzfuzzdriver.h runs it over the corpus.

#include "io/fbx/kzfbxdocument.h"
#include "io/fbx/kzfbxdocumentio.h"
#include "io/fbx/kzfbxrecord.h"

#include "kzfuzzdriver.h"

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
int main(int argc, char **argv)
{
    return kzfuzz::driverMain(argc, argv);
}
#endif
