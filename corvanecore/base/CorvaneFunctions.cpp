/*
 * Stateless helpers in four groups: GUI and meta-type set-up, text formats for sizes, durations
 * and versions, conversions between stored bytes and QString, and the writing of a whole file. The
 * byte conversions bound their input by a given size or limit before they build a result.
 * SaveWholeFile reports failure by its return value, with the reason as an optional extra.
 */
#include "CorvaneFunctions.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QList>
#include <QMetaType>
#include <QRect>
#include <QSaveFile>
#include <QScreen>
#include <QTextCodec>
#include <QWidget>

#include "StimItem.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalMetadata.h"

// Queued connections look argument types up by name, so this name and the text registered below
// must stay the same.
typedef QList<StimItem> StimItemList;

void EnsureVisible(QPoint pos, QPoint fallback, QWidget* widget)
{
    if (!widget)
        return;
    // A corner of 100x100 pixels on some screen is enough for the user to
    // grab the window; saved positions of a detached monitor are not.
    const QRect corner(pos, QSize(100, 100));
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen && screen->availableGeometry().intersects(corner)) {
            widget->move(pos);
            return;
        }
    }
    // The fallback is used as given, without a test against the screens.
    widget->move(fallback);
}

void RegisterCorvaneMetatypes()
{
    RegisterVexaMetatypes();
    RegisterSignalMetatypes();
    // The lookup by name yields UnknownType until the list type is registered, so a repeated call
    // skips the registration.
    const int id = QMetaType::type("StimItemList");
    if (id == QMetaType::UnknownType || !QMetaType::isRegistered(id))
        qRegisterMetaType<StimItemList>("StimItemList");
}

// 1500 gives "1.50 (KB)", while exactly 1000 fails the strict comparison and stays "1000.00 (B)".
QString ByteCountToString(float bytes)
{
    // Single precision on purpose: the thresholds and quotients are those of
    // the float the caller hands in.
    float value = bytes;
    QString pattern = QStringLiteral("%1 (B)");
    if (bytes > 1e9f) {
        value = bytes / 1e9f;
        pattern = QStringLiteral("%1 (GB)");
    } else if (bytes > 1e6f) {
        value = bytes / 1e6f;
        pattern = QStringLiteral("%1 (MB)");
    } else if (bytes > 1000.0f) {
        value = bytes / 1000.0f;
        pattern = QStringLiteral("%1 (KB)");
    }
    return pattern.arg(double(value), 0, 'f', 2);
}

// Each unit is taken from the remainder of the larger one: 93784 is one day and 7384 s, those are
// two hours and 184 s, and the result is "01:02:03:04". Two digits are a minimum, so 100 days or
// more widen the first part.
QString SecondsToString(unsigned int seconds)
{
    const unsigned int days = seconds / 86400;
    const unsigned int hours = (seconds % 86400) / 3600;
    const unsigned int minutes = (seconds % 86400 % 3600) / 60;
    const unsigned int secs = seconds % 60;
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3:%4")
        .arg(days, 2, 10, zero)
        .arg(hours, 2, 10, zero)
        .arg(minutes, 2, 10, zero)
        .arg(secs, 2, 10, zero);
}

void gdt(QString text, qint64 start)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = now - (start == 0 ? gStartUTC : start);
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_INFO,
                    QStringLiteral("%1 @[%2 msec(appTime)]").arg(text).arg(elapsed),
                    QStringLiteral("void gdt(QString, qint64)"), false);
}

QString GenString(VexaString* value)
{
    if (!value)
        return QString();
    // The length field comes from a packet; never read past the record.
    const int length = qMin<int>(value->length, int(sizeof(value->value)));
    return QString::fromLatin1(value->value, length);
}

QByteArray Utf8Prefix(const QString& text, int limit)
{
    QByteArray utf8 = text.toUtf8();
    const int nul = utf8.indexOf('\0');
    if (nul >= 0)
        utf8.truncate(nul);
    // A negative limit counts as 0 and gives an empty result.
    limit = qMax(0, limit);
    if (utf8.size() > limit) {
        // Back from the limit to the first byte that starts a character.
        int cut = limit;
        while (cut > 0 && (quint8(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
        utf8.truncate(cut);
    }
    return utf8;
}

QString Utf8OrLatin1(const char* bytes, int size)
{
    if (!bytes || size <= 0)
        return QString();
    // The state makes the decoder count bad bytes and an unfinished character at the end; either
    // one sends the whole text to Latin-1, so the two encodings are never mixed in one result. MIB
    // 106 is UTF-8.
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForMib(106)->toUnicode(bytes, size, &state);
    return state.invalidChars == 0 && state.remainingChars == 0 ? text : QString::fromLatin1(bytes, size);
}

QString CorvaneVersion()
{
    return QStringLiteral("%1.%2.%3.%4").arg(1).arg(14).arg(10).arg(53);
}

QString CorvaneVersionFull()
{
    return QStringLiteral("Corvane_%1").arg(CorvaneVersion());
}

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error, QIODevice::OpenMode extraMode)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | extraMode)) {
        if (file.write(bytes) == bytes.size() && file.flush()) {
            if (file.commit())
                return true;
        } else {
            file.cancelWriting();
        }
    }
    // A failed open, write, flush or commit ends here; the text must be read before file goes out
    // of scope.
    if (error)
        *error = file.errorString();
    return false;
}
