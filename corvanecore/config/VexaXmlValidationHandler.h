// Collects the messages of the XML schema validator while a configuration
// file is validated, into a list the caller owns (or nowhere when the list
// pointer is null).
#pragma once

#include <QAbstractMessageHandler>
#include <QStringList>

class VexaXmlValidationHandler : public QAbstractMessageHandler
{
public:
    explicit VexaXmlValidationHandler(QStringList* messages);

protected:
    void handleMessage(QtMsgType type, const QString& description, const QUrl& identifier,
                       const QSourceLocation& sourceLocation) override;

private:
    QStringList* mMessages;
};
