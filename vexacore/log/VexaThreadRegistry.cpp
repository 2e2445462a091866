/*
 * Keeps each thread's description twice: in a map for ordinary callers and as finished text in a
 * slot table for signal handlers. Registering and removing change both under mRegMUTEX, so writers
 * cannot leave them disagreeing. Ordinary readers lock and format on demand, while the signal-safe
 * readers only copy or pass on text composed at registration.
 */
#include "VexaThreadRegistry.h"

#include "VexaGlobals.h"
#include "VexaSignalSafe.h"

QHash<QThread*, QString> VexaThreadRegistry::mReg;
std::mutex VexaThreadRegistry::mRegMUTEX;

namespace {

struct SignalSafeEntry
{
    // Repeated in the value because ForEach hands its callback the value without the slot's key.
    QThread* thread = nullptr;
    char text[VexaThreadRegistry::SignalSafeTextBytes] = {};
};

// Written under mRegMUTEX, read by signal handlers without it.
VexaSignalSafe::SlotTable<SignalSafeEntry, VexaThreadRegistry::SignalSafeCapacity> gSignalSafeReg;

void RemoveSignalSafe(QThread* thread)
{
    gSignalSafeReg.Remove(thread);
}

} // namespace

VexaThreadRegistry::VexaThreadRegistry(QObject* parent) : QObject(parent) {}

QString VexaThreadRegistry::Text(QThread* thread, const QString& description)
{
    return QStringLiteral("Thread[%1] %2").arg(ThreadToStr(thread), description);
}

void VexaThreadRegistry::RegisterThread(QThread* thread, QString description)
{
    std::lock_guard<std::mutex> lock(mRegMUTEX);
    mReg.insert(thread, description);
    // Add does not look for an existing key, so registering a thread again would otherwise leave
    // its old text beside the new.
    RemoveSignalSafe(thread);
    // Composed before a slot is claimed, so the allocation is over and the slot is busy only for a
    // short copy.
    const QByteArray text = Text(thread, description).toUtf8();
    // A full table only leaves this thread out of crash reports.
    gSignalSafeReg.Add(thread, [&](SignalSafeEntry& e) {
        e.thread = thread;
        VexaSignalSafe::CopyText(e.text, sizeof e.text, text.constData());
    });
}

void VexaThreadRegistry::RemoveThread(QThread* thread)
{
    std::lock_guard<std::mutex> lock(mRegMUTEX);
    mReg.remove(thread);
    RemoveSignalSafe(thread);
}

QStringList VexaThreadRegistry::ThreadDescriptions()
{
    std::lock_guard<std::mutex> lock(mRegMUTEX);
    QStringList list;
    for (auto it = mReg.cbegin(); it != mReg.cend(); ++it)
        list << Text(it.key(), it.value());
    return list;
}

QString VexaThreadRegistry::ThreadDescription(QThread* thread)
{
    std::lock_guard<std::mutex> lock(mRegMUTEX);
    const auto it = mReg.constFind(thread);
    return it == mReg.cend() ? QString() : Text(thread, it.value());
}

void VexaThreadRegistry::SignalSafeDescriptions(void (*each)(const char*, void*), void* context)
{
    // The slot counts as being read while each runs, and Remove waits for it, so each must be
    // brief and must not keep the pointer.
    gSignalSafeReg.ForEach([&](const SignalSafeEntry& e) { each(e.text, context); });
}

bool VexaThreadRegistry::SignalSafeDescription(QThread* thread, char* text)
{
    text[0] = '\0';
    bool found = false;
    // ForEach cannot be stopped early; found makes the remaining entries pass without a copy.
    gSignalSafeReg.ForEach([&](const SignalSafeEntry& e) {
        if (!found && e.thread == thread) {
            VexaSignalSafe::CopyText(text, SignalSafeTextBytes, e.text);
            found = true;
        }
    });
    return found;
}
