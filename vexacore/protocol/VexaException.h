// The exception that constructors of the protocol and cache library throw
// when they cannot work: a list of messages and the place (the signature of
// the function that raised it).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>

class VexaException : public std::exception
{
public:
    VexaException(QString message, QString place);
    VexaException(QStringList messages, QString place);
    ~VexaException() override;

    // The messages joined by the separator, as 8-bit text that stays valid
    // while the exception lives (each call keeps its own copy).
    virtual const char* What(QString separator) const;

    QStringList Messages() const { return mMessages; }
    QString Place() const { return mPlace; }

private:
    QString mPlace;
    QStringList mMessages;
    mutable std::deque<QByteArray> mTexts;
};
