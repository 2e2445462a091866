#include "CorvaneCameraTable.h"

#include "VexaLogger.h"

#include <QMutexLocker>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

const char* const CorvaneCameraTable::Variable = "CORVANE_CAMERAS";

namespace {
const int kMinIndex = -1;
const int kMaxIndex = 9;
// Modes a synthetic camera draws: wide enough for its frame codes, no
// larger than 8K.
const QSize kMinMode(64, 48);
const QSize kMaxMode(7680, 4320);
const double kMaxRate = 240.0;
const QSize kAlwaysListed(640, 480);

bool ParseMode(const QString& text, QSize* mode)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,5})[xX\\x{00D7}](\\d{1,5})$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const QSize size(m.captured(1).toInt(), m.captured(2).toInt());
    if (size.width() < kMinMode.width() || size.height() < kMinMode.height() || size.width() > kMaxMode.width() ||
        size.height() > kMaxMode.height())
        return false;
    *mode = size;
    return true;
}

bool ParseRate(const QString& text, double* rate)
{
    bool ok = false;
    const double r = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(r) || r <= 0.0 || r > kMaxRate)
        return false;
    *rate = r;
    return true;
}

bool ParseIndex(const QString& text, int* index)
{
    bool ok = false;
    const int i = text.trimmed().toInt(&ok);
    if (!ok || i < kMinIndex || i > kMaxIndex)
        return false;
    *index = i;
    return true;
}

bool ParseCount(const QString& text, qint64* value)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < 0)
        return false;
    *value = v;
    return true;
}

QMutex gCurrentMutex;
bool gCurrentRead = false;
} // namespace

CorvaneCameraTable CorvaneCameraTable::Parse(const QString& text)
{
    CorvaneCameraTable table;
    table.mSet = !text.trimmed().isEmpty();
    const QStringList entries = text.split(QLatin1Char(';'));
    for (const QString& rawEntry : entries) {
        const QString entry = rawEntry.trimmed();
        if (!entry.isEmpty() && !table.ParseEntry(entry))
            return table;
    }
    for (const CorvaneCameraEntry& e : qAsConst(table.mEntries)) {
        if (e.kind != CorvaneCameraEntry::Alias)
            continue;
        const CorvaneCameraEntry* target = table.Entry(e.target);
        if (!target || target->kind != CorvaneCameraEntry::Synthetic || e.target == e.index) {
            const QString entry = e.text;
            table.Fail(entry, QStringLiteral("an alias shares the camera of another synthetic index of the table"));
            return table;
        }
    }
    return table;
}

bool CorvaneCameraTable::Fail(const QString& entry, const QString& reason)
{
    mError = reason;
    mErrorEntry = entry;
    mEntries.clear();
    mClockBaseNs = -1;
    return false;
}

bool CorvaneCameraTable::ParseEntry(const QString& text)
{
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        return Fail(text, QStringLiteral("an entry is INDEX=SOURCE or clockbase=N"));
    const QString key = text.left(eq).trimmed();
    const QString value = text.mid(eq + 1).trimmed();

    if (key == QLatin1String("clockbase")) {
        qint64 base = -1;
        if (HasClockBase())
            return Fail(text, QStringLiteral("the clock base is given twice"));
        if (!ParseCount(value, &base))
            return Fail(text, QStringLiteral("the clock base is a time in ns, 0 or more"));
        mClockBaseNs = base;
        return true;
    }

    CorvaneCameraEntry e;
    e.text = text;
    if (!ParseIndex(key, &e.index))
        return Fail(text, QStringLiteral("an index is -1 to 9"));
    if (Entry(e.index))
        return Fail(text, QStringLiteral("index %1 is listed twice").arg(e.index));

    QStringList parts = value.split(QLatin1Char(','));
    const QString source = parts.takeFirst().trimmed();
    if (source.startsWith(QLatin1String("synthetic:"))) {
        e.kind = CorvaneCameraEntry::Synthetic;
        const QString modeRate = source.mid(int(qstrlen("synthetic:")));
        const int at = modeRate.indexOf(QLatin1Char('@'));
        if (!ParseMode(at < 0 ? modeRate : modeRate.left(at), &e.mode))
            return Fail(text, QStringLiteral("a mode is WxH, from 64x48 to 7680x4320"));
        if (at >= 0 && !ParseRate(modeRate.mid(at + 1), &e.rate))
            return Fail(text, QStringLiteral("a rate is a number of frames per second above 0, at most 240"));
        e.modes << kAlwaysListed;
        if (!e.modes.contains(e.mode))
            e.modes << e.mode;
        e.rates << e.rate;
    } else if (source.startsWith(QLatin1String("alias:"))) {
        e.kind = CorvaneCameraEntry::Alias;
        const QStringList fields = source.mid(int(qstrlen("alias:"))).split(QLatin1Char(':'));
        if (fields.size() > 2 || !ParseIndex(fields[0], &e.target) || e.target < 0)
            return Fail(text, QStringLiteral("an alias is alias:INDEX or alias:INDEX:WxH, INDEX 0 to 9"));
        if (fields.size() == 2 && !ParseMode(fields[1], &e.mode))
            return Fail(text, QStringLiteral("a mode is WxH, from 64x48 to 7680x4320"));
    } else {
        return Fail(text, QStringLiteral("a source is synthetic:WxH[@RATE] or alias:INDEX[:WxH]"));
    }

    for (const QString& rawSwitch : qAsConst(parts)) {
        const QString sw = rawSwitch.trimmed();
        const int swEq = sw.indexOf(QLatin1Char('='));
        const QString name = swEq < 0 ? sw : sw.left(swEq).trimmed();
        const QString arg = swEq < 0 ? QString() : sw.mid(swEq + 1).trimmed();
        const bool cameraSwitch = name != QLatin1String("fail-open") && name != QLatin1String("fail-first-read");
        if (e.kind == CorvaneCameraEntry::Alias && cameraSwitch)
            return Fail(text, QStringLiteral("switch [%1] is not one an alias takes").arg(sw));
        if ((swEq < 0) != (name == QLatin1String("fail-open") || name == QLatin1String("fail-first-read") ||
                           name == QLatin1String("black")))
            return Fail(text, QStringLiteral("unknown switch [%1]").arg(sw));

        if (name == QLatin1String("fail-open")) {
            e.failOpen = true;
        } else if (name == QLatin1String("fail-first-read")) {
            e.failFirstRead = true;
        } else if (name == QLatin1String("black")) {
            e.black = true;
        } else if (name == QLatin1String("modes")) {
            for (const QString& m : arg.split(QLatin1Char('|'))) {
                QSize mode;
                if (!ParseMode(m, &mode))
                    return Fail(text, QStringLiteral("a mode is WxH, from 64x48 to 7680x4320"));
                if (!e.modes.contains(mode))
                    e.modes << mode;
            }
        } else if (name == QLatin1String("rates")) {
            for (const QString& r : arg.split(QLatin1Char('|'))) {
                double rate = 0;
                if (!ParseRate(r, &rate))
                    return Fail(text, QStringLiteral("a rate is a number of frames per second above 0, at most 240"));
                if (!e.rates.contains(rate))
                    e.rates << rate;
            }
        } else if (name == QLatin1String("fail-after")) {
            if (!ParseCount(arg, &e.failAfterFrames))
                return Fail(text, QStringLiteral("fail-after takes a number of frames"));
        } else if (name == QLatin1String("fail-during")) {
            const QStringList window = arg.split(QLatin1Char('-'));
            if (window.size() != 2 || !ParseCount(window[0], &e.failFromMs) ||
                !ParseCount(window[1], &e.failUntilMs) || e.failUntilMs <= e.failFromMs)
                return Fail(text, QStringLiteral("fail-during takes FROM-UNTIL in ms, FROM below UNTIL"));
        } else {
            return Fail(text, QStringLiteral("unknown switch [%1]").arg(sw));
        }
    }
    mEntries << e;
    return true;
}

CorvaneCameraTable CorvaneCameraTable::Current()
{
    static CorvaneCameraTable current;
    QMutexLocker lock(&gCurrentMutex);
    if (!gCurrentRead) {
        gCurrentRead = true;
        current = Parse(qEnvironmentVariable(Variable));
        if (current.IsSet() && !current.IsValid())
            VexaLogger::LogError(QStringLiteral("%1 is malformed at entry [%2]: %3. No camera can be opened")
                                     .arg(QLatin1String(Variable), current.ErrorEntry(), current.Error()),
                                 QStringLiteral("static CorvaneCameraTable CorvaneCameraTable::Current()"));
    }
    return current;
}

void CorvaneCameraTable::Reload()
{
    QMutexLocker lock(&gCurrentMutex);
    gCurrentRead = false;
}

const CorvaneCameraEntry* CorvaneCameraTable::Entry(int index) const
{
    for (const CorvaneCameraEntry& e : mEntries)
        if (e.index == index)
            return &e;
    return nullptr;
}

int CorvaneCameraTable::Resolve(int index) const
{
    if (Entry(index))
        return index;
    if (index != -1)
        return -2;
    const QList<int> listed = Indices();
    for (int i : listed)
        if (i >= 0)
            return i;
    return -2;
}

QList<int> CorvaneCameraTable::Indices() const
{
    QList<int> indices;
    for (const CorvaneCameraEntry& e : mEntries)
        indices << e.index;
    std::sort(indices.begin(), indices.end());
    return indices;
}
