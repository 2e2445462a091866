// A scope of plain reads of memory that a writer changes again without
// waiting for its readers (a ring slot one lap on): the reader checks the
// writer's counters after its reads and throws away what they do not vouch
// for. The thread sanitizer cannot know that check, so it does not judge the
// memory accesses in the scope (its annotation covers writes too): keep the
// scope to the copies themselves, and use it only where such a check
// follows.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

class VexaCheckedReads
{
public:
#if defined(__SANITIZE_THREAD__)
    VexaCheckedReads() { AnnotateIgnoreReadsBegin(__FILE__, __LINE__); }
    ~VexaCheckedReads() { AnnotateIgnoreReadsEnd(__FILE__, __LINE__); }
#else
    VexaCheckedReads() {}
#endif
    VexaCheckedReads(const VexaCheckedReads&) = delete;
    VexaCheckedReads& operator=(const VexaCheckedReads&) = delete;
};
