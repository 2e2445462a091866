// Raises the calling thread's scheduling where the platform permits it.
// Linux's default scheduler ignores Qt's thread priorities, so a thread
// that must keep pace with the instruments on a busy computer (the network
// thread, the recording thread) asks the kernel itself: a real-time
// priority (round robin, within RLIMIT_RTPRIO or with CAP_SYS_NICE), or a
// lower nice value (within RLIMIT_NICE or with CAP_SYS_NICE).
#pragma once

#include <QString>

struct VexaThreadPriority
{
    // The thread's name in the log line ("Network thread").
    const char* thread;
    // The real-time priority asked for; 0 asks for none (a nice value only).
    int realTime;
    // The nice value asked for (negative), or taken when no real-time one
    // can be had.
    int nice;
};

// Raises the calling thread as asked; returns what it got, in words. The
// first call for each thread name logs it: what it got as a core line
// (always written), less than asked as a warning saying how to permit it.
QString RaiseThreadPriority(const VexaThreadPriority& ask);
