// Arbitrary model files into the simulator's model loader and validator.
#include "SimModelLoader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define OPXSIM_LSAN 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200000)
        return 0;
    const QByteArray json(reinterpret_cast<const char*>(data), int(size));
    QJsonObject root;
    {
        // Qt's own JSON parser loses memory on some documents (malformed
        // ones, repeated keys); that memory is Qt's, so parsing is not leak
        // checked, the loader is (on every document Qt accepts).
#ifdef OPXSIM_LSAN
        __lsan::ScopedDisabler noLeakChecks;
#endif
        QJsonParseError e;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &e);
        if (e.error != QJsonParseError::NoError || !doc.isObject())
            return 0;
        root = doc.object();
    }
    QStringList errors;
    SimModelLoader::FromObject(root, &errors);
    return 0;
}
