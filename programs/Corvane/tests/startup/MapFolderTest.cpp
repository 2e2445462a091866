// The user's map folder and its sample maps when the disk fills up: a copy
// that cannot be written whole leaves no file behind, so the next start
// copies it again.
#include "CorvaneConfigureMapping.h"
#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QStringList kSamples = {QStringLiteral("Tamsel_128_EEG_Cap.map"), QStringLiteral("Tamsel_32_EEG_Cap.map"),
                              QStringLiteral("Tamsel_64_EEG_Cap.map")};

QByteArray ReadAll(const QString& path, QIODevice::OpenMode mode = QIODevice::ReadOnly)
{
    QFile f(path);
    return f.open(mode) ? f.readAll() : QByteArray();
}

TEST(MapFolder, ASampleMapThatCannotBeWrittenWholeLeavesNothingAndIsCopiedNextTime)
{
    const QString maps = QDir::homePath() + QStringLiteral("/Corvane/mapFiles");
    QDir(maps).removeRecursively();
    {
        // Room for none of the samples (the smallest is about 4 kB).
        FileSizeLimit full(2048);
        ASSERT_TRUE(full.Set());
        EXPECT_FALSE(CorvaneConfigureMapping::CreateMapFolder());
    }
    EXPECT_EQ(CorvaneConfigureMapping::mBaseDir, maps);
    EXPECT_TRUE(QDir(maps).exists());
    EXPECT_EQ(QDir(maps).entryList(QDir::Files | QDir::Hidden), QStringList());

    EXPECT_TRUE(CorvaneConfigureMapping::CreateMapFolder());
    EXPECT_EQ(QDir(maps).entryList(QDir::Files | QDir::Hidden), kSamples);
    for (const QString& name : kSamples)
        EXPECT_EQ(ReadAll(maps + QLatin1Char('/') + name),
                  ReadAll(QStringLiteral(":/corvane_global/") + name, QIODevice::ReadOnly | QIODevice::Text))
            << name.toStdString();
}

} // namespace
