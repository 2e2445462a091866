// What a Qt target's input left for the event loop: queued calls, timers
// that are due and objects deleted later. libFuzzer runs no event loop, so
// without this they pile up from input to input, and every input that
// leaves more allocations than it frees costs a whole-heap leak scan.
#pragma once

#include <QCoreApplication>
#include <QEvent>

inline void DeliverPendingEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
