// The generation pass of the signal set: processors, modules, streams and
// signal descriptors of the cache, each signal traced to its physical
// channel, turned into metadata with labels and attribute values.
#include "VexaSignalSet.h"

#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

#include <QSet>

namespace {

const char kGenSignalsWhere[] = "void VexaSignalSet::GenSignals(QHash<quint32, VexaSignalMetadata *> &, "
                                "QHash<quint32, VexaSignalMetadata *> &, QList<quint32> *)";

// A fixed-width text field of a packet, cut at its first zero and at the
// packet's end.
QString Text(const VexaConfigPacket* pkt, int at, int width)
{
    // The header gives the packet's length in bytes, so a field that starts at or past it reads as
    // an empty string and a cut-off field is shortened. With at 100 and a packet of 110 bytes, a
    // field of 128 is searched for a zero in 10 bytes.
    const int bytes = VexaPacketBytes(&pkt->header);
    if (at >= bytes)
        return QString();
    const char* text = reinterpret_cast<const char*>(pkt) + at;
    return QString::fromLatin1(text, int(Vexa::strnlen(text, unsigned(qMin(width, bytes - at)))));
}

// Views the packet's property in place as a record of type T. Nothing is copied or checked: the
// caller settles type and length first, and the pointer lasts only as long as the packet's memory.
template <typename T> const T* RecordOf(const VexaConfigPacket* pkt)
{
    return reinterpret_cast<const T*>(&pkt->property);
}

// Packet bytes of record fields.
constexpr int kModuleLabelAt = kVexaPropertyOffset + int(offsetof(VexaModuleDesc, moduleLabel));
// These offsets count from the packet's first byte, not the record's, because Text compares them
// with the packet's length.
constexpr int kStreamUnitsAt = kVexaPropertyOffset + int(offsetof(VexaOutputStreamDesc, units));
constexpr int kStreamLabelAt = kVexaPropertyOffset + int(offsetof(VexaOutputStreamDesc, label));
constexpr int kStreamSuffixAt = kVexaPropertyOffset + int(offsetof(VexaOutputStreamDesc, displaySuffix));
constexpr int kSignalLabelAt = kVexaPropertyOffset + int(offsetof(VexaSignalDesc, userLabel));
constexpr int kPhysUnitsAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, units));
constexpr int kPhysDefaultLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, defaultLabel));
constexpr int kPhysUserLabelAt = kVexaPropertyOffset + int(offsetof(VexaPhysicalChannelDesc, userLabel));

// Room for any packet, aligned for the records read from it.
union PacketBuffer
{
    quint8 bytes[kVexaMaxPacketBytes];
    VexaConfigPacket pkt;
};

} // namespace

// Runs one generation pass. It walks processors, modules, streams and signals, applies the set's
// filters on the way down, and puts each signal that passes into newSignals, reusing the object
// oldSignals holds for the same GUID. oldSignals is only read and nothing is deleted here, so
// objects that were not reached again remain the caller's to deal with. A null selectedGUIDs
// leaves the selection of existing signals as it is; a list, even an empty one, replaces it.
void VexaSignalSet::GenSignals(QHash<quint32, VexaSignalMetadata*>& newSignals,
                               QHash<quint32, VexaSignalMetadata*>& oldSignals, QList<quint32>* selectedGUIDs)
{
    const QString where = QString::fromLatin1(kGenSignalsWhere);
    // Selection changes are gathered during the walk and announced together after it, so a pass
    // emits at most two selection notifications however many signals change.
    SigMDataList newlySelected;
    UIntList newlyUnselected;
    // Looked up once per signal: a set, not the caller's list.
    QSet<quint32> listed;
    if (selectedGUIDs)
        listed = QSet<quint32>(selectedGUIDs->cbegin(), selectedGUIDs->cend());
    // Both buffers are overwritten for each signal. Pointers into them, such as phys below, hold
    // only until the next pass of the innermost loop, so whatever the metadata keeps is taken out
    // as strings and numbers.
    PacketBuffer onOff;
    PacketBuffer source;

    newSignals.reserve(oldSignals.size());
    const QList<quint8> procs = mCache->ProcIDs();
    for (quint8 p : procs) {
        if (!IncludeProcWithID(p, mProcFilterMode, mProcFilter))
            continue;
        const QString procLabel = QStringLiteral("Processor[ID:%1]").arg(p);

        const QList<quint8> modules = mCache->ModuleIDs(p);
        for (quint8 m : modules) {
            const QString modIdLabel = QStringLiteral("module %1").arg(m);
            // The two modules of a front end share the odd one's label.
            QString feLabel;
            // For example, modules 5 and 6 both take the label of module 5. Outside 1 to 32 the
            // label stays empty, which also makes the wireless test below false.
            if (m >= 1 && m <= 32)
                feLabel = mCache->ModuleLabel(p, quint8((m & 1) ? m : m - 1));

            // A listed module without a descriptor has nothing to offer.
            const VexaModuleDesc* md = mCache->ModuleDescSHMEM(p, m);
            if (!md)
                continue;
            const quint16 t = md->moduleTypeId;
            const QString modTypeLabel = VexaModuleTypeLabel(t);
            // A label that fills its field has no terminator, so the length is bounded by the
            // field width.
            const QString moduleLabel =
                QString::fromLatin1(md->moduleLabel, int(Vexa::strnlen(md->moduleLabel, kVexaLabelLen)));
            // The module ID filter is matched against this byte, while m, the number the cache
            // lists the module under, is what goes into GUIDs and cache calls.
            const quint8 ownId = md->reserved;  // the descriptor's first value byte: the module's id
            if (!IncludeModOfType(t, mModTypeFilterMode, mModTypeFilter) ||
                !IncludeModWithID(ownId, mModIDFilterMode, mModIDFilter) ||
                !IncludeModWithLabel(moduleLabel, mModuleLabelFilterMode, mModuleLabelFilter))
                continue;
            const bool wirelessFrontEnd = feLabel.contains(QLatin1String("vond-32 front end"), Qt::CaseInsensitive);

            QString runLabel;
            int runStart = 0;
            const QList<const VexaConfigPacket*> streams = mCache->StreamDescPktsSHMEM(p, m);
            // k is the stream's position among all streams of the module, counted before any
            // filter. A filtered stream still uses up its number, so editing a filter does not
            // shift the GUIDs of the streams after it.
            for (int j = 0; j < streams.size(); ++j) {
                const int k = j + 1;
                const VexaConfigPacket* streamPkt = streams[j];
                const auto* stream = RecordOf<VexaOutputStreamDesc>(streamPkt);
                const QString streamLabel = Text(streamPkt, kStreamLabelAt, kVexaLabelLen);
                if (!IncludeStrmWithLabel(streamLabel, mStreamLabelFilterMode, mStreamLabelFilter))
                    continue;
                // Preview streams are left out only for modules whose pair label marks the
                // wireless front end; elsewhere they are listed like other streams.
                if (wirelessFrontEnd && streamLabel.contains(QLatin1String("SpkPreview"), Qt::CaseInsensitive))
                    continue;
                const bool hwStatus = streamLabel.contains(QLatin1String("HW Status"), Qt::CaseInsensitive);

                // Neighbouring streams with the same label form a run, and the ID below counts
                // within it. Streams labelled A, A, B get the numbers 01, 02 and 01, because
                // runStart moves to 2 when B begins and k is then 3.
                if (streamLabel != runLabel) {
                    runLabel = streamLabel;
                    runStart = j;
                }
                // (the suffix is the instrument's text: concatenated, not
                // formatted, so a "%" in it stays as it is)
                const QString outputStreamId = Text(streamPkt, kStreamSuffixAt, kVexaMaxPacketBytes) +
                                               QLatin1Char(' ') +
                                               QString::number(k - runStart).rightJustified(2, QLatin1Char('0'));
                const quint16 streamFlags = streamPkt->property.flags;
                // Either flag only sets the attribute "Signal Is Hidden"; the stream's signals are
                // still generated. A hidden physical channel, by contrast, drops its signal
                // further down.
                const bool hidden = (streamFlags & (VEXA_FLAG_INACTIVE | VEXA_FLAG_HIDDEN)) != 0;
                const quint8 dataType = stream->dataType;
                const quint8 period = stream->periodTicks;
                const QString dataTypeLabel = VexaStreamTypeLabel(dataType);

                // Streams that match none of the cases below keep their own label as the type and
                // are not treated as analog, so they get no rate suffix.
                QString typeLabel = streamLabel;
                bool analog = false;
                QString rate;
                if (streamLabel.contains(QLatin1String("NEV Legacy Events"))) {
                    typeLabel = QStringLiteral("Digital Events");
                } else if (streamLabel.contains(QLatin1String("1ksps"))) {
                    typeLabel = QStringLiteral("Analog (1k)");
                    analog = true;
                    rate = QStringLiteral("1k");
                } else if (streamLabel.contains(QLatin1String("30ksps"))) {
                    typeLabel = QStringLiteral("Analog (30k)");
                    analog = true;
                    rate = QStringLiteral("30k");
                }

                // The map is ordered by key, which makes the position of a descriptor, and with it
                // the last byte of the GUID, the same on each pass as long as the stream's
                // descriptors do not change.
                const QMap<quint32, const VexaConfigPacket*> descs = mCache->SignalDescPktsSHMEM(p, m, quint8(k));
                const QList<quint32> keys = descs.keys();
                const int n = keys.size();
                if (n == 0)
                    continue;
                // Separated digital outputs have no descriptors of their own, so the list is run
                // through twice: first as inputs, then as outputs. With 16 descriptors there are
                // 32 passes, and pass 18 reads the descriptor at position 2 again through i % n.
                const int passes = (dataType == Vexa::StreamNevLegacy && mDigOutIsSeparated) ? 2 * n : n;
                // The pass number is the GUID's signal byte: passes beyond
                // 255 would name signals of the next stream.
                for (int i = 0; i < passes && i < 256; ++i) {
                    const quint32 key = keys[i % n];
                    const VexaConfigPacket* sigPkt = descs.value(key);
                    if (!sigPkt)
                        continue;
                    // The low 16 bits of the key are the property ID of the signal descriptor,
                    // which is what the cache needs to trace the source.
                    const quint16 sigDescId = quint16(key & 0xFFFFu);
                    const bool in = i < n && m == 34;
                    const bool out = i >= n && m == 34;
                    const QString signalLabel = Text(sigPkt, kSignalLabelAt, kVexaLabelLen);

                    // The on/off property decides mPublished at the end of the loop. A signal
                    // whose property cannot be read is skipped here, before the more costly source
                    // lookup.
                    const quint16 onOffId = RecordOf<VexaSignalDesc>(sigPkt)->onOffPropId;
                    if (!mCache->PropPkt(p, m, onOffId, onOff.bytes))
                        continue;
                    // One byte each for processor, module, stream and signal, from high to low.
                    // Processor 1, module 5, stream 3 and pass 7 give 0x01050307. Streams count
                    // from 1 and signals from 0, and a skipped signal still uses up its number.
                    const quint32 guid = quint32(p) << 24 | quint32(m) << 16 | quint32(k) << 8 | quint32(i);

                    // A signal without a source is logged and left out, since its range, pin
                    // address and channel label all come from the physical channel.
                    if (!mCache->SignalSourceDescPkt(p, m, sigDescId, source.bytes)) {
                        VexaLogger::LogWarning(QStringLiteral("Could not find source for proc[%1] mod[%2] signalProp[%3]")
                                                   .arg(p)
                                                   .arg(m)
                                                   .arg(sigDescId),
                                               where, false);
                        continue;
                    }
                    // The type and the minimum length must both hold before the packet is viewed
                    // as a physical channel below; otherwise the fixed fields could be read from
                    // another record or from past the packet's content.
                    if (source.pkt.property.type != Vexa::TypePhysicalChannelDesc ||
                        VexaPacketBytes(&source.pkt.header) < Vexa::MinPacketBytes(Vexa::TypePhysicalChannelDesc)) {
                        VexaLogger::LogWarning(
                            QStringLiteral("Source of signalProp[%1] on proc[%2] mod[%3] is not a physical channel")
                                .arg(sigDescId)
                                .arg(p)
                                .arg(m),
                            where, false);
                        continue;
                    }
                    if (source.pkt.property.flags & VEXA_FLAG_HIDDEN)
                        continue;
                    const auto* phys = RecordOf<VexaPhysicalChannelDesc>(&source.pkt);
                    const quint8 srcProc = source.pkt.target.processor;
                    const quint8 srcModule = source.pkt.target.module;
                    // Unlike a signal's GUID, a source's GUID has a 16-bit property ID in its low
                    // half. Signals taken from the same physical channel share it, which is how
                    // the queries of the set bring them together.
                    const quint32 sourceGUID =
                        quint32(srcProc) << 24 | quint32(srcModule) << 16 | source.pkt.target.propId;

                    // Channel-map label "group.name [note]": group and name.
                    const QString userLabel = Text(&source.pkt, kPhysUserLabelAt, kVexaLabelLen);
                    // (index searches: this runs for every signal at every filter edit)
                    QString channelLabel = userLabel.left(userLabel.indexOf(QLatin1Char('['))).trimmed();
                    QString group;
                    QString name;
                    // The group ends at the first dot and the name begins after the last, so
                    // "A.B.C" gives group A and name C. A label without a dot falls under
                    // "Ungrouped", and an empty label leaves both empty, which keeps the channel
                    // out of trees by group.
                    const int firstDot = channelLabel.indexOf(QLatin1Char('.'));
                    if (firstDot < 0) {
                        group = channelLabel.isEmpty() ? QString() : QStringLiteral("Ungrouped");
                        name = channelLabel;
                    } else {
                        group = channelLabel.left(firstDot);
                        name = channelLabel.mid(channelLabel.lastIndexOf(QLatin1Char('.')) + 1);
                    }
                    // The same channel can appear in several analog streams, and the rate tells
                    // them apart: "G.e1" becomes "G.e1_30k" and its name "e1_30k". The group was
                    // taken before this and stays plain.
                    if (analog && !name.isEmpty()) {
                        channelLabel += QLatin1Char('_') + rate;
                        name += QLatin1Char('_') + rate;
                    }
                    if (!channelLabel.isEmpty() && m == 34)
                        channelLabel += in ? QStringLiteral(" In") : QStringLiteral(" Out");

                    VexaSignalMetadata* existing = oldSignals.value(guid);
                    // An existing signal is recorded as changed only if the list disagrees with
                    // its present state, so repeating a pass with the same list announces nothing.
                    if (selectedGUIDs && existing) {
                        const bool selected = listed.contains(guid);
                        if (selected != existing->mSelected) {
                            existing->mSelected = selected;
                            if (selected)
                                newlySelected.append(existing);
                            else
                                newlyUnselected.append(guid);
                        }
                    }

                    const VexaModuleDesc* srcMd = mCache->ModuleDescSHMEM(p, srcModule);
                    if (!srcMd)
                        continue;

                    // The default label is reworked on each pass from the instrument's text, so
                    // the rate and the direction are not appended a second time to an already
                    // changed label.
                    QString sourceLabel = Text(&source.pkt, kPhysDefaultLabelAt, kVexaLabelLen);
                    // A stream without a period has no rate to name.
                    if (analog && period > 0)
                        sourceLabel.replace(QLatin1String("Analog In"),
                                            QStringLiteral("%1 (%2k)").arg(QStringLiteral("Analog In")).arg(30 / period));
                    if (out)
                        sourceLabel.replace(QLatin1String("In"), QLatin1String("Out"));

                    // Hardware status values are scaled by the physical channel, other streams by
                    // the stream descriptor. The units of a new signal are chosen by the same
                    // test, so scale and units come from the same record.
                    const float bitsToUnits = hwStatus ? phys->bitsToUnits : stream->bitsToUnits;
                    VexaSignalMetadata* md = existing;
                    if (!md) {
                        const quint16 srcType = srcMd->moduleTypeId;
                        const QString physUnits = Text(&source.pkt, kPhysUnitsAt, 8);
                        // The factor from the channel's units to volts: 1e-6 for microvolts, 0.001
                        // for millivolts, and 1 when neither is named.
                        float unitScale = 1.0f;
                        if (physUnits.contains(QLatin1String("uV"), Qt::CaseInsensitive))
                            unitScale = 1e-6f;
                        else if (physUnits.contains(QLatin1String("mV"), Qt::CaseInsensitive))
                            unitScale = 0.001f;
                        // Without a list from the caller, the selection state of the set decides
                        // whether a new signal starts out selected.
                        const bool selected =
                            selectedGUIDs ? listed.contains(guid) : mSelecState == AllSelected;
                        // The object outlives this pass: it goes into newSignals and is found
                        // again under its GUID when that hash is handed in as oldSignals.
                        md = new VexaSignalMetadata(guid, sourceGUID, t, mCache->ModuleLabel(srcProc, srcModule), srcType,
                                                    dataType, typeLabel, sourceLabel, channelLabel, streamLabel,
                                                    signalLabel, selected, false, false, streamFlags, phys->minVoltage,
                                                    phys->maxVoltage, unitScale);
                        md->mBitsToUnits = bitsToUnits;
                        md->mUnits = hwStatus ? physUnits : Text(streamPkt, kStreamUnitsAt, 4);

                        const QString portLabel = mCache->PortLabel(p, phys->portIndex);
                        const QString feModule =
                            mCache->ModuleLabel(p, srcModule).remove(QLatin1String("front end")).trimmed();
                        QHash<QString, QVariant>& a = md->mAttributes;
                        a.insert(QStringLiteral("Processor Label"), procLabel);
                        a.insert(QStringLiteral("ModuleID"), uint(m));
                        a.insert(QStringLiteral("ModuleTypeID"), int(t));
                        a.insert(QStringLiteral("ModuleTypeLabel"), modTypeLabel);
                        a.insert(QStringLiteral("SourceDescGUID"), uint(sourceGUID));
                        a.insert(QStringLiteral("SourceModuleTypeID"), int(srcType));
                        // The descriptor counts port, front end and pin from 0, the address shown
                        // counts them from 1.
                        a.insert(QStringLiteral("Source Input Address"),
                                 QStringLiteral("Port[%1] Slot[%2] Pin[%3]")
                                     .arg(phys->portIndex + 1)
                                     .arg(phys->frontEndIndex + 1)
                                     .arg(phys->pinIndex + 1));
                        a.insert(QStringLiteral("Class"), VexaModuleTypeLabel(srcType));
                        a.insert(QStringLiteral("Serial No."), mCache->ModuleKnSnHwFwStr(p, srcModule));
                        // A running number from 1 over 128 channels per port and 32 per front end.
                        // Port 1, front end 2 and pin 4 in the descriptor's counting give 128 + 64
                        // + 4 + 1 = 197.
                        a.insert(QStringLiteral("Channel"),
                                 uint(phys->portIndex * 128u + phys->frontEndIndex * 32u + phys->pinIndex + 1u));
                        a.insert(QStringLiteral("DataType"), dataTypeLabel);
                        a.insert(QStringLiteral("Type"), typeLabel);
                        // Event streams have no period and so no rate.
                        a.insert(QStringLiteral("Samp/sec"), period > 0 ? 30000.0f / float(period) : 0.0f);
                        a.insert(QStringLiteral("IsRecording"), false);
                        a.insert(QStringLiteral("ModuleIDLabel"), modIdLabel);
                        // The three texts are filled in by one arg call, so a "%" sequence inside
                        // a port or module label is not taken for a place marker.
                        a.insert(QStringLiteral("Source FrontEnd Address"),
                                 QStringLiteral("%1:%2 (%3)")
                                     .arg(portLabel, QString::number(phys->frontEndIndex + 1), feModule));
                        a.insert(QStringLiteral("Signal Is Hidden"), hidden);
                        a.insert(QStringLiteral("Output Stream ID"), outputStreamId);
                        a.insert(QStringLiteral("Stream Flags"), int(streamFlags));
                        a.insert(QStringLiteral("Channel Map Group"), group);
                        a.insert(QStringLiteral("Channel Map Name"), name);

                        // Connected only when the object is built. Connecting a reused object
                        // again would make each Modified call the slot more than once.
                        connect(md, &VexaSignalMetadata::Modified, this, &VexaSignalSet::OnSignalModified);
                        if (selected)
                            newlySelected.append(md);
                    } else {
                        // Labels and the channel map follow the instrument;
                        // everything else stays as first built.
                        const auto follow = [this](QString& field, const QString& now) {
                            if (field != now) {
                                field = now;
                                ++mLabelChangeCount;
                            }
                        };
                        follow(md->mSourceLabel, sourceLabel);
                        follow(md->mChannelLabel, channelLabel);
                        follow(md->mSignalLabel, signalLabel);
                        // The same rule for the attributes, which are compared as strings because
                        // they are stored as variants.
                        const auto followAttr = [this, md](const QString& key, const QString& now) {
                            QVariant& value = md->mAttributes[key];
                            if (value.toString() != now) {
                                value = now;
                                ++mLabelChangeCount;
                            }
                        };
                        followAttr(QStringLiteral("Channel Map Group"), group);
                        followAttr(QStringLiteral("Channel Map Name"), name);
                        // Range and scale are taken over on each pass without being counted as
                        // label changes.
                        md->mMaxVoltage = phys->maxVoltage;
                        md->mMinVoltage = phys->minVoltage;
                        md->mBitsToUnits = bitsToUnits;
                    }
                    // A signal is published if the first value byte of its on/off property is not
                    // zero. A packet too short to hold a value counts as not published.
                    md->mPublished = VexaPacketBytes(&onOff.pkt.header) > kVexaValueOffset && onOff.pkt.value[0] != 0;
                    ++md->mRefreshCount;
                    newSignals.insert(guid, md);
                }
            }
        }
    }

    if (!newlySelected.isEmpty())
        emit SignalsSelected(newlySelected);
    if (!newlyUnselected.isEmpty())
        emit SignalsUnselected(newlyUnselected);
}
