#include "ImpedanceResultFile.h"

#include "CorvaneFunctions.h"

#include <QFile>

const QString ImpedanceResultFile::AppendSeparator = QStringLiteral("\r\n\r\n\r\n");

bool ImpedanceResultFile::Save(const QString& path, const QString& text, QString* error)
{
    return SaveWholeFile(path, text.toLocal8Bit(), error);
}

bool ImpedanceResultFile::Append(const QString& path, const QString& text, QString* error)
{
    QFile file(path);
    const bool existed = file.exists();
    // Unbuffered: nothing of a failed write is left to reach the file when
    // it closes after the cut.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 former = file.size();
    const QByteArray bytes = (AppendSeparator + text).toLocal8Bit();
    if (file.write(bytes) == bytes.size() && file.flush())
        return true;
    if (error)
        *error = file.errorString();
    // Whatever part reached the file goes again; a file begun here goes.
    file.resize(former);
    file.close();
    if (!existed)
        QFile::remove(path);
    return false;
}
