#include "ServerHostProcess.h"

#include <QRegularExpression>

namespace TestUtil {

ServerHostProcess::~ServerHostProcess()
{
    if (mChild.Process().state() == QProcess::Running) {
        mChild.Write("quit");
        mChild.Process().waitForFinished(10000);
    }
}

bool ServerHostProcess::Start(const QStringList& args)
{
    if (!mChild.Start(QStringLiteral("vexa_serverhost"), args))
        return false;
    // Generous: a sanitizer build on a loaded machine starts slowly; a
    // child that ends stops the wait at once.
    const QString ready = mChild.WaitLine(QStringLiteral("ready "), 60000);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("prefix=(\\S+)")).match(ready);
    mPrefix = m.captured(1);
    return m.hasMatch() && ready.endsWith(QStringLiteral("running=1"));
}

QMap<QString, QString> ServerHostProcess::Status()
{
    return Ask(QStringLiteral("status"));
}

QMap<quint32, quint64> ServerHostProcess::StreamDrops()
{
    QMap<quint32, quint64> out;
    const QMap<QString, QString> map = Ask(QStringLiteral("drops"));
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        out.insert(it.key().toUInt(nullptr, 16), it.value().toULongLong());
    return out;
}

QMap<QString, QString> ServerHostProcess::Ask(const QString& command)
{
    mChild.Mark();
    mChild.Write(command.toLatin1());
    QMap<QString, QString> map;
    // The answer line starts with the command; "drops" alone has no pairs.
    const QString line = mChild.WaitLine(command, 10000);
    for (const QString& kv : line.split(QLatin1Char(' '))) {
        const int eq = kv.indexOf(QLatin1Char('='));
        if (eq > 0)
            map.insert(kv.left(eq), kv.mid(eq + 1));
    }
    return map;
}

} // namespace TestUtil
