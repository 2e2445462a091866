// corvane_resgen: makes the suite's resource bundle at build time. It draws
// every image of the image table, encodes the two animations, synthesises
// the alert tones and writes the .qrc that lists them together with the
// authored text files (maps, map header, schemas), so that the repository
// holds only sources. Images go under ":/corvane_global", except a program's
// icon, listed as apps/<Name>/<Name>.png, which goes under ":/apps" as
// ":/apps/<Name>/<Name>.png" (so do its other pictures, <Name><Word>.png).
//
//   corvane_resgen <images.txt> <out dir> <qrc file>
//                  [--global <file>...] [--neuroshare <file>...]
#include "GifWriter.h"
#include "IconPainter.h"
#include "WavWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSet>
#include <QTextStream>

#include <cstdio>

namespace {

int Fail(const QString& msg)
{
    std::fprintf(stderr, "corvane_resgen: %s\n", qPrintable(msg));
    return 1;
}

constexpr char kAppsFolder[] = "apps/";

// A program's picture: apps/<Name>/<Name>.png, its icon, or another picture
// of the program named after it (apps/<Name>/<Name>Splash.png); nothing else
// under apps/.
bool IsAppIconName(const QString& name)
{
    const QStringList parts = name.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[1].isEmpty() || !parts[2].startsWith(parts[1])
        || !parts[2].endsWith(QLatin1String(".png")))
        return false;
    const QString suffix = parts[2].mid(parts[1].size()).chopped(4);
    for (const QChar c : suffix)
        if (!c.isLetterOrNumber())
            return false;
    return true;
}

QString QrcEntry(const QString& alias, const QString& path)
{
    return QStringLiteral("    <file alias=\"%1\">%2</file>\n")
        .arg(alias.toHtmlEscaped(), QFileInfo(path).absoluteFilePath().toHtmlEscaped());
}

// A build step should print only what went wrong: the offscreen platform's
// notes about its environment are not.
void QuietNotes(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "corvane_resgen: %s\n", qPrintable(msg));
}

} // namespace

int main(int argc, char** argv)
{
    // Fonts need a GUI application; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietNotes);
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return Fail(QStringLiteral("usage: corvane_resgen <images.txt> <out dir> <qrc file> "
                                   "[--global <file>...] [--neuroshare <file>...]"));
    const QString tablePath = args[1];
    const QDir out(args[2]);
    const QString qrcPath = args[3];
    if (!QDir().mkpath(out.path()))
        return Fail(QStringLiteral("cannot create [%1]").arg(out.path()));

    QStringList globalFiles;
    QStringList neuroshareFiles;
    QStringList* into = nullptr;
    for (int i = 4; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--global"))
            into = &globalFiles;
        else if (args[i] == QLatin1String("--neuroshare"))
            into = &neuroshareFiles;
        else if (into)
            *into << args[i];
        else
            return Fail(QStringLiteral("unexpected argument [%1]").arg(args[i]));
    }

    QFile table(tablePath);
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return Fail(QStringLiteral("cannot read [%1]").arg(tablePath));

    QString globalQrc;
    QString appsQrc;
    QSet<QString> names;
    auto addName = [&](const QString& name) {
        if (names.contains(name))
            return false;
        names.insert(name);
        return true;
    };

    QTextStream in(&table);
    int lineNo = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        ++lineNo;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        IconEntry entry;
        QString error;
        if (!IconPainter::Parse(line, &entry, &error))
            return Fail(QStringLiteral("%1:%2: %3").arg(tablePath).arg(lineNo).arg(error));
        if (!addName(entry.name))
            return Fail(QStringLiteral("%1:%2: [%3] listed twice").arg(tablePath).arg(lineNo).arg(entry.name));
        const bool appIcon = entry.name.startsWith(QLatin1String(kAppsFolder));
        if (appIcon && !IsAppIconName(entry.name))
            return Fail(QStringLiteral("%1:%2: [%3] is no program icon: apps/<Name>/<Name>.png")
                            .arg(tablePath)
                            .arg(lineNo)
                            .arg(entry.name));
        const QString path = out.filePath(entry.name);
        if (appIcon && !QDir().mkpath(QFileInfo(path).path()))
            return Fail(QStringLiteral("cannot create [%1]").arg(QFileInfo(path).path()));
        if (entry.name.endsWith(QLatin1String(".gif"))) {
            // Index 0 is the transparent colour; the rest are the shades a
            // red indicator needs.
            QVector<QRgb> palette = {qRgb(255, 0, 255)};
            for (int k = 0; k < 15; ++k) {
                const QColor c = entry.color.lighter(70 + k * 10);
                palette << c.rgb();
            }
            if (!GifWriter::Write(path, IconPainter::Frames(entry), palette, 12, &error))
                return Fail(error);
        } else {
            QImage image;
            if (!IconPainter::Draw(entry, &image, &error))
                return Fail(QStringLiteral("%1:%2: %3").arg(tablePath).arg(lineNo).arg(error));
            if (!image.save(path, "PNG"))
                return Fail(QStringLiteral("cannot write [%1]").arg(path));
        }
        if (appIcon)
            appsQrc += QrcEntry(entry.name.mid(int(sizeof(kAppsFolder)) - 1), path);
        else
            globalQrc += QrcEntry(entry.name, path);
    }

    // Alert tones of the recording panel and the message dialogs.
    const struct { const char* name; double hz; } tones[] = {
        {"750Hz_250msec.wav", 750.0}, {"500Hz_250msec.wav", 500.0}, {"Silent_250msec.wav", 0.0}};
    for (const auto& tone : tones) {
        const QString name = QString::fromLatin1(tone.name);
        QString error;
        if (!addName(name))
            return Fail(QStringLiteral("[%1] listed twice").arg(name));
        if (!WavWriter::Write(out.filePath(name), tone.hz, 250, &error))
            return Fail(error);
        globalQrc += QrcEntry(name, out.filePath(name));
    }

    for (const QString& file : globalFiles) {
        const QFileInfo info(file);
        if (!info.isFile())
            return Fail(QStringLiteral("missing [%1]").arg(file));
        if (!addName(info.fileName()))
            return Fail(QStringLiteral("[%1] listed twice").arg(info.fileName()));
        globalQrc += QrcEntry(info.fileName(), info.absoluteFilePath());
    }
    QString neuroshareQrc;
    for (const QString& file : neuroshareFiles) {
        const QFileInfo info(file);
        if (!info.isFile())
            return Fail(QStringLiteral("missing [%1]").arg(file));
        neuroshareQrc += QrcEntry(QStringLiteral("neuroshare/") + info.fileName(), info.absoluteFilePath());
    }

    QString qrc = QStringLiteral("<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/corvane_global\">\n");
    qrc += globalQrc;
    qrc += QStringLiteral("</qresource>\n<qresource prefix=\"/corvane_neuroshare\">\n");
    qrc += neuroshareQrc;
    qrc += QStringLiteral("</qresource>\n<qresource prefix=\"/apps\">\n");
    qrc += appsQrc;
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    QFile qrcFile(qrcPath);
    if (!qrcFile.open(QIODevice::WriteOnly | QIODevice::Text) || qrcFile.write(qrc.toUtf8()) < 0)
        return Fail(QStringLiteral("cannot write [%1]").arg(qrcPath));
    return 0;
}
