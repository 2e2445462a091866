// The stimulation configuration text of a container: one block per channel,
// "\n#####\nChannel{<number>} ## <long address> ##\n", then one line
// "Pattern[<index>]: <kind label>:<pattern text>\n" per pattern. The reader
// maps the front ends of the text onto those present now, reports every
// fault it meets in the caller's lists and skips what it cannot use.
#include "StimContainer.h"

#include "PatternHelper.h"
#include "RizavPattern.h"
#include "StimPattern.h"
#include "StimTypes.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"

#include <climits>
#include <string>
#include <vector>

namespace {

const QString kEntrySeparator = QStringLiteral("#####");
const QString kPatternWord = QStringLiteral("Pattern");
const QString kBiPhasicLabel = QString::fromLatin1(Stim::TypeLabels[Stim::TypeBiPhasic]);
// Inserted before the fifth phase of a five-phase body: the empty exhaust
// phase that the biphasic pattern has since it gained one.
const QString kZeroPhase = QStringLiteral("(0.000000,0.000000)");

QString ShortForm(unsigned int channel)
{
    return VexaHardwareAddress::ToString(channel, false);
}

void AppendMessages(QString& text, const QString& heading, const std::vector<std::string>& messages)
{
    if (messages.empty())
        return;
    if (text.isEmpty())
        text += heading;
    for (const std::string& message : messages)
        text += QString::fromLatin1(message.data(), int(message.size())) + QLatin1Char('\n');
}

// A body of exactly five phases gains the zero phase before its fifth.
QString WithExhaustPhase(const QString& body)
{
    if (body.count(QLatin1Char('(')) != 5)
        return body;
    int at = -1;
    for (int n = 0; n < 5; ++n)
        at = body.indexOf(QLatin1Char('('), at + 1);
    QString out = body;
    out.insert(at, kZeroPhase);
    return out;
}

} // namespace

QString StimContainer::PatternToString(StimPattern** handle)
{
    if (!handle || !*handle)
        return QString();
    const StimPattern* pattern = *handle;
    PatternHelper helper;
    const int type = pattern->TypeID(&helper);
    const QString label = type >= 0 && type < Stim::TypeLabelCount ? QString::fromLatin1(Stim::TypeLabels[type])
                                                                    : QString();
    const std::string text = pattern->ToString();
    return label + QLatin1Char(':') + QString::fromLatin1(text.data(), int(text.size()));
}

StimPattern** StimContainer::PatternFromString(const VexaCache* cache, unsigned int channel, QString body,
                                               QMap<QString, float>& stepSizes, QString& error,
                                               QString& warning, int)
{
    if (!cache)
        return nullptr;
    ChannelFacts facts(cache, channel);
    return PatternFor(facts, body, stepSizes, error, warning);
}

StimPattern** StimContainer::PatternFor(ChannelFacts& facts, const QString& body, QMap<QString, float>& stepSizes,
                                        QString& error, QString& warning, const QString& line)
{
    const float step = stepSizes.value(facts.Serial(), 0.0f);
    if (!(step > 0.0f))
        return nullptr;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    const QString where = ShortForm(facts.Channel());
    const QString errorHeading = QStringLiteral("Errors Parsing Configuration For Channel[%1]\n").arg(where);
    const QStringList fields = body.trimmed().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (fields.size() < 3 || fields[0].trimmed() != kBiPhasicLabel) {
        // A line cut short, or of a kind this program cannot make: the
        // user learns which line stayed behind.
        errors.push_back("Invalid pattern specification string: [" + body.toLatin1().toStdString() + "]");
        AppendMessages(error, errorHeading, errors);
        return nullptr;
    }
    // Null where the channel holds no command (it checks the capacity).
    RizavPattern* made = DefaultPatternFor(facts, step);
    if (!made)
        return nullptr;

    auto** handle = new StimPattern*(made);
    const size_t errorsBefore = errors.size();
    const bool read = (*handle)->FromString(body.toLatin1().toStdString(), step, errors, warnings);
    // Phases the stimulator cannot time as written are not loaded: they
    // would fail when played, or play other than the line says. The rest
    // of the text loads; the warning names the line and what became of it.
    const bool unencodable = !read && errors.size() == errorsBefore + 1
                             && errors.back().rfind(StimPattern::UnencodableText, 0) == 0;
    const bool unplayable = read && !(*handle)->PhasesPlayable((*handle)->Phases(), (*handle)->MaxCmds());
    if (unencodable)
        errors.pop_back();
    if (unencodable || unplayable)
        warnings.push_back("Pattern" + line.toLatin1().toStdString()
                           + " was not loaded: the stimulator's command words cannot time its phases as written: ["
                           + body.toLatin1().toStdString() + "]\n");
    if (!read || unplayable) {
        delete *handle;
        delete handle;
        handle = nullptr;
    }
    AppendMessages(error, errorHeading, errors);
    AppendMessages(warning, QStringLiteral("Warnings Parsing Configuration For Channel[%1]\n").arg(where),
                   warnings);
    return handle;
}

QString StimContainer::ToString(StimContainer* reference) const
{
    QString text;
    for (auto it = mPatterns.cbegin(); it != mPatterns.cend(); ++it) {
        const unsigned int channel = it.key();
        const QList<StimPattern**>& list = *it;
        QString lines;
        for (int i = 0; i < list.size(); ++i) {
            StimPattern** handle = list[i];
            if (!handle || !*handle)
                continue;
            const int index = reference ? reference->PatternIdx(channel, handle) : i;
            lines += QStringLiteral("Pattern[%1]: %2\n").arg(index).arg(PatternToString(handle));
            (*handle)->Touch();
        }
        if (lines.isEmpty())
            continue;
        text += QStringLiteral("\n%1\nChannel{%2} ## %3 ##\n")
                    .arg(kEntrySeparator)
                    .arg(channel)
                    .arg(VexaHardwareAddress::ToString(channel, true));
        text += lines;
    }
    return text;
}

bool StimContainer::LoadConfig(QString text, QMap<unsigned int, unsigned int> frontEnds, QStringList& errors,
                               QStringList& warnings, StimContainer* reference, bool clearFirst)
{
    if (clearFirst)
        DropAll();
    if (!reference)
        mReadIndexes.clear();
    bool loaded = false;
    QStringList patternErrors;
    QStringList notes;
    LoadState state;
    const QStringList entries = text.trimmed().split(kEntrySeparator, Qt::SkipEmptyParts);
    for (const QString& entry : entries)
        loaded |= LoadEntry(entry.trimmed(), frontEnds, reference, state, errors, patternErrors, notes);
    if (!patternErrors.isEmpty())
        errors.append(patternErrors.join(QStringLiteral("\n\n")));
    warnings += notes;
    emit Modified();
    if (loaded)
        emit ConfigLoaded();
    return loaded;
}

void StimContainer::TakeLoaded(StimContainer& other, bool loaded)
{
    mPatterns.swap(other.mPatterns);
    mLabels.swap(other.mLabels);
    mOwned.swap(other.mOwned);
    mReadIndexes.swap(other.mReadIndexes);
    emit Modified();
    if (loaded)
        emit ConfigLoaded();
}

bool StimContainer::LoadEntry(const QString& entry, const QMap<unsigned int, unsigned int>& frontEnds,
                              StimContainer* reference, LoadState& state, QStringList& errors,
                              QStringList& patternErrors, QStringList& notes)
{
    if (!entry.contains(kPatternWord)) {
        if (!entry.isEmpty())
            errors.append(QStringLiteral("Channel entry contains no patterns [%1]").arg(entry));
        return false;
    }
    const QStringList halves = entry.split(QLatin1Char('}'), Qt::SkipEmptyParts);
    if (halves.size() != 2) {
        errors.append(QStringLiteral("Channel entry format is invalid [%1]").arg(entry));
        return false;
    }
    const QStringList specifier = halves[0].split(QLatin1Char('{'), Qt::SkipEmptyParts);
    if (specifier.size() != 2) {
        errors.append(QStringLiteral("Channel specifier string is invalid [%1]").arg(halves[0]));
        return false;
    }

    // The channel of the text, and the same pin on the front end that
    // stands for the text's front end now (the smallest such key).
    bool ok = false;
    const unsigned int textChannel = QString(specifier[1]).remove(QLatin1Char('\n')).toUInt(&ok, 10);
    const QString textShort = ShortForm(ok ? textChannel : 0);
    const unsigned int pin = textShort.split(QLatin1Char('.')).value(2).toUInt(nullptr, 10);
    const unsigned int textFrontEnd = (ok ? textChannel : 0) - pin;
    auto mapped = frontEnds.cbegin();
    while (mapped != frontEnds.cend() && mapped.value() != textFrontEnd)
        ++mapped;
    if (mapped == frontEnds.cend()) {
        notes.append(QStringLiteral("Patterns stored in configuration for front end channel [%1] will not be loaded.\n")
                         .arg(QString(textShort).replace(QLatin1Char('.'), QLatin1Char('-'))));
        return false;
    }
    const unsigned int channel = mapped.key() + pin;
    const quint32 physGuid = channel ? mCache->ChannelPhysPropGUID(channel) : 0;
    if (physGuid == 0) {
        errors.append(QStringLiteral("The configuration specifies stim patterns for channel [%1], but this channel is %2.")
                          .arg(textShort, VexaHardwareAddress::IsValid(channel) ? QStringLiteral("not present")
                                                                                 : QStringLiteral("invalid")));
        return false;
    }
    if (!mCache->ChannelHasStim(physGuid)) {
        errors.append(QStringLiteral("The configuration specifies stim patterns for channel [%1], but this channel "
                                     "does not have stim capabilities.")
                          .arg(textShort));
        return false;
    }

    bool loaded = false;
    // The first piece is the rest of the header line: it has no "]:".
    const QStringList pieces = halves[1].trimmed().split(kPatternWord, Qt::SkipEmptyParts);
    ChannelFacts facts(mCache, channel);
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces[i].contains(QStringLiteral("]:")))
            loaded |= LoadPatternLine(facts, pieces[i].trimmed(), reference, state, patternErrors, notes);
        else if (i > 0)  // a pattern line cut before its body
            patternErrors.append(QStringLiteral("Invalid pattern string [%1]").arg(pieces[i].trimmed()));
    }
    return loaded;
}

QHash<int, StimPattern**> StimContainer::IndexTable(unsigned int channel) const
{
    QHash<int, StimPattern**> table;
    const QList<StimPattern**> list = Patterns(channel);
    const auto read = mReadIndexes.constFind(channel);
    if (read != mReadIndexes.cend()) {
        QList<StimPattern**> handles;
        for (const auto& entry : *read)
            handles << entry.first;
        // Still the list that was read: the indexes of its lines hold (the
        // first line of an index, when two carried it).
        if (handles == list) {
            for (const auto& entry : *read)
                if (!table.contains(entry.second))
                    table.insert(entry.second, entry.first);
            return table;
        }
    }
    for (int i = 0; i < list.size(); ++i)
        table.insert(i, list[i]);
    return table;
}

bool StimContainer::LoadPatternLine(ChannelFacts& facts, const QString& line, StimContainer* reference,
                                    LoadState& state, QStringList& patternErrors, QStringList& notes)
{
    if (mLineRead)
        mLineRead();
    const QStringList parts = line.split(QStringLiteral("]: "), Qt::SkipEmptyParts);
    if (parts.size() != 2) {
        patternErrors.append(QStringLiteral("Invalid pattern string [%1]").arg(line));
        return false;
    }
    const QString index = QString(parts[0]).remove(QLatin1Char('['));
    const QString body = WithExhaustPhase(parts[1].trimmed());

    const unsigned int channel = facts.Channel();
    StimPattern** handle = nullptr;
    if (reference) {
        // The reference's table of the channel, made once for the load.
        auto table = state.references.find(channel);
        if (table == state.references.end())
            table = state.references.insert(channel, reference->IndexTable(channel));
        bool ok = false;
        const int at = index.toInt(&ok, 10);
        handle = ok ? table->value(at, nullptr) : nullptr;
    }
    const bool made = handle == nullptr;
    if (made) {
        QString error;
        QString warning;
        handle = PatternFor(facts, body, mStepSizes, error, warning, QStringLiteral("[%1]").arg(index));
        if (!warning.isEmpty())
            notes.append(warning);
        if (handle) {
            if (!error.isEmpty())
                notes.append(error);
        } else if (!error.isEmpty()) {
            patternErrors.append(error);
        }
    }
    if (!handle || !*handle)
        return false;
    (*handle)->Touch();
    // What the channel holds, kept for the load: a line costs no search of
    // the lines before it.
    auto held = state.held.find(channel);
    if (held == state.held.end()) {
        const QList<StimPattern**> before = Patterns(channel);
        held = state.held.insert(channel, QSet<StimPattern**>(before.cbegin(), before.cend()));
    }
    if (held->contains(handle)) {
        if (made) {
            delete *handle;
            delete handle;
        }
        return false;
    }
    held->insert(handle);
    AppendNew(channel, handle);
    // Nobody else holds what was made for this load (a reference does not):
    // this container answers for it.
    if (made)
        Adopt(handle);
    if (!reference) {
        bool ok = false;
        const int at = index.toInt(&ok, 10);
        mReadIndexes[channel].append({handle, ok ? at : INT_MIN});
    }
    return true;
}
