// xmllint, an XML toolchain independent of ours, validating a file against
// the instrument configuration schema of the source tree. Header only, on
// Qt5::Core and the test utilities.
#pragma once

#include <QProcess>
#include <QString>

#include "TestUtil.h"

namespace TestUtil {

// xmllint's exit code (0: valid) with its output; -1 when it did not run.
inline int XmllintConfig(const QString& path, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("xmllint"), {QStringLiteral("--noout"), QStringLiteral("--schema"),
                                        SourcePath(QStringLiteral("corvanecore/config/VexaInstrument.xsd")), path});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
}

} // namespace TestUtil
