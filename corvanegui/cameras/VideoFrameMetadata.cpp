/*
 * Turns a frame record into one line of text and back. Writing pads the statistics and joins the
 * sections with Sep; reading splits at Sep and at spaces, so no stored text may contain what the
 * reader splits on. The setters see to that through CleanNote and CleanPairText, whereas the
 * constructor takes note and pairs as given. After a change the setters emit a signal, by which
 * the owner of the records can follow it.
 */
#include "VideoFrameMetadata.h"

#include "VexaLogger.h"

#include <QTime>

QString VideoFrameMetadata::Sep = QStringLiteral("||");

namespace {

const char kFromStringLocation[] = "static VideoFrameMetadata *VideoFrameMetadata::FromString(QString)";

// Column widths of the statistics section.
constexpr int kFrameNoWidth = 9;
constexpr int kClockWidth = 12;
constexpr int kDtWidth = 12;
constexpr int kCompressionWidth = 14;
// FromString refuses a line with any other number of statistics.
constexpr int kStatFields = 5;

// A right-aligned column that keeps at least one space before it: a value
// as wide as its column would run into the one before and no longer read
// back as its own field.
QString Column(QString text)
{
    // A text of 12 characters in a column of 12 has no padding left and gets a space as its
    // thirteenth.
    return text.startsWith(QLatin1Char(' ')) ? text : QLatin1Char(' ') + text;
}

QString Interval(float ms, int width)
{
    // One decimal is kept: 33.367 is written as 33.4, and reads back as that.
    return Column(QStringLiteral("%1").arg(double(ms), width, 'f', 1));
}

// What a line can carry in a section: no line breaks or tabs, no section
// separator, Latin-1 only.
QString OneSection(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\t'), QLatin1Char(' '));
    // Converting there and back now makes the text in memory equal to what the file will hold.
    text = QString::fromLatin1(text.toLatin1());
    // One pass is not enough: "|||" becomes "||" first and "|" only in the second round.
    while (text.contains(VideoFrameMetadata::Sep))
        text.replace(VideoFrameMetadata::Sep, QStringLiteral("|"));
    return text;
}

} // namespace

VideoFrameMetadata::VideoFrameMetadata(QObject* parent) : QObject(parent) {}

VideoFrameMetadata::VideoFrameMetadata(int frameNo, unsigned int procClock, float procDt, float sysDt,
                                       float compressionDt, QString note, QMap<QString, QString> pairs,
                                       QObject* parent)
    : QObject(parent), mFrameNo(frameNo), mProcClock(procClock), mProcDt(procDt), mSysDt(sysDt),
      mCompressionDt(compressionDt), mNote(std::move(note)), mPairs(std::move(pairs))
{
}

QString VideoFrameMetadata::ColumnHeaders()
{
    // The leading "#" is what makes VideoMetadata::SetFile keep these lines as header text instead
    // of parsing them as frames.
    auto line = [](const char* a, const char* b, const char* c, const char* d, const char* e, const char* text,
                   const char* pairs) {
        return QStringLiteral("#%1%2%3%4%5   %6   %7   %8   %9\n")
            .arg(QLatin1String(a), kFrameNoWidth)
            .arg(QLatin1String(b), kClockWidth)
            .arg(QLatin1String(c), kDtWidth)
            .arg(QLatin1String(d), kDtWidth)
            .arg(QLatin1String(e), kCompressionWidth)
            .arg(Sep)
            .arg(QLatin1String(text), -10)
            .arg(Sep)
            .arg(QLatin1String(pairs));
    };
    return line("Frame", "Processor", "Proc-Clock", "Sys-Clock", "Compression", "Text", "Key-Value")
           + line("Number", "Clock", "dt[msec]", "dt[msec]", "dt[msec]", "Annotation", "Pairs");
}

QString VideoFrameMetadata::ToString(int frameNo, unsigned int procClock, float procDt, float sysDt,
                                     float compressionDt)
{
    QString s;
    // 9 + 12 + 2 * 12 + 14 = 59 characters.
    s.reserve(kFrameNoWidth + kClockWidth + 2 * kDtWidth + kCompressionWidth);
    // The first field has nothing before it to run into, so it needs no Column.
    s += QStringLiteral("%1").arg(frameNo, kFrameNoWidth);
    s += Column(QStringLiteral("%1").arg(procClock, kClockWidth));
    s += Interval(procDt, kDtWidth);
    s += Interval(sysDt, kDtWidth);
    s += Interval(compressionDt, kCompressionWidth);
    return s;
}

QString VideoFrameMetadata::ToString(int frameNo, unsigned int procClock, float procDt, float sysDt,
                                     float compressionDt, const QString& note, const QMap<QString, QString>& pairs)
{
    QString s = ToString(frameNo, procClock, procDt, sysDt, compressionDt);
    if (note.isEmpty() && pairs.isEmpty())
        return s;
    const QString section = QStringLiteral("    %1   %2");
    // Written even when the note is empty and there are pairs, because the reader tells the
    // sections apart by position. Passing both arguments in one call also keeps a "%1" or "%2"
    // inside the note from being taken for a placeholder.
    s += section.arg(Sep, note);
    if (!pairs.isEmpty()) {
        QString text;
        // Two pairs give " key1=3  key2=a_b "; the doubled space does no harm, as the reader skips
        // empty pieces.
        for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it)
            text += QStringLiteral(" %1=%2 ").arg(it.key(), it.value());
        s += section.arg(Sep, text);
    }
    return s;
}

QString VideoFrameMetadata::ToString() const
{
    return ToString(mFrameNo, mProcClock, mProcDt, mSysDt, mCompressionDt, mNote, mPairs);
}

VideoFrameMetadata* VideoFrameMetadata::FromString(QString line)
{
    // The line end that SetFile leaves on the line becomes a space here and is then trimmed or
    // skipped.
    line.replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '))
        .replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Empty parts are kept so that pairs stay the third section behind an empty note. A line
    // without annotation has one section, and value() gives empty text for the others.
    const QStringList sections = line.split(Sep, Qt::KeepEmptyParts);
    QString error;
    auto report = [&error] {
        if (!error.isEmpty())
            VexaLogger::LogWarning(QStringLiteral("Frame Metadata Parsing Error: %1").arg(error),
                                   QLatin1String(kFromStringLocation));
    };
    if (sections.size() >= 4) {
        error = QStringLiteral("Incorrect line format - Too many sections");
        report();
        return nullptr;
    }
    const QString note = sections.value(1).trimmed();
    const QString pairsText = sections.value(2).trimmed();
    const QStringList stats = sections.value(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Fields are told apart by spaces, not by column position, so widths may vary. A blank line
    // has 0 fields and is refused.
    if (stats.size() != kStatFields) {
        error = QStringLiteral("Incorrect line format - Frame statistics expected[%1] found[%2]")
                    .arg(kStatFields)
                    .arg(stats.size());
        report();
        return nullptr;
    }
    // A piece that is not a number of its kind reads as 0.
    const int frameNo = stats[0].toInt();
    const unsigned int clock = stats[1].toUInt();
    const float procDt = stats[2].toFloat();
    const float sysDt = stats[3].toFloat();
    const float compressionDt = stats[4].toFloat();

    QMap<QString, QString> pairs;
    if (!pairsText.isEmpty()) {
        const QStringList pieces = pairsText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& piece : pieces) {
            // "key1=" has two parts and is kept with an empty value; "a=b=c" has three and is left
            // out, but the frame is still returned. Of several bad pieces only the last is
            // reported, and of equal keys the later one wins.
            const QStringList kv = piece.split(QLatin1Char('='), Qt::KeepEmptyParts);
            if (kv.size() == 2)
                pairs.insert(kv[0].trimmed(), kv[1].trimmed());
            else
                error = QStringLiteral("Bad format for key-value pair [%1]").arg(piece);
        }
    }
    auto* frame = new VideoFrameMetadata(frameNo, clock, procDt, sysDt, compressionDt, note, pairs);
    report();
    return frame;
}

QString VideoFrameMetadata::CleanNote(const QString& note)
{
    return OneSection(note).trimmed();
}

QString VideoFrameMetadata::CleanPairText(const QString& text)
{
    // Trimming comes first, so outer spaces vanish instead of turning into "_": " a b=c " becomes
    // "a_b_c".
    QString s = OneSection(text).trimmed();
    s.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('='), QLatin1Char('_'));
    return s;
}

QString VideoFrameMetadata::DurationText(quint32 ms)
{
    // The remainder keeps the value within a QTime's day and within int: 90061000 ms (25 h 1 min 1
    // s) leaves 3661000 and gives "01:01:01".
    return QTime(0, 0).addMSecs(int(ms % 86400000u)).toString(QStringLiteral("hh:mm:ss"));
}

QString VideoFrameMetadata::ClockLine(bool estimated, int frameNo)
{
    return estimated ? QStringLiteral("# Estimated Clock: [from frame %1] no processor time was heard around their "
                                      "capture: the clocks of these frames carry their camera times on the processor "
                                      "clock's last known course")
                           .arg(frameNo)
                     : QStringLiteral("#  Measured Clock: [from frame %1] the processor clock is heard again").arg(frameNo);
}

bool VideoFrameMetadata::HasNotes() const
{
    if (!mNote.isEmpty())
        return true;
    // A key with an empty value does not count, so a frame whose note and scores were all emptied
    // is no longer annotated, although its keys remain.
    for (const QString& v : mPairs)
        if (!v.isEmpty())
            return true;
    return false;
}

QString VideoFrameMetadata::Val(const QString& key) const
{
    return mPairs.value(key);
}

void VideoFrameMetadata::SetVal(const QString& key, const QString& value)
{
    const QString k = CleanPairText(key);
    const QString v = CleanPairText(value);
    const QString prev = Val(k);
    // A missing key reads as empty, so setting it to empty text adds no pair and emits nothing.
    if (v == prev)
        return;
    mPairs.insert(k, v);
    // Emitted once the value is stored, because a receiver may call HasNotes at once.
    emit ValChanged(k, prev, v);
}

void VideoFrameMetadata::SetNote(const QString& note)
{
    const QString prev = mNote;
    mNote = CleanNote(note);
    // Unlike SetVal, this emits even when the text is unchanged, so receivers must cope with a
    // repeat.
    emit NoteChanged(prev, mNote);
}
