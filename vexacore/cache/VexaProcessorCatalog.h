// The processor catalog: one shared-memory segment per processor, with the
// change and state counters of its modules, its modules' run states and the
// time of the latest data packet stored for any of them. Written by the
// cache server, read by every process.
#pragma once

#include <QtGlobal>

#include <cstddef>

struct VexaProcessorCatalog
{
    static constexpr quint32 Bytes = 2312;

    quint32 changeCounter;              // 0: any state or property change inside
    quint32 stateChangeCounter;         // 4: any state change of the processor or a module
    quint32 moduleChangeCounters[255];  // 8
    quint32 moduleStateCounters[255];   // 1028
    quint32 latestDataTime;             // 2048
    quint8 moduleRunStates[255];        // 2052: Vexa::ModuleRunState
    quint8 reserved[5];                 // 2307
};

static_assert(sizeof(VexaProcessorCatalog) == VexaProcessorCatalog::Bytes, "processor catalog size");
static_assert(offsetof(VexaProcessorCatalog, moduleChangeCounters) == 8 &&
                  offsetof(VexaProcessorCatalog, moduleStateCounters) == 1028 &&
                  offsetof(VexaProcessorCatalog, latestDataTime) == 2048 &&
                  offsetof(VexaProcessorCatalog, moduleRunStates) == 2052,
              "processor catalog offsets");
