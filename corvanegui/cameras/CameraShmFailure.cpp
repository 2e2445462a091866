#include "CameraShmFailure.h"

#include "VexaLogger.h"

void ThrowCameraShmFailure(const QString& what, int errorCode, const QString& errorText, const QString& location)
{
    // One pass, so that a "%1" in another process's error text stays as it is.
    const QString message =
        QStringLiteral("%1 ErrCode[%2] ErrMsg[%3]").arg(what, QString::number(errorCode), errorText);
    VexaLogger::LogError(message, location);
    throw CameraShmException(message, location, errorCode);
}
