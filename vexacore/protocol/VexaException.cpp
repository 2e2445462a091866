/*
 * Keeps the messages and the place of an error, putting one default text in for an empty message
 * or empty list; a list that has entries is kept as given, even when they are blank.
 */
#include "VexaException.h"

static const char* const kDefaultMessage = "Vexa Exception";

VexaException::VexaException(QString message, QString place)
    : mPlace(place)
    , mMessages(message.isEmpty() ? QStringList(kDefaultMessage) : QStringList(message))
{
}

VexaException::VexaException(QStringList messages, QString place)
    : mPlace(place)
    , mMessages(messages.isEmpty() ? QStringList(kDefaultMessage) : messages)
{
}

VexaException::~VexaException() = default;

const char* VexaException::What(QString separator) const
{
    // A deque never moves its elements, so earlier texts stay valid.
    mTexts.push_back(mMessages.join(separator).toLocal8Bit());
    return mTexts.back().constData();
}
