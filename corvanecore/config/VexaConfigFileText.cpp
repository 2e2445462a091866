#include "VexaConfigFileText.h"

#include "CorvaneFunctions.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters XML 1.0 allows (surrogate pairs are handled by the caller).
bool XmlAllowed(uint c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

} // namespace

bool VexaConfigFileText::Read(const QString& path, QByteArray* bytes)
{
    // Read whole, straight into the result: the file is read once or more
    // by every query of a configuration, and a buffered QFile would make and
    // fill a buffer of its own each time.
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool VexaConfigFileText::Replace(const QString& path, const QByteArray& bytes, QString* error)
{
    return SaveWholeFile(path, bytes, error);
}

QList<QByteArray> VexaConfigFileText::Lines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    int from = 0;
    while (from < bytes.size()) {
        const int nl = bytes.indexOf('\n', from);
        const int end = nl < 0 ? bytes.size() : nl + 1;
        lines.append(bytes.mid(from, end - from));
        from = end;
    }
    return lines;
}

QByteArray VexaConfigFileText::UpToNul(const QByteArray& line)
{
    const int nul = line.indexOf('\0');
    return nul < 0 ? line : line.left(nul);
}

QByteArray VexaConfigFileText::WithoutBinDataText(const QByteArray& bytes)
{
    const int prefix = int(std::strlen(BinDataLineStart));
    int start = bytes.startsWith(BinDataLineStart) ? 0 : bytes.indexOf(QByteArray("\n") + BinDataLineStart);
    if (start < 0)
        return bytes;
    if (bytes[start] == '\n')
        ++start;
    int end = bytes.indexOf('\n', start);
    if (end < 0)
        end = bytes.size();
    else if (end > start && bytes[end - 1] == '\r')
        --end;
    const int suffix = int(std::strlen(CommentLineEnd));
    if (end - start < prefix + suffix
        || std::memcmp(bytes.constData() + end - suffix, CommentLineEnd, size_t(suffix)) != 0)
        return bytes;
    for (int i = start + prefix; i < end - suffix; ++i) {
        if (!IsHexDigit(bytes[i]))
            return bytes;
    }
    return bytes.left(start) + bytes.mid(end);
}

int VexaConfigFileText::ChecksumLine(const QByteArray& bytes, QByteArray* digest, bool* hasLineEnd)
{
    int contentEnd = bytes.size();
    bool lineEnd = false;
    if (contentEnd > 0 && bytes[contentEnd - 1] == '\n') {
        lineEnd = true;
        --contentEnd;
        if (contentEnd > 0 && bytes[contentEnd - 1] == '\r')
            --contentEnd;
    }
    const int start = contentEnd > 0 ? bytes.lastIndexOf('\n', contentEnd - 1) + 1 : 0;
    const int prefix = int(std::strlen(ChecksumLineStart));
    const int suffix = int(std::strlen(CommentLineEnd));
    if (contentEnd - start != prefix + 32 + suffix)
        return -1;
    const char* line = bytes.constData() + start;
    if (std::memcmp(line, ChecksumLineStart, size_t(prefix)) != 0
        || std::memcmp(line + prefix + 32, CommentLineEnd, size_t(suffix)) != 0)
        return -1;
    for (int i = 0; i < 32; ++i) {
        if (!IsHexDigit(line[prefix + i]))
            return -1;
    }
    if (digest)
        *digest = QByteArray(line + prefix, 32);
    if (hasLineEnd)
        *hasLineEnd = lineEnd;
    return start;
}

bool VexaConfigFileText::ChecksumMatches(const QByteArray& bytes)
{
    QByteArray digest;
    bool lineEnd = false;
    const int start = ChecksumLine(bytes, &digest, &lineEnd);
    if (start < 0 || lineEnd)
        return false;
    return QCryptographicHash::hash(bytes.left(start), QCryptographicHash::Md5).toHex() == digest;
}

QByteArray VexaConfigFileText::WithoutChecksum(const QByteArray& bytes)
{
    const int start = ChecksumLine(bytes);
    return start < 0 ? bytes : bytes.left(start);
}

QByteArray VexaConfigFileText::ChecksumLineFor(const QByteArray& body)
{
    return ChecksumLineStart + QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex()
        + CommentLineEnd;
}

QByteArray VexaConfigFileText::AsciiXml(const QString& text)
{
    QByteArray out;
    out.reserve(text.size() + text.size() / 16);
    const QChar* s = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const ushort c = s[i].unicode();
        if (c >= 0x20 && c < 0x7F) {
            out.append(char(c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            // Qt's DOM reader keeps only the low 16 bits of a character
            // reference, so a character beyond U+FFFF would come back as
            // another one: it goes as "?" like the characters XML forbids.
            ++i;
            out.append('?');
        } else if (!XmlAllowed(c)) {
            out.append('?');
        } else if (c < 0x80) {
            out.append(char(c));
        } else {
            out.append("&#").append(QByteArray::number(c)).append(';');
        }
    }
    return out;
}

QString VexaConfigFileText::FromAsciiXml(const QByteArray& text)
{
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    int i = 0;
    while (i < n) {
        if (text[i] == '&' && i + 2 < n && text[i + 1] == '#') {
            const bool hex = text[i + 2] == 'x';
            int j = i + (hex ? 3 : 2);
            uint code = 0;
            bool any = false;
            while (j < n) {
                const char c = text[j];
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (hex && c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                if (digit < 0)
                    break;
                code = code * (hex ? 16 : 10) + uint(digit);
                if (code > 0x10FFFF) {
                    any = false;
                    break;
                }
                any = true;
                ++j;
            }
            if (any && j < n && text[j] == ';' && code >= 0x80 && XmlAllowed(code)) {
                if (code > 0xFFFF) {
                    out.append(QChar(QChar::highSurrogate(code)));
                    out.append(QChar(QChar::lowSurrogate(code)));
                } else {
                    out.append(QChar(ushort(code)));
                }
                i = j + 1;
                continue;
            }
        }
        out.append(QChar(uchar(text[i])));
        ++i;
    }
    return out;
}
