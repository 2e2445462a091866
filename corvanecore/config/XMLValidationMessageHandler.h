// Keeps the latest message of an XML schema validator; the process library
// installs one on the validator of each application description file.
#pragma once

#include <QAbstractMessageHandler>
#include <QString>

class XMLValidationMessageHandler : public QAbstractMessageHandler
{
public:
    XMLValidationMessageHandler();

    QString Message() const { return mMessage; }

protected:
    void handleMessage(QtMsgType type, const QString& description, const QUrl& identifier,
                       const QSourceLocation& sourceLocation) override;

private:
    QString mMessage;
};
