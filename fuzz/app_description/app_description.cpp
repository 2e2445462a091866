// Arbitrary bytes as an application description file: parsed and validated
// against the application description schema as the main program does for
// every bundle beside it. Malformed or non-conforming input must be refused
// with a reason, never crash or hang.
#include "CorvaneAppDescriptions.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

volatile size_t gSink;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qInstallMessageHandler(Quiet);
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString why;
    const bool ok = CorvaneAppDescriptions::Validate(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)), &why);
    gSink = size_t(ok) + size_t(why.size());
    return 0;
}
