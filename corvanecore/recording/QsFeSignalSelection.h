// Expanding front-end signal-selection descriptors into signal GUIDs: every
// signal of a recording's groups, and the selected ones (with the default
// selection of raw signals that the first listing of a process applies).
#pragma once

#include <QList>

#include "FileSaverRecords.h"

class VexaCache;

namespace QsFeSignalSelection {

// GUID of signal j of an entry: signal j of a single-stream group's stream,
// or signal 0 of the j-th stream of a multi-stream group.
quint32 SignalGuid(quint32 first, quint32 j);
// The signals of one entry; the count is bounded by the 256 signals or
// streams a GUID byte can name.
QList<quint32> EntrySignals(const QsFeSignalSelectionEntry& entry);
// Whether EntrySignals(entry) lists the signal, without listing them.
bool EntryListsSignal(const QsFeSignalSelectionEntry& entry, quint32 guid);
// True until a listing with a cache has applied the default raw-signal
// selection in this process.
bool DefaultSelectionPending();

} // namespace QsFeSignalSelection

// Every signal of every descriptor in use.
QList<quint32> SigsFromSlctnDescs(const QList<QsFeSignalSelectionDesc*>& descs);
// The selected signals of every descriptor in use. The first call of the
// process that is given a cache first selects every signal of the groups
// whose stream label starts with "Raw Signal", in the descriptors given.
QList<quint32> SelectedSigsFromSlctnDescs(const QList<QsFeSignalSelectionDesc*>& descs, VexaCache* cache);
