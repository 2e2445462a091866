/*
 * Runs opxsim as a child process and talks to it over one control connection, whose port is read
 * from the child's ready line. Start has to succeed first, since the log and packet helpers all go
 * through Run, each building a command line and picking fields out of the JSON answer.
 */
#include "SimulatorProcess.h"

#include <QRegularExpression>

namespace TestUtil {

bool SimulatorProcess::Start(const QStringList& args)
{
    if (!mChild.Start(QStringLiteral("opxsim"), args + QStringList{"--control-port", "0"}))
        return false;
    // Generous: a sanitizer build on a loaded machine starts slowly; a
    // child that ends stops the wait at once.
    const QString ready = mChild.WaitLine(QStringLiteral("opxsim ready"), 60000);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("control port (\\d+)")).match(ready);
    if (!m.hasMatch())
        return false;
    return mControl.Connect(quint16(m.captured(1).toUInt()));
}

QJsonObject SimulatorProcess::Run(const QString& command)
{
    return mControl.Run(command);
}

quint64 SimulatorProcess::NextLogEntry(const QString& log)
{
    // Zero entries are requested, so just the count matters: a total of 7 gives 8. An empty answer
    // reads as total 0 and gives 1.
    return quint64(Run(log + QStringLiteral(" 0 0")).value(QStringLiteral("total")).toDouble()) + 1;
}

QJsonArray SimulatorProcess::LogEntries(const QString& log, quint64 from)
{
    return Run(QStringLiteral("%1 %2 100000").arg(log).arg(from)).value(QStringLiteral("entries")).toArray();
}

QByteArray SimulatorProcess::StoredPacket(int module, const QString& property)
{
    const QJsonObject o = Run(QStringLiteral("get %1 %2").arg(module).arg(property));
    return QByteArray::fromHex(o.value(QStringLiteral("hex")).toString().toLatin1());
}

} // namespace TestUtil
