/*
 * Resolves a tone's plain file name to a playable location, trying the Resources folder beside the
 * program first and the bundle second. Url() builds on Path(), so both give the same choice, and
 * an unusable or unknown name comes back as an empty text or empty URL.
 */
#include "CorvaneTones.h"

#include "CorvaneResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

const char CorvaneTones::StartTone[] = "750Hz_250msec.wav";
const char CorvaneTones::StopTone[] = "500Hz_250msec.wav";
const char CorvaneTones::SilentTone[] = "Silent_250msec.wav";

QString CorvaneTones::InstalledDir()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"));
}

QString CorvaneTones::Path(const QString& name)
{
    // A tone name is a file name; anything that could walk out of the two
    // folders is not a tone.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    const QFileInfo installed(InstalledDir() + QLatin1Char('/') + name);
    if (installed.isFile())
        return installed.absoluteFilePath();
    const QString bundled = QLatin1String(CorvaneResources::GlobalPrefix) + name;
    if (QFileInfo(bundled).isFile())
        return bundled;
    return QString();
}

QUrl CorvaneTones::Url(const QString& name)
{
    const QString path = Path(name);
    if (path.isEmpty())
        return QUrl();
    // A bundle path starts with a colon, so ":/corvane_global/x.wav" becomes
    // "qrc:/corvane_global/x.wav"; an installed path becomes a file URL.
    if (path.startsWith(QLatin1Char(':')))
        return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}
