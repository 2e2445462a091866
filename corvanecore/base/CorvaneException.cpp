/*
 * Reduces both ways of construction to one form, a message list that Init keeps from being empty,
 * which What joins with the location into a buffer owned by the exception.
 */
#include "CorvaneException.h"

CorvaneException::CorvaneException(QString message, QString location)
    : mMessages(QStringList{message}), mLocation(location)
{
    Init();
}

CorvaneException::CorvaneException(QStringList messages, QString location)
    : mMessages(messages), mLocation(location)
{
    Init();
}

CorvaneException::~CorvaneException() = default;

void CorvaneException::Init()
{
    if (mMessages.isEmpty())
        mMessages.append(QStringLiteral("Corvane Exception"));
}

const char* CorvaneException::What(QString separator) const
{
    // Appends to a copy of the list, so that repeated calls do not add the location to mMessages.
    mWhat = (QStringList(mMessages) << mLocation).join(separator).toLocal8Bit();
    return mWhat.constData();
}
