// Attaching a test's client to a live server once its processors are
// discovered. Header only: a test that includes it links VexaCore.
#pragma once

#include "VexaClient.h"
#include "VexaException.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <string>

namespace TestUtil {

// A client that holds every processor, once discovered; null after timeoutMs
// with the last construction error in *why. A client loads only the
// processors running as it is made, and a starved host misses a heartbeat
// now and then (the processor shows unresponsive for a moment): one made then
// holds none and never will, so it is made again.
inline std::unique_ptr<VexaClient> AttachWhenDiscovered(const QString& prefix, quint8 appId, int timeoutMs,
                                                        std::string* why)
{
    QElapsedTimer waited;
    waited.start();
    for (int attempt = 0; attempt <= timeoutMs / 100; ++attempt) {
        try {
            auto client = std::make_unique<VexaClient>(prefix, appId);
            if (client->ProcsFullyDiscovered())
                return client;
            *why = "processors not discovered";
        } catch (const VexaException& e) {
            *why = e.Messages().join(QLatin1Char('|')).toStdString();
        }
        if (waited.elapsed() >= timeoutMs)
            break;
        QTest::qWait(100);
    }
    return nullptr;
}

} // namespace TestUtil
