// Arbitrary bytes as an instrument configuration document that is well
// formed but need not validate: every property of every module decoded
// (with the file's BinData text, and from hexadecimal texts alone), every
// query and the stimulation calibration queries run over it. The queries
// that take a path validate the file first: vexa_config_file's input.
#include "../VexaConfigFuzz.h"

using namespace ConfigFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = Bytes(data, size);
    QDomDocument parsed;
    if (!parsed.setContent(bytes))
        return 0;
    // The BinData text is read from the file.
    if (!WriteFile(bytes))
        return 0;
    QString binData = H::BinData(Path());
    Walk(&parsed, binData);
    Calibrations(&parsed, binData, ByFile::None);
    QString none;
    Walk(&parsed, none);
    QFile::remove(Path());
    return 0;
}
