// Arbitrary bytes as an instrument configuration file, read line by line as
// the suite reads its texts whether or not the file validates: the BinData
// text, the description, the comment, a named section and the checksum.
#include "../VexaConfigFuzz.h"

using namespace ConfigFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteFile(Bytes(data, size)))
        return 0;
    const QString& path = Path();
    size_t n = size_t(H::BinData(path).size());
    n += H::DescriptionTextFromFile(path).size() + H::CommentFromFile(path).size();
    n += H::Sections(path, QStringLiteral("FileSaveProps")).size() + H::ValidHash(path);
    gSink = n;
    QFile::remove(path);
    return 0;
}
