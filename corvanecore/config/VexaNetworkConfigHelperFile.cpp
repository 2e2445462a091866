// The comment lines after the document: the checksum line and the sections
// other parts of the suite append.
#include "VexaNetworkConfigHelper.h"

#include "VexaCache.h"
#include "VexaConfigFileText.h"
#include "VexaLogger.h"

#include <cstring>

namespace {

bool Rewrite(const QString& path, const QByteArray& bytes, const char* where)
{
    QString error;
    if (VexaConfigFileText::Replace(path, bytes, &error))
        return true;
    VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("Could not rewrite config file [%1]: %2").arg(path, error),
                    QString::fromLatin1(where));
    return false;
}

// A section name or content that could not be read back as written, or
// that would make the line a comment XML does not allow ("--" inside).
bool BreaksSectionLine(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('['))
        || text.contains(QLatin1Char(']')) || text.contains(QLatin1String("<!--"))
        || text.contains(QLatin1String("--"));
}

} // namespace

bool VexaNetworkConfigHelper::ValidHash(QString path)
{
    QByteArray bytes;
    return VexaConfigFileText::Read(path, &bytes) && VexaConfigFileText::ChecksumMatches(bytes);
}

bool VexaNetworkConfigHelper::RemoveHash(QString path)
{
    QByteArray bytes;
    if (VexaConfigFileText::Read(path, &bytes) && VexaConfigFileText::ChecksumLine(bytes) >= 0)
        Rewrite(path, VexaConfigFileText::WithoutChecksum(bytes), Q_FUNC_INFO);
    return false;
}

bool VexaNetworkConfigHelper::UpdateChecksum(QString path)
{
    return RemoveHash(path);
}

bool VexaNetworkConfigHelper::WriteHash(QString path)
{
    QByteArray bytes;
    if (!VexaConfigFileText::Read(path, &bytes))
        return false;
    // An older checksum line is replaced, not summed, and the new line
    // starts a line of its own.
    QByteArray body = VexaConfigFileText::WithoutChecksum(bytes);
    if (!body.isEmpty() && !body.endsWith('\n'))
        body.append('\n');
    return Rewrite(path, body + VexaConfigFileText::ChecksumLineFor(body), Q_FUNC_INFO);
}

bool VexaNetworkConfigHelper::AppendSection(QString path, QString name, QString content, bool blankLineBefore)
{
    if (name.isEmpty() || BreaksSectionLine(name) || BreaksSectionLine(content)
        || name == QLatin1String("BinData") || name == QLatin1String("MD5")) {
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Section [%1] cannot be written to config file [%2]").arg(name, path),
                        Q_FUNC_INFO);
        return false;
    }
    QByteArray bytes;
    if (!VexaConfigFileText::Read(path, &bytes))
        return false;
    // The new line would make a checksum line stale, and must not run on
    // from a last line without a line end.
    bytes = VexaConfigFileText::WithoutChecksum(bytes);
    if (!bytes.isEmpty() && !bytes.endsWith('\n'))
        bytes.append('\n');
    if (blankLineBefore)
        bytes.append('\n');
    bytes += "<!-- " + VexaConfigFileText::AsciiXml(name) + '[' + VexaConfigFileText::AsciiXml(content)
        + VexaConfigFileText::CommentLineEnd + '\n';
    return Rewrite(path, bytes, Q_FUNC_INFO);
}

QStringList VexaNetworkConfigHelper::Sections(QString path, QString name)
{
    QStringList contents;
    QByteArray bytes;
    if (name.isEmpty() || !VexaConfigFileText::Read(path, &bytes))
        return contents;
    const QByteArray start = "<!-- " + VexaConfigFileText::AsciiXml(name) + '[';
    const int endLength = int(std::strlen(VexaConfigFileText::CommentLineEnd));
    for (const QByteArray& line : VexaConfigFileText::Lines(bytes)) {
        if (!line.startsWith(start))
            continue;
        const QByteArray whole = line.trimmed();
        if (!whole.endsWith(VexaConfigFileText::CommentLineEnd) || whole.size() < start.size() + endLength)
            continue;
        contents.append(
            VexaConfigFileText::FromAsciiXml(whole.mid(start.size(), whole.size() - start.size() - endLength)));
    }
    return contents;
}
