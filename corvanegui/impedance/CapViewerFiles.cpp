// CapViewer: layouts from electrode position files.
//
// Both formats are text, one item per line, parts separated by runs of
// white space (a line that begins with white space has an empty first
// part); y points up in the file and is reversed on reading.
//   .sfp  label x y z                       an electrode
//         HEAD x y z semiX semiY [options]   a head
//   .lay  N x y width height label           an electrode (N > 0, its id)
//         N x y semiX semiY HEAD [options]   a head
// Lines that fit neither are skipped; numbers that do not convert read as
// 0. Files are outside input: nothing in them can do more than that.
#include "CapViewer.h"

#include "CorvanePrompt.h"

#include <QFile>
#include <QTextStream>

#include <cmath>

namespace {

const QString kHead = QStringLiteral("HEAD");

// Size of every .sfp electrode, in file units.
constexpr float kSfpRadius = 0.375f;
constexpr float kSfpSize = 0.75f;

// The white space that separates parts: the six ASCII characters (a
// non-breaking space is part of a label).
bool IsWhite(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

// The line's parts between runs of white space, empty first and last parts
// kept. Scanned by hand: a regular expression split costs a match object
// for every part, which made it most of a load's time.
QStringList SplitParts(const QString& line)
{
    QStringList parts;
    const int n = line.size();
    int start = 0;
    int i = 0;
    while (i < n) {
        if (!IsWhite(line[i])) {
            ++i;
            continue;
        }
        parts << line.mid(start, i - start);
        while (i < n && IsWhite(line[i]))
            ++i;
        start = i;
    }
    parts << line.mid(start);
    return parts;
}

} // namespace

bool CapViewer::LoadSfpFile(QString path)
{
    return LoadPositionFile(path, PositionFormat::Sfp);
}

bool CapViewer::LoadLayFile(QString path)
{
    return LoadPositionFile(path, PositionFormat::Lay);
}

bool CapViewer::LoadPositionFile(const QString& path, PositionFormat format)
{
    mData.electrodes.clear();
    mData.heads.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        CorvanePrompt::Current()->Information(nullptr, QStringLiteral("error"), file.errorString());
        return false;
    }
    Bounds bounds;
    int running = 0;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList parts = SplitParts(line);
        if (format == PositionFormat::Sfp)
            ReadSfpLine(parts, &running, mData, bounds);
        else
            ReadLayLine(parts, mData, bounds);
    }
    file.close();
    Normalize(bounds);
    ClearStatus();
    return true;
}

void CapViewer::ReadSfpLine(const QStringList& parts, int* running, CapViewerData& data, Bounds& bounds)
{
    if (parts.size() < 4)
        return;
    const float x = parts[1].toFloat();
    const float y = parts[2].toFloat();
    if (parts[0] == kHead && parts.size() >= 6) {
        CapHeadData head;
        head.x = x;
        head.y = -y;
        head.width = parts[4].toFloat();
        head.height = parts[5].toFloat();
        if (parts.size() >= 7)
            head.options = parts[6];
        data.heads.append(head);
        bounds.TakeHead(head);
        return;
    }
    const CapElectrodeInfo e(++*running, x, -y, kSfpRadius, kSfpSize, kSfpSize, DEFAULT_LIMITS[0], DEFAULT_LIMITS[1],
                             DEFAULT_LIMITS[2], DEFAULT_LIMITS[3]);
    data.electrodes.insert(parts[0], e);
    bounds.TakeElectrode(e);
}

void CapViewer::ReadLayLine(const QStringList& parts, CapViewerData& data, Bounds& bounds)
{
    if (parts.size() < 6)
        return;
    bool ok = false;
    const int number = parts[0].toInt(&ok, 10);
    if (!ok || number <= 0)
        return;
    const float x = parts[1].toFloat();
    const float y = parts[2].toFloat();
    const float w = parts[3].toFloat();
    const float h = parts[4].toFloat();
    if (parts[5] == kHead) {
        CapHeadData head;
        head.x = x;
        head.y = -y;
        head.width = w;
        head.height = h;
        if (parts.size() >= 7)
            head.options = parts[6];
        data.heads.append(head);
        bounds.TakeHead(head);
        return;
    }
    const CapElectrodeInfo e(number, x, -y, std::fmax(w, h) / 2.0f, w, h, DEFAULT_LIMITS[0], DEFAULT_LIMITS[1],
                             DEFAULT_LIMITS[2], DEFAULT_LIMITS[3]);
    data.electrodes.insert(parts[5], e);
    bounds.TakeElectrode(e);
}
