#include "CorvaneConfigureMapping.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "VexaLogger.h"

QString CorvaneConfigureMapping::mBaseDir;
QString CorvaneConfigureMapping::mHeaderText;
bool CorvaneConfigureMapping::mValidHeader = false;

namespace
{
const QString kResourceDir = QStringLiteral(":/corvane_global/");
}

bool CorvaneConfigureMapping::CreateMapFolder()
{
    mValidHeader = ReadTextFileToQString(kResourceDir + QStringLiteral("mapheader.txt"), mHeaderText);
    mBaseDir = QDir::homePath() + QStringLiteral("/Corvane/mapFiles");
    if (!QDir(mBaseDir).exists()) {
        QDir().mkpath(mBaseDir);
        if (!QDir(mBaseDir).exists()) {
            VexaLogger::LogWarning(QStringLiteral("Unable to create map folder [%1]").arg(mBaseDir),
                                   QStringLiteral("static bool CorvaneConfigureMapping::CreateMapFolder()"), false);
            return false;
        }
    }
    return CopyMissingMapFiles();
}

bool CorvaneConfigureMapping::CopyMissingMapFiles()
{
    const QString where = QStringLiteral("static bool CorvaneConfigureMapping::CopyMissingMapFiles()");
    bool ok = true;
    const QStringList names = QDir(kResourceDir).entryList(QStringList{QStringLiteral("*.map")});
    for (const QString& name : names) {
        const QString target = mBaseDir + QLatin1Char('/') + name;
        if (QFile::exists(target))
            continue;
        QString text;
        if (!ReadTextFileToQString(kResourceDir + name, text)) {
            VexaLogger::LogWarning(QStringLiteral("Unable to read map file %1 in resources").arg(name), where, false);
            ok = false;
            continue;
        }
        // Written aside and renamed into place once whole: a copy cut short
        // (a full disk) must not stand as the sample, or the next start
        // would take it for the user's own and never copy it again.
        QSaveFile file(target);
        const QByteArray bytes = text.toLatin1();
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            VexaLogger::LogWarning(QStringLiteral("Unable to create map file %1").arg(target), where, false);
            ok = false;
            continue;
        }
        // The flush is checked on its own: commit() takes a failed flush on
        // close for success.
        if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
            VexaLogger::LogWarning(
                QStringLiteral("Unable to write map file %1. Reason[%2]").arg(target, file.errorString()), where, false);
            ok = false;
        }
    }
    return ok;
}

bool CorvaneConfigureMapping::ReadTextFileToQString(QString path, QString& text)
{
    text.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    text = QString::fromLatin1(file.readAll());
    file.close();
    return true;
}
