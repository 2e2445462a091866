// Names every thread of the process, so that crash reports can say which
// threads existed and which one crashed. Entirely static.
//
// Besides the map under its mutex the registry keeps a copy of each entry's
// text in a lock-free table, which a signal handler can read: a handler may
// interrupt a thread that holds the mutex or the heap's lock.
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <mutex>

class QThread;

class VexaThreadRegistry : public QObject
{
    Q_OBJECT
public:
    explicit VexaThreadRegistry(QObject* parent = nullptr);

    static void RegisterThread(QThread* thread, QString description);
    static void RemoveThread(QThread* thread);
    static QStringList ThreadDescriptions();
    static QString ThreadDescription(QThread* thread);

    // Signal-safe forms of the two above. Texts longer than
    // SignalSafeTextBytes - 1 bytes (UTF-8) are cut off.
    static constexpr int SignalSafeTextBytes = 192;
    static constexpr int SignalSafeCapacity = 256;
    // Calls each(text, context) for every entry.
    static void SignalSafeDescriptions(void (*each)(const char* text, void* context), void* context);
    // Copies the thread's entry into text (SignalSafeTextBytes bytes);
    // false, and text empty, when the thread is not registered.
    static bool SignalSafeDescription(QThread* thread, char* text);

private:
    static QString Text(QThread* thread, const QString& description);

    static QHash<QThread*, QString> mReg;
    // A standard mutex: threads register themselves, and the thread
    // sanitizer sees the hand-over only through a lock it knows.
    static std::mutex mRegMUTEX;
};
