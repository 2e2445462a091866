// Which settings files the main program opens (the meta settings file's
// redirect).
#include "CorvaneGUI.h"
#include "CorvaneSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString ConfigFolder()
{
    // User-scope INI files of this organization lie here; the closing slash lets the tests append
    // a bare file name.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Velmar/");
}

// The meta settings file as the program reads it, emptied for each test.
class SettingsFiles : public ::testing::Test
{
protected:
    void SetUp() override { Meta().clear(); }
    // Cleared again because the records are stored outside mDir and would outlive the files they
    // name, which go with it.
    void TearDown() override { Meta().clear(); }

    // One object for the whole test process, made at first use, so the fixture and the tests work
    // on the same settings.
    static QSettings& Meta()
    {
        static QSettings meta(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmar"),
                              QStringLiteral("Corvane_MetaSettings"));
        return meta;
    }
    void Record(const char* key, const QString& path)
    {
        Meta().setValue(QLatin1String(key), path);
        // setValue may keep the change in memory for a while; sync writes it out before the
        // program's code looks for the record.
        Meta().sync();
    }
    // Marker holds the file's own name, so a test can tell from its value which file was opened.
    // Keys under [General] are read without a group prefix.
    QString MakeIni(const QString& name)
    {
        const QString path = mDir.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\nMarker=" + name.toUtf8() + "\n");
        return path;
    }

    QTemporaryDir mDir;
};

TEST_F(SettingsFiles, WithoutARecordThePathsAreTheDefaultFiles)
{
    // The caller owns the returned object, hence the unique_ptr.
    const std::unique_ptr<QSettings> main(CorvaneGUI::LastSettings());
    const std::unique_ptr<QSettings> config(CorvaneGUI::LastConfigSettings());
    EXPECT_EQ(main->fileName(), ConfigFolder() + "Corvane.ini");
    EXPECT_EQ(config->fileName(), ConfigFolder() + "Corvane_config.ini");
    EXPECT_EQ(main->format(), QSettings::IniFormat);
    EXPECT_EQ(config->format(), QSettings::IniFormat);
}

TEST_F(SettingsFiles, ARecordedFileThatExistsIsOpenedByPath)
{
    // The two records name different files, so a mix-up of the keys would show in the markers.
    Record(CorvaneSettings::SettingsFilePath_KEY, MakeIni("elsewhere.ini"));
    Record(CorvaneSettings::ConfigSettingsFilePath_KEY, MakeIni("ports.ini"));
    const std::unique_ptr<QSettings> main(CorvaneGUI::LastSettings());
    const std::unique_ptr<QSettings> config(CorvaneGUI::LastConfigSettings());
    EXPECT_EQ(main->value("Marker").toString(), "elsewhere.ini");
    EXPECT_EQ(config->value("Marker").toString(), "ports.ini");
    // Choosing writes nothing.
    EXPECT_EQ(Meta().allKeys().size(), 2);
}

TEST_F(SettingsFiles, ARecordNamingNoFileFallsBackToTheDefault)
{
    // Made first and then removed, so that only the file is missing, not the folder around it.
    const QString gone = MakeIni("gone.ini");
    ASSERT_TRUE(QFile::remove(gone));
    // The folder case does exist on disk, so a test for mere existence would not be enough to pass
    // it.
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {{"deleted file", gone}, {"empty text", QString()}, {"a folder", mDir.path()}};
    for (const auto& c : cases) {
        // Each round overwrites both records of the round before, so no clearing is needed in
        // between.
        Record(CorvaneSettings::SettingsFilePath_KEY, c.path);
        Record(CorvaneSettings::ConfigSettingsFilePath_KEY, c.path);
        const std::unique_ptr<QSettings> main(CorvaneGUI::LastSettings());
        const std::unique_ptr<QSettings> config(CorvaneGUI::LastConfigSettings());
        EXPECT_EQ(main->fileName(), ConfigFolder() + "Corvane.ini") << c.name;
        EXPECT_EQ(config->fileName(), ConfigFolder() + "Corvane_config.ini") << c.name;
    }
}

} // namespace
