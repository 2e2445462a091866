// The one way the camera segments fail to open: "<what> ErrCode[<code>]
// ErrMsg[<text>]" logged at ERROR under the throwing function's signature,
// then thrown as a CorvaneException with that location.
#pragma once

#include <QString>

[[noreturn]] void ThrowCameraShmFailure(const QString& what, int errorCode, const QString& errorText,
                                        const QString& location);
