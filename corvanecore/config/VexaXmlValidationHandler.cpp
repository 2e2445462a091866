/*
 * Appends the text of each validator message to the caller's list, which must outlive the handler;
 * type and position are dropped.
 */
#include "VexaXmlValidationHandler.h"

VexaXmlValidationHandler::VexaXmlValidationHandler(QStringList* messages)
    : QAbstractMessageHandler(nullptr), mMessages(messages)
{
}

void VexaXmlValidationHandler::handleMessage(QtMsgType, const QString& description, const QUrl&,
                                             const QSourceLocation&)
{
    if (mMessages)
        mMessages->append(description);
}
