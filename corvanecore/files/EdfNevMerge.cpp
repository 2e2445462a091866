#include "EdfNevMerge.h"

#include "NevNxxConvert.h"

#include <QFile>

#include <cstdio>

namespace {

// The file of index i of a recording's family: "<base><ext>", then
// "<base>_<i><ext>".
QString Numbered(const QString& base, int i, const char* ext)
{
    return base + (i == 0 ? QString() : QLatin1Char('_') + QString::number(i)) + QLatin1String(ext);
}

} // namespace

QString EdfNevMerge::Result::Text() const
{
    if (code < 0)
        return QString::fromStdString(NevNxxConvert::getTextErrorMessage(code, std::string()));
    if (code == 0)
        return QStringLiteral("No Annotation Data in NEV file to merge.");
    if (!notRenamed.isEmpty())
        return QStringLiteral("Merge completed but cannot rename the file \"%1\"").arg(notRenamed.last());
    return QStringLiteral("Merge completed with no errors!");
}

EdfNevMerge::Result EdfNevMerge::MergeInPlace(const QString& base, int count)
{
    Result r;
    NevNxxConvert converter;
    r.code = converter.PerformPostProcessNevMerge(QFile::encodeName(base).toStdString(), count);
    if (r.code > 0)
        RenameMergedFiles(base, count, &r.notRenamed);
    // Only the merge read them.
    RemoveAnnotationFiles(base, count);
    return r;
}

bool EdfNevMerge::RenameMergedFiles(const QString& base, int count, QStringList* failed)
{
    bool all = true;
    for (int i = 0; i < count; ++i) {
        const QString original = Numbered(base, i, ".edf");
        const QString merged = Numbered(base + QStringLiteral("Merged"), i, ".edf");
        // QFile::rename would need the original removed first.
        if (!QFile::exists(merged) ||
            std::rename(QFile::encodeName(merged).constData(), QFile::encodeName(original).constData()) != 0) {
            all = false;
            if (failed)
                failed->append(merged);
        }
    }
    return all;
}

void EdfNevMerge::RemoveAnnotationFiles(const QString& base, int count)
{
    for (int i = 0; i < count; ++i)
        QFile::remove(Numbered(base, i, ".ano"));
}
