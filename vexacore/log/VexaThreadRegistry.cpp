#include "VexaThreadRegistry.h"

#include "VexaGlobals.h"

#include <QMutexLocker>

QHash<QThread*, QString> VexaThreadRegistry::mReg;
QMutex VexaThreadRegistry::mRegMUTEX;

VexaThreadRegistry::VexaThreadRegistry(QObject* parent) : QObject(parent) {}

QString VexaThreadRegistry::Text(QThread* thread, const QString& description)
{
    return QStringLiteral("Thread[%1] %2").arg(ThreadToStr(thread), description);
}

void VexaThreadRegistry::RegisterThread(QThread* thread, QString description)
{
    QMutexLocker lock(&mRegMUTEX);
    mReg.insert(thread, description);
}

void VexaThreadRegistry::RemoveThread(QThread* thread)
{
    QMutexLocker lock(&mRegMUTEX);
    mReg.remove(thread);
}

QStringList VexaThreadRegistry::ThreadDescriptions()
{
    QMutexLocker lock(&mRegMUTEX);
    QStringList list;
    for (auto it = mReg.cbegin(); it != mReg.cend(); ++it)
        list << Text(it.key(), it.value());
    return list;
}

QString VexaThreadRegistry::ThreadDescription(QThread* thread)
{
    QMutexLocker lock(&mRegMUTEX);
    const auto it = mReg.constFind(thread);
    return it == mReg.cend() ? QString() : Text(thread, it.value());
}
