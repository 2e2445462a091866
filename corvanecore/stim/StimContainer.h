// The stimulation engine's store of patterns by stimulation channel: for
// each channel (the hardware address of a stimulation pin) an ordered list
// of pattern handles, the channel's physical label, and the answers about
// the front end behind a channel: its amplitude step and its exhaust
// resistance. Base of the pattern bank and of the score; its text form is
// the stimulation configuration text (StimContainerText.cpp).
//
// A handle (StimPattern**) is a heap cell holding one pattern pointer, so a
// pattern put into it reaches every holder. The container owns the handles
// it made itself (the bank's new patterns, and every pattern LoadConfig
// reads from a text rather than taking from a reference container) and
// deletes each when it lets go of it: on removal, on Clear, on a clear-first
// load and when it is destroyed. Handles a caller added stay the caller's.
//
// The step-size map (front-end serial -> µA per step) belongs to the
// creator and is shared by every container made with it.
//
// No lock: a container lives on the GUI thread and emits its signals there.
// The player reads a score when asked to validate or play it.
#pragma once

#include "CorvaneObject.h"
#include "StimItem.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class RizavPattern;
class StimPattern;

class StimContainer : public CorvaneObject
{
    Q_OBJECT
public:
    StimContainer(VexaCache* cache, QMap<QString, float>& stepSizes, QObject* parent = nullptr,
                  QMap<QString, QVariant> options = QMap<QString, QVariant>());
    // Deletes only the patterns the container owns (see above).
    ~StimContainer() override;

    // ---- Membership (notify: Modified() at the end when something changed) ----
    bool Add(unsigned int channel, StimPattern** handle, bool notify = true);
    bool Remove(unsigned int channel, bool notify = true);
    bool Remove(StimPattern** handle, bool notify = true);
    bool Remove(unsigned int channel, StimPattern** handle, bool notify = true);
    // Emits Modified() when notify, whether or not anything was held.
    void Clear(bool notify = true);

    // ---- Queries ----
    bool Contains(unsigned int channel) const;
    bool Contains(StimItem item) const;
    bool Contains(unsigned int channel, StimPattern** handle) const;
    // A channel holding the handle; 0 for a null handle or one not held.
    unsigned int Channel(StimPattern** handle) const;
    QList<unsigned int> Channels() const;  // ascending
    QList<StimPattern**> Patterns() const;
    QList<StimPattern**> Patterns(unsigned int channel) const;
    int PatternCount() const;
    int PatternCount(unsigned int channel) const;
    int PatternIdx(unsigned int channel, StimPattern** handle) const;
    int ChannelCount() const { return mPatterns.size(); }
    QList<StimItem> Items() const;
    QList<StimItem> Items(unsigned int channel) const;
    QString Label(unsigned int channel) const { return mLabels.value(channel); }

    // ---- Change tracking ----
    // The wrapping sum of the held patterns' change counters; Modified()
    // when it moved since the last call.
    unsigned int ChangeCount();
    unsigned int Update() { return ChangeCount(); }

    // ---- Front ends ----
    QMap<QString, float> StepSizes() const { return mStepSizes; }
    // Front ends on the hardware step list: the instrument's step; others:
    // the shared map's; 0 when there is none.
    float StepSize(QString serial) const;
    float StepSize(unsigned int channel) const;
    void SetStepSize(QString serial, float step, bool notify = true);
    // Ohms; 0 for a front end without an exhaust resistor setting.
    float ExhaustResistance(QString serial) const;
    float ExhaustResistance(unsigned int channel) const;
    void SetExhaustValue(QString serial, float ohms, bool notify = true);

    // ---- Text form ----
    // "<kind label>:<pattern text>"; empty for a null handle or pattern.
    static QString PatternToString(StimPattern** handle);
    // A new handle holding a pattern read from a pattern line, owned by the
    // caller, or null. Messages go to error and warning under a heading
    // that names the channel. The last argument is not used.
    static StimPattern** PatternFromString(const VexaCache* cache, unsigned int channel, QString body,
                                           QMap<QString, float>& stepSizes, QString& error, QString& warning,
                                           int unused = 0);
    // The container as configuration text; with a reference container each
    // line carries the handle's position in the reference's list.
    QString ToString(StimContainer* reference = nullptr) const;
    // Adds what the text holds for the front ends present now (map: present
    // front end -> front end of the text). True when a pattern was added.
    bool LoadConfig(QString text, QMap<unsigned int, unsigned int> frontEnds, QStringList& errors,
                    QStringList& warnings, StimContainer* reference = nullptr, bool clearFirst = false);
    // Called after each pattern line a load reads (a progress display's
    // hook); none by default.
    void SetLineReadHook(std::function<void()> hook) { mLineRead = std::move(hook); }
    // Takes over everything another container of the same cache holds, as
    // if it had been loaded here: the other is left empty, its handles this
    // container's. Emits Modified() and, when loaded, ConfigLoaded(), as a
    // load does. This container must be empty.
    void TakeLoaded(StimContainer& other, bool loaded);

    // The serials whose step the container asks the instrument for, and
    // those that have an exhaust resistor setting.
    static const QStringList HardwareStepParts;
    static const QStringList ExhaustParts;

    // The 32-bit command words the channel's stimulator accepts; 0 when it
    // reports none (no stimulation property gives 0xFFFFFFFF in the cache).
    static int CommandCapacity(const VexaCache* cache, unsigned int channel);
    // The default biphasic pattern for the channel with this step, or null
    // when the step is not above 0 or the channel has no command capacity.
    static RizavPattern* NewDefaultPattern(const VexaCache* cache, unsigned int channel, float step);

signals:
    void Modified();
    void StimStepChanged();
    void StimExhaustResistanceChanged();
    void ConfigLoaded();

protected:
    // Puts the handle at the end of the channel's list, recording no label;
    // false when the channel holds it already.
    bool AppendHandle(unsigned int channel, StimPattern** handle);
    // The container now answers for the handle and its pattern.
    void Adopt(StimPattern** handle) { mOwned.insert(handle); }
    // Takes the handle out of every channel, then deletes its pattern and
    // the handle itself.
    void DestroyHandle(StimPattern** handle);
    // Empties the container and deletes every handle it holds or owns.
    void DestroyAll();
    // Takes the handle out of one channel's list (dropping the channel when
    // it is left empty).
    void TakeFromChannel(unsigned int channel, StimPattern** handle);

private:
    // Puts a handle the channel does not hold at the end of its list.
    void AppendNew(unsigned int channel, StimPattern** handle);
    // Deletes an owned handle that no channel holds any longer.
    void ReleaseIfOwned(StimPattern** handle);
    void ReleaseAll(const QList<StimPattern**>& handles);
    void DropAll();
    // The reader's steps: one channel entry, then one pattern line of it.
    // Entry errors go to errors, pattern errors and warnings are collected.
    // What one load keeps of the containers it reads and fills, so that a
    // line costs the same however many came before it: the reference's
    // index table per channel and the handles each channel holds.
    struct LoadState
    {
        QHash<unsigned int, QHash<int, StimPattern**>> references;
        QHash<unsigned int, QSet<StimPattern**>> held;
    };
    bool LoadEntry(const QString& entry, const QMap<unsigned int, unsigned int>& frontEnds,
                   StimContainer* reference, LoadState& state, QStringList& errors, QStringList& patternErrors,
                   QStringList& notes);
    // A channel's front-end serial, command capacity and largest amplitude,
    // each read from the cache at its first use: the pattern lines of one
    // channel entry share them (each read walks the modules).
    class ChannelFacts
    {
    public:
        ChannelFacts(const VexaCache* cache, unsigned int channel) : mCache(cache), mChannel(channel) {}
        unsigned int Channel() const { return mChannel; }
        const QString& Serial();
        int Capacity();
        float AmpMax();

    private:
        const VexaCache* mCache;
        unsigned int mChannel;
        std::optional<QString> mSerial;
        std::optional<int> mCapacity;
        std::optional<float> mAmpMax;
    };
    static RizavPattern* DefaultPatternFor(ChannelFacts& facts, float step);
    // line: how a warning names the pattern line ("[<index>]"), when known.
    static StimPattern** PatternFor(ChannelFacts& facts, const QString& body, QMap<QString, float>& stepSizes,
                                    QString& error, QString& warning, const QString& line = QString());
    bool LoadPatternLine(ChannelFacts& facts, const QString& line, StimContainer* reference, LoadState& state,
                         QStringList& patternErrors, QStringList& notes);
    // The handles that line indexes name in this container's list for the
    // channel: the indexes its last load read while the list is still that
    // one, the positions otherwise.
    QHash<int, StimPattern**> IndexTable(unsigned int channel) const;

    QMap<QString, float>& mStepSizes;
    // Channel -> its handles in the order of addition; no empty lists.
    QMap<unsigned int, QList<StimPattern**>> mPatterns;
    QHash<unsigned int, QString> mLabels;
    unsigned int mLastChangeSum = 0;
    QSet<StimPattern**> mOwned;
    // What the last load without a reference added, per channel: each
    // handle with the index its line carried. A score's lines name bank
    // patterns by those indexes; while a channel's list is still the one
    // read, they resolve through this, so that a bank line that could not
    // be read moves no score line onto another pattern.
    QHash<unsigned int, QList<QPair<StimPattern**, int>>> mReadIndexes;
    std::function<void()> mLineRead;
};
