// The stream watch of the instruments page (its statistics labels are the
// network page's). The network thread publishes the per-stream rate and
// drop tables as copies under its own lock; they are read here on the GUI
// thread, one refresh at a time.
#include "CorvaneGUI.h"

#include <QDateTime>
#include <QHash>

#include <cstring>
#include <functional>

#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "VexaNetworkMetrics.h"
#include "VexaPacket.h"
#include "VexaServer.h"
#include "VexaStreamEnableTree.h"

namespace
{
constexpr quint16 kFlagNotWatched = 0x0004;
constexpr quint8 kDataTypeSpike = 2;
constexpr quint8 kDataTypeNevLegacy = 6;
constexpr qint64 kGraceMsec = 5000;
// The Descriptive Stream Label: value byte 16 to the end of the packet.
constexpr int kLabelValueOffset = 16;

QString StreamLabel(const VexaConfigPacket* pkt)
{
    const int width = int(sizeof(pkt->value)) - kLabelValueOffset;
    const char* text = reinterpret_cast<const char*>(pkt->value + kLabelValueOffset);
    return QString::fromLatin1(text, int(strnlen(text, size_t(width))));
}

// The stream as the user finds it: its processor, its front end (or, for a
// module without one, the module's label) and its label, "Processor 1 A-1
// raw".
QString StreamName(const VexaCache* cache, quint32 guid, const VexaConfigPacket* desc)
{
    const quint8 p = quint8(guid >> 24), m = quint8(guid >> 16);
    QString place = cache->FrontEndLabel(p, m, false);
    if (place.isEmpty())
        place = cache->ModuleLabel(p, m);
    return QStringLiteral("Processor %1 %2 %3").arg(p).arg(place, StreamLabel(desc)).simplified();
}

// Streams of one name (the 32 spike previews of a front end) in one entry,
// their counts summed, in the order first seen.
class StreamTally
{
public:
    void Add(const QString& name, quint64 count)
    {
        if (!mEntries.contains(name))
            mOrder << name;
        Entry& e = mEntries[name];
        ++e.streams;
        e.count += count;
    }
    bool IsEmpty() const { return mOrder.isEmpty(); }
    // "name" or "name (n streams)", then what format makes of the count.
    QStringList Lines(const std::function<QString(const QString&, quint64)>& format) const
    {
        QStringList out;
        for (const QString& name : mOrder) {
            const Entry& e = mEntries[name];
            out << format(e.streams > 1 ? QStringLiteral("%1 (%2 streams)").arg(name).arg(e.streams) : name, e.count);
        }
        return out;
    }

private:
    struct Entry
    {
        int streams = 0;
        quint64 count = 0;
    };
    QStringList mOrder;
    QHash<QString, Entry> mEntries;
};
}  // namespace

void CorvaneGUI::UpdateStreamStatus()
{
    if (!mServer || !mNetMetrics || mServer->ProcsRunningCount() == 0)
        return;
    const qint64 now = mWallClockMs ? mWallClockMs() : QDateTime::currentMSecsSinceEpoch();
    const bool pastGrace = now - mNetMetrics->mStartUTC.load() > kGraceMsec;
    const QHash<quint32, float> rates = mNetMetrics->StreamMbpsInCopy();
    const QHash<quint32, quint64> drops = mNetMetrics->DropsByStreamCopy();
    // A published stream is silent once it has had no data for longer than
    // its ring holds: a loaded host or network holds data back for a moment,
    // and a moment without data is no outage.
    const qint64 silence = mServer->OutageMsec();

    StreamTally losses;
    StreamTally silent;
    for (quint8 proc : mServer->ProcIDs()) {
        VexaStreamEnableTree* enableTree = StreamEnableTrees().value(proc);
        const QList<quint32> debounced = enableTree ? enableTree->GetDebounceStreams() : QList<quint32>();
        const QList<quint8> modules = mServer->ModuleIDs(proc);
        for (int i = 1; i < modules.size(); ++i) {
            for (quint32 guid : mServer->StreamGUIDs(proc, modules[i])) {
                const VexaConfigPacket* desc = mServer->StreamDescPktSHMEM(guid);
                if (!desc || (desc->property.flags & kFlagNotWatched) || desc->value[0] == kDataTypeSpike ||
                    desc->value[0] == kDataTypeNevLegacy)
                    continue;
                const quint64 dropped = drops.value(guid, 0);
                const quint64 seen = mStreamDropsSeen.value(guid, 0);
                const bool isDebounced = debounced.contains(guid);
                const float rate = rates.value(guid, 0.0f);
                if (rate != 0.0f || !mStreamDataSeenMs.contains(guid))
                    mStreamDataSeenMs.insert(guid, now);
                if (pastGrace) {
                    if (dropped > seen && !isDebounced)
                        losses.Add(StreamName(mServer, guid, desc), dropped - seen);
                    else if (dropped <= seen && rate == 0.0f && now - mStreamDataSeenMs.value(guid) > silence &&
                             mServer->StreamIsPublished(desc) && !isDebounced)
                        silent.Add(StreamName(mServer, guid, desc), 0);
                }
                mStreamDropsSeen.insert(guid, dropped);
            }
        }
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(now);
        const QString date = local.toString(QStringLiteral("yyyy-MM-dd"));
        const QString time = local.toString(QStringLiteral("hh:mm:ss"));
        QString text;
        if (!losses.IsEmpty()) {
            const QStringList lines = losses.Lines([](const QString& name, quint64 n) {
                return QStringLiteral("%1 - packets dropped: %2").arg(name).arg(n);
            });
            text = QStringLiteral("<font size=3>Error: packet loss<br></font><font size=2>Stream: %1<br>Time: [%2 - "
                                  "%3]<br></font>")
                       .arg(lines.join(QStringLiteral(",<br>")), date, time);
        } else if (!silent.IsEmpty()) {
            const QStringList names = silent.Lines([](const QString& name, quint64) { return name; });
            text = QStringLiteral("<font size=3>Error: no data from streams:<br>%1<br></font><font size=2>Time: [%2 - "
                                  "%3]</font>")
                       .arg(names.join(QStringLiteral(", ")), date, time);
        }
        if (!text.isEmpty()) {
            // A report of the streams comes unasked, while the user may be
            // typing into another program: it leaves the keyboard where it is.
            mMsgDlg->SetShowWithoutActivating(true);
            mMsgDlg->Show(StandardDialog::ErrorDialog, Err_StreamError, text, false, true, false, false, QString(),
                          QString(), -1);
            mMsgDlg->SetShowWithoutActivating(false);
        }
        if (enableTree)
            enableTree->ClearDebounceStreams();
    }
}
