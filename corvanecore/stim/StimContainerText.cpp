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
        text += QString::fromLatin1(message.c_str()) + QLatin1Char('\n');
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
    return label + QLatin1Char(':') + QString::fromLatin1(pattern->ToString().c_str());
}

StimPattern** StimContainer::PatternFromString(const VexaCache* cache, unsigned int channel, QString body,
                                               QMap<QString, float>& stepSizes, QString& error,
                                               QString& warning, int)
{
    if (!cache)
        return nullptr;
    const QString serial = cache->FrontEndAddrToSerial(channel & 0xFFFFFF00u);
    const float step = stepSizes.value(serial, 0.0f);
    if (!(step > 0.0f) || CommandCapacity(cache, channel) < 1)
        return nullptr;
    const QStringList fields = body.trimmed().split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (fields.size() < 3 || fields[0].trimmed() != kBiPhasicLabel)
        return nullptr;

    auto** handle = new StimPattern*(NewDefaultPattern(cache, channel, step));
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
    if (!(*handle)->FromString(body.toLatin1().toStdString(), step, errors, warnings)) {
        delete *handle;
        delete handle;
        handle = nullptr;
    }
    const QString where = ShortForm(channel);
    AppendMessages(error, QStringLiteral("Errors Parsing Configuration For Channel[%1]\n").arg(where), errors);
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

    bool loaded = false;
    QStringList patternErrors;
    QStringList notes;
    const QStringList entries = text.trimmed().split(kEntrySeparator, Qt::SkipEmptyParts);
    for (const QString& part : entries) {
        const QString entry = part.trimmed();
        if (!entry.contains(kPatternWord)) {
            if (!entry.isEmpty())
                errors.append(QStringLiteral("Channel entry contains no patterns [%1]").arg(entry));
            continue;
        }
        const QStringList halves = entry.split(QLatin1Char('}'), Qt::SkipEmptyParts);
        if (halves.size() != 2) {
            errors.append(QStringLiteral("Channel entry format is invalid [%1]").arg(entry));
            continue;
        }
        const QStringList specifier = halves[0].split(QLatin1Char('{'), Qt::SkipEmptyParts);
        if (specifier.size() != 2) {
            errors.append(QStringLiteral("Channel specifier string is invalid [%1]").arg(halves[0]));
            continue;
        }
        QString number = specifier[1];
        number.remove(QLatin1Char('\n'));
        bool ok = false;
        unsigned int textChannel = number.toUInt(&ok, 10);
        if (!ok)
            textChannel = 0;
        const QString textShort = ShortForm(textChannel);
        const QStringList addressFields = textShort.split(QLatin1Char('.'));
        const unsigned int pin = addressFields.size() > 2 ? addressFields[2].toUInt(nullptr, 10) : 0;
        const unsigned int textFrontEnd = textChannel - pin;

        // The smallest present front end that the map points at the text's.
        bool mapped = false;
        unsigned int frontEnd = 0;
        for (auto it = frontEnds.cbegin(); it != frontEnds.cend(); ++it) {
            if (it.value() == textFrontEnd) {
                frontEnd = it.key();
                mapped = true;
                break;
            }
        }
        if (!mapped) {
            notes.append(QStringLiteral("Patterns stored in configuration for front end channel [%1] will not be "
                                        "loaded.\n")
                             .arg(QString(textShort).replace(QLatin1Char('.'), QLatin1Char('-'))));
            continue;
        }
        const unsigned int channel = frontEnd + pin;
        const quint32 physGuid = channel ? mCache->ChannelPhysPropGUID(channel) : 0;
        if (physGuid == 0) {
            errors.append(QStringLiteral("The configuration specifies stim patterns for channel [%1], but this "
                                         "channel is %2.")
                              .arg(textShort, VexaHardwareAddress::IsValid(channel) ? QStringLiteral("not present")
                                                                                     : QStringLiteral("invalid")));
            continue;
        }
        if (!mCache->ChannelHasStim(physGuid)) {
            errors.append(QStringLiteral("The configuration specifies stim patterns for channel [%1], but this "
                                         "channel does not have stim capabilities.")
                              .arg(textShort));
            continue;
        }
        const QList<StimPattern**> referenceList = reference ? reference->Patterns(channel) : QList<StimPattern**>();

        const QStringList pieces = halves[1].trimmed().split(kPatternWord, Qt::SkipEmptyParts);
        for (const QString& piece : pieces) {
            if (!piece.contains(QStringLiteral("]:")))
                continue;
            const QString line = piece.trimmed();
            const QStringList parts = line.split(QStringLiteral("]: "), Qt::SkipEmptyParts);
            if (parts.size() != 2) {
                patternErrors.append(QStringLiteral("Invalid pattern string [%1]").arg(line));
                continue;
            }
            const QString index = QString(parts[0]).remove(QLatin1Char('['));
            const QString body = WithExhaustPhase(parts[1].trimmed());
            StimPattern** handle = nullptr;
            bool made = false;
            if (reference) {
                const int i = index.toInt(&ok, 10);
                const int at = ok ? i : -1;
                if (at >= 0 && at < referenceList.size() && referenceList[at])
                    handle = referenceList[at];
            }
            if (!handle) {
                QString error;
                QString warning;
                handle = PatternFromString(mCache, channel, body, mStepSizes, error, warning);
                made = handle != nullptr;
                if (made) {
                    if (!warning.isEmpty())
                        notes.append(warning);
                    if (!error.isEmpty())
                        notes.append(error);
                } else if (!error.isEmpty()) {
                    patternErrors.append(error);
                }
            }
            if (!handle || !*handle)
                continue;
            (*handle)->Touch();
            if (Add(channel, handle, false)) {
                loaded = true;
                // The reference does not hold what was made for it: this
                // container answers for it.
                if (made && reference)
                    mOwned.insert(handle);
            } else if (made) {
                delete *handle;
                delete handle;
            }
        }
    }
    if (!patternErrors.isEmpty())
        errors.append(patternErrors.join(QStringLiteral("\n\n")));
    warnings += notes;
    emit Modified();
    if (loaded)
        emit ConfigLoaded();
    return loaded;
}
