/*
 * Stores each validator message over the one before, so Message() stays empty until the first one
 * arrives.
 */
#include "XMLValidationMessageHandler.h"

XMLValidationMessageHandler::XMLValidationMessageHandler() : QAbstractMessageHandler(nullptr)
{
}

void XMLValidationMessageHandler::handleMessage(QtMsgType, const QString& description, const QUrl&,
                                                const QSourceLocation&)
{
    mMessage = description;
}
