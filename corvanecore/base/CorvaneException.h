// The exception that the suite's constructors and operations throw when an
// argument or a resource is unusable: one or more message texts and the full
// signature of the function that threw. Programs show What("\n\n") to the user.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>

class CorvaneException : public std::exception
{
public:
    CorvaneException(QString message, QString location);
    CorvaneException(QStringList messages, QString location);
    ~CorvaneException() override;

    // Puts the default text in when no message was given.
    void Init();

    // m1 s m2 s ... s mk s location, as 8-bit text that stays valid until the
    // next call of What on this exception or its destruction.
    virtual const char* What(QString separator) const;

    QStringList Messages() const { return mMessages; }
    QString Location() const { return mLocation; }

private:
    QStringList mMessages;
    QString mLocation;
    mutable QByteArray mWhat;
};
