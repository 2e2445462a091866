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
    const QString ready = mChild.WaitLine(QStringLiteral("ready "), 20000);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("prefix=(\\S+)")).match(ready);
    mPrefix = m.captured(1);
    return m.hasMatch() && ready.endsWith(QStringLiteral("running=1"));
}

QMap<QString, QString> ServerHostProcess::Status()
{
    mChild.Mark();
    mChild.Write("status");
    QMap<QString, QString> map;
    const QStringList parts = mChild.WaitLine(QStringLiteral("status "), 10000).split(QLatin1Char(' '));
    for (const QString& kv : parts) {
        const int eq = kv.indexOf(QLatin1Char('='));
        if (eq > 0)
            map.insert(kv.left(eq), kv.mid(eq + 1));
    }
    return map;
}

} // namespace TestUtil
