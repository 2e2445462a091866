// The two readers of an electrode map: ".map" files (format "v.2", read as
// Latin-1 like the cache's channel-map reader, so both see the same names)
// and the channel label texts of processor 1. Both are outside input: every
// number is read by QString's checked conversions, arithmetic on read values
// wraps in unsigned form, and texts enter records only through the bounded
// copy of ElectrodeInfo.
#include "ElectrodeMap.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"
#include "VexaLogger.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {

const QString kDefaultArray = QStringLiteral("Array1");
const char kFileLoadWhere[] = "bool ElectrodeMap::LoadMapFile(QString, QStringList &)";
const char kGlobalLoadWhere[] = "bool ElectrodeMap::LoadGlobalMap(QStringList &)";

// The label's digits, in order.
QString Digits(const QString& elecLabel)
{
    QString digits;
    for (const QChar c : elecLabel) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

// The electrode id: the label's digits read as one unsigned decimal number
// (0 and false when there are none or they exceed 32 bits). Read in place:
// every line of a map passes here.
bool ElectrodeId(const QString& elecLabel, quint32& id)
{
    quint64 value = 0;
    bool any = false;
    for (const QChar c : elecLabel) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            continue;
        any = true;
        // Once past 32 bits it stays past them.
        value = qMin<quint64>(value * 10 + quint64(c.unicode() - '0'), quint64(0xFFFFFFFFu) + 1);
    }
    const bool ok = any && value <= 0xFFFFFFFFu;
    id = ok ? quint32(value) : 0;
    if (VexaLogger::Threshold() >= VexaLogger::LOG_DEBUG)
        VexaLog::Log(VexaLogger::LOG_DEBUG,
                     QStringLiteral("generating elecID from label[%1] using str[%2]").arg(elecLabel, Digits(elecLabel)),
                     "");
    return ok;
}

// One problem of a map-file line: its number and the line as read.
QString LineError(const char* what, int lineNo, const QString& line)
{
    return QString::fromLatin1(what).arg(QString::number(lineNo), line);
}

// Field 3 of a three-field line, "x[.y[.z]]"; parts beyond the third are
// ignored. False in posOk when a part that was read is no unsigned number.
ElectrodePosition FilePosition(const QStringRef& field, bool& posOk, bool& extra)
{
    const QVector<QStringRef> parts = field.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    qint32 xyz[3] = {0, 0, 0};
    posOk = true;
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const quint32 v = parts[i].toUInt(&ok, 10);
        // Values beyond the signed range keep their bits, as stored words.
        xyz[i] = ok ? qint32(v) : 0;
        posOk = posOk && ok;
    }
    extra = parts.size() > 3;
    ElectrodePosition pos;
    pos.x = xyz[0];
    pos.y = xyz[1];
    pos.z = xyz[2];
    return pos;
}

// A column or row of a label's grid coordinates, counted from 1, as a
// position counted from 0. A text that is not a number reads 0 and gives -1;
// the subtraction wraps at the end of the range.
qint32 FromOneBased(const QString& text)
{
    return qint32(quint32(text.toInt(nullptr, 10)) - 1u);
}

} // namespace

bool ElectrodeMap::LoadMapFile(QString path, QStringList& errors)
{
    QMap<quint32, ElectrodeInfo> entries;
    bool opened = false;
    QFile file(path);
    if (!QFile::exists(path)) {
        errors << QStringLiteral("file does not exist");
    } else if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errors << QStringLiteral("file could not be opened");
    } else {
        opened = true;
        QTextStream in(&file);
        in.setCodec("ISO-8859-1");
        QString line;
        for (int lineNo = 1; in.readLineInto(&line); ++lineNo) {
            if (line.isEmpty() || line.at(0) == QLatin1Char('#'))
                continue;
            // Views into the line: a map is read twice a load of a file.
            const QVector<QStringRef> fields = line.splitRef(QLatin1Char(';'), Qt::SkipEmptyParts);
            if (fields.size() < 2) {
                errors << LineError("Line[%1]: invalid format [%2]", lineNo, line);
                continue;
            }
            const quint32 pin = VexaHardwareAddress::ToUint32(fields[0]);
            if (pin == 0) {
                errors << LineError("Line[%1]: could not generate hardware address from line [%2]", lineNo, line);
                continue;
            }
            const QVector<QStringRef> names = fields[1].split(QLatin1Char('.'), Qt::KeepEmptyParts);
            const QString arrayLabel = names.size() == 2 ? names[0].toString() : kDefaultArray;
            const QString elecLabel = names.size() == 2 ? names[1].toString() : names[0].toString();

            quint32 id = 0;
            if (!ElectrodeId(elecLabel, id))
                errors << LineError("Line[%1]: could not generate electrodeID from line [%2]", lineNo, line);

            ElectrodePosition pos;
            if (fields.size() == 3) {
                bool posOk = true;
                bool extra = false;
                pos = FilePosition(fields[2], posOk, extra);
                if (!posOk)
                    errors << LineError("Line[%1]: could not generate electrode position from line [%2]", lineNo,
                                        line);
                if (extra)
                    errors << LineError("Line[%1]: ignoring extra position coordinates [%2]", lineNo, line);
            }
            entries.insert(pin, ElectrodeInfo(id, elecLabel, arrayLabel, pos.x, pos.y, pos.z));
        }
        file.close();
    }

    if (!errors.isEmpty() && VexaLogger::Threshold() >= VexaLogger::LOG_WARNING)
        VexaLog::Log(VexaLogger::LOG_WARNING,
                     QStringLiteral("Error parsing Map file\n%1\nErrors:\n").arg(path) + errors.join(QLatin1Char('\n')),
                     kFileLoadWhere);
    if (!opened)
        return false;
    mEntries = entries;
    return true;
}

bool ElectrodeMap::LoadGlobalMap(QStringList& errors)
{
    constexpr quint8 kProcessor = 1;
    if (!mCache->ProcHasMappedChannels(kProcessor))
        return false;

    const QHash<quint32, QString> labels = mCache->ProcChannelMap(kProcessor);
    if (labels.isEmpty())
        return false;
    QList<quint32> pins = labels.keys();
    std::sort(pins.begin(), pins.end());
    QMap<quint32, ElectrodeInfo> entries;
    for (quint32 pin : qAsConst(pins)) {
        const QString text = labels.value(pin);

        // "[array.]electrode" before the first bracket; a second "." and what
        // follows it is dropped.
        const QString name = text.section(QLatin1Char('['), 0, 0).trimmed();
        QString arrayLabel = kDefaultArray;
        QString elecLabel = name;
        if (name.contains(QLatin1Char('.'))) {
            arrayLabel = name.section(QLatin1Char('.'), 0, 0);
            elecLabel = name.section(QLatin1Char('.'), 1, 1);
        }

        quint32 id = 0;
        if (!ElectrodeId(elecLabel, id))
            errors << QStringLiteral("Could not generate electrodeID from elecLabel[%1] ID String[%2]")
                          .arg(elecLabel, Digits(elecLabel));

        // Grid coordinates "column.row" in the first bracket group.
        qint32 x = 0;
        qint32 y = 0;
        const QStringList groups = text.split(QLatin1Char('['), Qt::KeepEmptyParts);
        if (groups.size() >= 2 && groups[1].trimmed() != QLatin1String("]")) {
            const QString grid = QString(groups[1]).remove(QLatin1Char(']')).trimmed();
            if (!grid.contains(QLatin1Char('.'))) {
                const QString warning = QStringLiteral("Channel[%1] has empty or invalid grid coordinates")
                                            .arg(mCache->ChannelPhysLabel(pin));
                VexaLog::Log(VexaLogger::LOG_WARNING, warning, kGlobalLoadWhere);
                errors << warning;
            } else {
                x = FromOneBased(grid.section(QLatin1Char('.'), 0, 0));
                y = FromOneBased(grid.section(QLatin1Char('.'), 1, 1));
            }
        }
        entries.insert(pin, ElectrodeInfo(id, elecLabel, arrayLabel, x, y, 0));
    }

    if (!errors.isEmpty() && VexaLogger::Threshold() >= VexaLogger::LOG_WARNING)
        VexaLog::Log(VexaLogger::LOG_WARNING,
                     QStringLiteral("Error parsing Global Map\n%1").arg(errors.join(QLatin1Char('\n'))),
                     kGlobalLoadWhere);
    if (entries.isEmpty())
        return false;
    mEntries = entries;
    return true;
}
