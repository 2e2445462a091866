// The recording panel's two texts from outside: the trigger settings string
// that the settings file stores, and the path cut to the saver's field. The
// first byte picks the parser:
//   0  the rest, as UTF-8, to the trigger panel's LoadSettingsStr
//   1  bytes 1-2 a limit (little-endian, signed), the rest as UTF-8 to
//      TruncateUtf8
// A refused settings string changes nothing and emits nothing; an applied
// one writes back to a string that loads to itself. A cut text is a prefix
// of the text, within the limit, free of NUL, and never ends inside a
// character.
#include "FileSaveUI.h"
#include "QSDigitalInputTriggerUI.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

QSDigitalInputTriggerUI* Panel()
{
    static QSDigitalInputTriggerUI* panel = new QSDigitalInputTriggerUI;
    return panel;
}

int gSignals = 0;

void Settings(const QString& text)
{
    QSDigitalInputTriggerUI* panel = Panel();
    const QString before = panel->SettingsStr();
    gSignals = 0;
    if (!panel->LoadSettingsStr(text)) {
        if (gSignals != 0 || panel->SettingsStr() != before)
            std::abort();  // refused, yet changed or published
        return;
    }
    const QString written = panel->SettingsStr();
    if (!panel->LoadSettingsStr(written) || panel->SettingsStr() != written)
        std::abort();  // what was written does not read back
}

void Cut(const QString& text, int limit)
{
    const QByteArray utf8 = text.toUtf8();
    const QByteArray cut = FileSaveUI::TruncateUtf8(text, limit);
    if (cut.size() > qMax(0, limit) || !utf8.startsWith(cut) || cut.contains('\0'))
        std::abort();
    if (cut.size() < utf8.size() && (quint8(utf8.at(cut.size())) & 0xC0) == 0x80)
        std::abort();  // ends inside a character
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(Quiet);
    static QApplication* app = new QApplication(*argc, *argv);
    (void)app;
    QObject::connect(Panel(), &QSDigitalInputTriggerUI::EnabledChanged, [] { ++gSignals; });
    QObject::connect(Panel(), &QSDigitalInputTriggerUI::TriggerChanged, [] { ++gSignals; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data) + 1;
    switch (data[0]) {
    case 0:
        Settings(QString::fromUtf8(rest, int(size - 1)));
        break;
    case 1:
        if (size >= 3)
            Cut(QString::fromUtf8(rest + 2, int(size - 3)), qint16(quint16(data[1] | (data[2] << 8))));
        break;
    default:
        break;
    }
    return 0;
}
