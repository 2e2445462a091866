// Names every thread of the process, so that crash reports can say which
// threads existed and which one crashed. Entirely static.
#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QStringList>

class QThread;

class VexaThreadRegistry : public QObject
{
    Q_OBJECT
public:
    explicit VexaThreadRegistry(QObject* parent = nullptr);

    static void RegisterThread(QThread* thread, QString description);
    static void RemoveThread(QThread* thread);
    static QStringList ThreadDescriptions();
    static QString ThreadDescription(QThread* thread);

private:
    static QString Text(QThread* thread, const QString& description);

    static QHash<QThread*, QString> mReg;
    static QMutex mRegMUTEX;
};
