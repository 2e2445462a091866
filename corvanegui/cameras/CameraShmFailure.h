// The one way the camera segments fail to open: "<what> ErrCode[<code>]
// ErrMsg[<text>]" logged at ERROR under the throwing function's signature,
// then thrown as a CorvaneException with that location. The exception keeps
// the shared-memory error code, so that a caller can tell a key that is
// taken (QSharedMemory::AlreadyExists) from other failures.
#pragma once

#include "CorvaneException.h"

#include <QString>

class CameraShmException : public CorvaneException
{
public:
    CameraShmException(const QString& message, const QString& location, int errorCode)
        : CorvaneException(message, location), mErrorCode(errorCode)
    {
    }
    int ErrorCode() const { return mErrorCode; }

private:
    int mErrorCode;
};

[[noreturn]] void ThrowCameraShmFailure(const QString& what, int errorCode, const QString& errorText,
                                        const QString& location);
