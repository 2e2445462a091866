#include "SimulatorProcess.h"

#include <QElapsedTimer>
#include <QJsonDocument>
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
    mControl.connectToHost(QStringLiteral("127.0.0.1"), quint16(m.captured(1).toUInt()));
    return mControl.waitForConnected(5000);
}

QJsonObject SimulatorProcess::Run(const QString& command)
{
    mControl.write(command.toUtf8() + '\n');
    mControl.waitForBytesWritten(2000);
    // A long log takes seconds to write and read under sanitizers on a busy
    // machine; a reply given up on would be taken for the next command's.
    QElapsedTimer t;
    t.start();
    while (!mControl.canReadLine() && t.elapsed() < 60000)
        mControl.waitForReadyRead(100);
    return QJsonDocument::fromJson(mControl.readLine()).object();
}

} // namespace TestUtil
