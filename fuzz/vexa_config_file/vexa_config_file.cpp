// Arbitrary bytes as an instrument configuration file, read and validated as
// the suite reads files; a file that passes has every property of every
// module decoded and every query and the stimulation calibration queries
// run over the validated document, and, by turns, the calibration queries
// and the front-end serials by path, or a load for a restore to the full
// demo network (helpers prepared, nothing started). The file's texts read line
// by line are vexa_config_texts' input, the queries on documents that are
// only well formed vexa_config_dom's.
#include "../ModelHeapCache.h"
#include "../VexaConfigFuzz.h"
#include "CorvaneException.h"

using namespace ConfigFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteFile(Bytes(data, size)))
        return 0;
    const QString& path = Path();
    QStringList errs;
    std::unique_ptr<QDomDocument> validated(H::DomFromFile(path, &errs));
    size_t n = size_t(errs.size());
    if (validated) {
        QString binData = H::BinData(path);
        Walk(validated.get(), binData);
        // The queries that take the path read and parse the file again:
        // one of them an input, by the input's size.
        const int query = int(size % 3);
        Calibrations(validated.get(), binData, query == 1 ? ByFile::Values : query == 2 ? ByFile::Status : ByFile::None);
        if (query == 2)
            n += H::FeSerials(path, 0).size();
        if (query == 0) {
            // Prepared for the full demo network, never started.
            static ModelHeapCache* network = new ModelHeapCache(QStringLiteral("full"));
            try {
                VexaNetworkConfigHelper restore(network);
                n += restore.Load(path, network) ? size_t(restore.mWarnings.size()) + 1 : 0;
            } catch (const CorvaneException&) {
                // A file whose modules cannot all be prepared.
            }
        }
    }
    gSink = n;
    QFile::remove(path);
    return 0;
}
