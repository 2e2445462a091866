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

} // namespace TestUtil
