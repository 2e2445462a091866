// The configuration directory watcher over a temporary folder, on the
// catalog fixture with the full model: files saved from it and edited so
// that they compare otherwise or fail validation, followed pass by pass
// through the watcher's signals (relayed to this thread, where the spies
// read them), a processor that comes late, read-only files, a stop in the
// middle of a pass, and the owner's thread querying and setting the folder
// while passes run.
#include "ConfigTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaConfigDir.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaThreadRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <sys/stat.h>

using H = VexaNetworkConfigHelper;

// The watcher's signals come from its own thread; this object lives on the
// test's thread, so they reach it queued and the spies count them here. As
// the saved-configuration manager does, it reads the sets on each signal.
class Relay : public QObject
{
    Q_OBJECT
public:
    explicit Relay(VexaConfigDir* watcher)
    {
        connect(watcher, &VexaConfigDir::ConfigsChanged, this, [this, watcher] {
            valid = watcher->ValidConfigs();
            emit ConfigsChanged();
        });
        connect(watcher, &VexaConfigDir::ValidationErrs, this, [this, watcher](QStringList errs) {
            valid = watcher->ValidConfigs();
            emit ValidationErrs(errs);
        });
    }
    QStringList valid;
signals:
    void ConfigsChanged();
    void ValidationErrs(QStringList errs);
};

// The watcher with its passes counted, so that a test waits for passes to
// have run rather than for a time in which they should have.
class CountedDir : public VexaConfigDir
{
public:
    using VexaConfigDir::VexaConfigDir;
    // The passes end before this part of the watcher goes.
    ~CountedDir() override { Stop(); }
    std::atomic<int> started{0};
    std::atomic<int> ended{0};

protected:
    void Update() override
    {
        started.fetch_add(1);
        VexaConfigDir::Update();
        ended.fetch_add(1);
    }
};

namespace {

// A pass validates the files that changed: enough for a few of them, by
// a sanitized build on a machine loaded many times over (the waits end as
// soon as what they wait for is there).
constexpr int kPassesMsec = 90000;

bool Registered()
{
    for (const QString& text : VexaThreadRegistry::ThreadDescriptions()) {
        if (text.contains(QLatin1String(VexaConfigDir::ThreadDescription)))
            return true;
    }
    return false;
}

class ConfigDir : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sModel = new VexaCatalogFixture;
        ASSERT_TRUE(sModel->LoadModel(QStringLiteral("full")));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("base.wfg"));
        ASSERT_TRUE(H::SaveNetworkConfig(sModel, path, QStringLiteral("watched")));
        ASSERT_TRUE(H::IsValid(path));
        sBase = new QByteArray(ReadAll(path));
    }
    static void TearDownTestSuite()
    {
        delete sBase;
        delete sModel;
    }

    enum Variant { Identical, PartNumber, OtherPartNumber, OtherType, SecondPartNumber, SchemaInvalid, Broken };

    // The saved file, edited to compare with the model as named.
    static QByteArray Bytes(Variant v)
    {
        QByteArray b = *sBase;
        auto replace = [&](const char* from, const char* to) {
            EXPECT_TRUE(b.contains(from)) << from;
            b.replace(from, to);
        };
        switch (v) {
        case Identical: break;
        case PartNumber:  // code 2
            replace("<serial_no>K70116-0101</serial_no>", "<serial_no>K70116-0999</serial_no>");
            break;
        case SecondPartNumber:  // code 2, another front end
            replace("<serial_no>K70122-0102</serial_no>", "<serial_no>K70122-0999</serial_no>");
            break;
        case OtherPartNumber:  // code 1
            replace("<serial_no>K70116-0101</serial_no>", "<serial_no>K79999-0101</serial_no>");
            break;
        case OtherType:  // code 5
            replace("<serial_no>K70116-0101</serial_no>", "<serial_no>K79999-0101</serial_no>");
            replace("<type>garrit2+stim</type>", "<type>tovik2</type>");
            break;
        case SchemaInvalid:
            replace("<vexa_id>", "<vexa_idx>");
            replace("</vexa_id>", "</vexa_idx>");
            break;
        case Broken: b.truncate(b.size() / 2); break;
        }
        return b;
    }

    // Replaces a file whole, with its own modification time, as an editor
    // saving it would: the watcher never sees it half written.
    void Put(const QString& name, const QByteArray& bytes, bool readOnly = false)
    {
        const QString tmp = mDir.filePath(name + QStringLiteral(".part"));
        ASSERT_TRUE(WriteAll(tmp, bytes));
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(++mStamp), QFileDevice::FileModificationTime));
        f.close();
        if (readOnly) {
            ASSERT_EQ(chmod(QFile::encodeName(tmp).constData(), 0444), 0);
        }
        ASSERT_EQ(std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(mDir.filePath(name)).constData()),
                  0);
    }
    void Put(const QString& name, Variant v, bool readOnly = false) { Put(name, Bytes(v), readOnly); }

    std::unique_ptr<CountedDir> Watch(VexaCache* cache)
    {
        auto watcher = std::make_unique<CountedDir>(cache);
        mRelay = std::make_unique<Relay>(watcher.get());
        mChanged = std::make_unique<QSignalSpy>(mRelay.get(), &Relay::ConfigsChanged);
        mErrors = std::make_unique<QSignalSpy>(mRelay.get(), &Relay::ValidationErrs);
        return watcher;
    }
    // Waits until the three sets are as given; the signals of the changes
    // that made them, posted before the sets could be seen, are delivered.
    static bool Sets(VexaConfigDir& w, const QStringList& valid, const QStringList& compatible,
                     const QStringList& knum, int ms = kPassesMsec)
    {
        const bool reached = TestUtil::WaitUntil(
            [&] {
                return w.ValidConfigs() == valid && w.CompatibleConfigs() == compatible
                    && w.KnumCompatibleConfigs() == knum;
            },
            ms);
        QCoreApplication::processEvents();
        return reached;
    }
    // Waits until n passes that began after the call have ended.
    static void Passes(CountedDir& w, int n = 2)
    {
        const int from = w.started.load();
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return w.ended.load() >= from + n; }, n * kPassesMsec));
        // The signals they posted.
        QCoreApplication::processEvents();
    }

    static VexaCatalogFixture* sModel;
    static QByteArray* sBase;
    QTemporaryDir mDir;
    int mStamp = 0;
    std::unique_ptr<Relay> mRelay;
    std::unique_ptr<QSignalSpy> mChanged;
    std::unique_ptr<QSignalSpy> mErrors;
};

VexaCatalogFixture* ConfigDir::sModel = nullptr;
QByteArray* ConfigDir::sBase = nullptr;

} // namespace

TEST_F(ConfigDir, FollowsTheFolderPassByPass)
{
    Put(QStringLiteral("a.wfg"), Identical);
    Put(QStringLiteral("b.wfg"), PartNumber);
    Put(QStringLiteral("c.wfg"), OtherType);
    Put(QStringLiteral("d.wfg"), OtherPartNumber);
    Put(QStringLiteral("f.wfg"), SecondPartNumber);
    Put(QStringLiteral("bad.wfg"), SchemaInvalid);
    Put(QStringLiteral("broken.wfg"), Broken);
    Put(QStringLiteral("notes.txt"), Identical);
    Put(QStringLiteral("upper.WFG"), Identical);
    ASSERT_TRUE(QDir(mDir.path()).mkdir(QStringLiteral("sub.wfg")));

    auto w = Watch(sModel);
    w->SetDirPath(mDir.path());
    ASSERT_TRUE(Sets(*w, {"a.wfg", "b.wfg", "c.wfg", "d.wfg", "f.wfg"}, {"a.wfg", "b.wfg", "d.wfg", "f.wfg"},
                     {"b.wfg", "f.wfg"}));
    // Only the file that breaks the schema has messages to report.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mErrors->count() >= 1; }, kPassesMsec));
    Passes(*w);
    ASSERT_EQ(mErrors->count(), 1);
    EXPECT_FALSE(mErrors->at(0).at(0).toStringList().isEmpty());

    // Unchanged files are not read again.
    mChanged->clear();
    mErrors->clear();
    Passes(*w);
    EXPECT_EQ(mChanged->count(), 0);
    EXPECT_EQ(mErrors->count(), 0);

    // The same path again: everything is checked anew, one signal for the
    // reset and one per valid file.
    w->SetDirPath(mDir.path());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mChanged->count() >= 6 && mErrors->count() >= 1; }, kPassesMsec));
    Passes(*w);
    EXPECT_EQ(mChanged->count(), 6);
    EXPECT_EQ(mErrors->count(), 1);
    EXPECT_EQ(w->ValidConfigs(), (QStringList{"a.wfg", "b.wfg", "c.wfg", "d.wfg", "f.wfg"}));

    // A valid, compatible file rewritten so that it fails validation.
    mChanged->clear();
    mErrors->clear();
    Put(QStringLiteral("a.wfg"), SchemaInvalid);
    ASSERT_TRUE(Sets(*w, {"b.wfg", "c.wfg", "d.wfg", "f.wfg"}, {"b.wfg", "d.wfg", "f.wfg"}, {"b.wfg", "f.wfg"}));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mErrors->count() == 1; }, kPassesMsec));
    EXPECT_EQ(mChanged->count(), 1);

    // Code 2 to 5 leaves both compatible sets, 2 to 1 only the part-number one.
    Put(QStringLiteral("b.wfg"), OtherType);
    Put(QStringLiteral("f.wfg"), OtherPartNumber);
    ASSERT_TRUE(Sets(*w, {"b.wfg", "c.wfg", "d.wfg", "f.wfg"}, {"d.wfg", "f.wfg"}, {}));

    // Saved again unchanged: a new time, so read and announced again.
    mChanged->clear();
    Put(QStringLiteral("d.wfg"), OtherPartNumber);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mChanged->count() == 1; }, kPassesMsec));

    // A deleted file leaves the sets at the end of the next pass, silently,
    // and is not brought back.
    mChanged->clear();
    ASSERT_TRUE(QFile::remove(mDir.filePath(QStringLiteral("c.wfg"))));
    ASSERT_TRUE(Sets(*w, {"b.wfg", "d.wfg", "f.wfg"}, {"d.wfg", "f.wfg"}, {}));
    Passes(*w);
    EXPECT_EQ(mChanged->count(), 0);
    EXPECT_FALSE(QFile::exists(mDir.filePath(QStringLiteral("c.wfg"))));
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"a.wfg", "b.wfg", "bad.wfg", "broken.wfg", "d.wfg", "f.wfg", "notes.txt", "sub.wfg",
                           "upper.WFG"}));

    // An empty path empties the sets and scans nothing from then on.
    w->SetDirPath(QString());
    ASSERT_TRUE(Sets(*w, {}, {}, {}));
    mChanged->clear();
    Put(QStringLiteral("e.wfg"), Identical);
    Passes(*w);
    EXPECT_EQ(mChanged->count(), 0);
    EXPECT_TRUE(w->ValidConfigs().isEmpty());
}

TEST_F(ConfigDir, NothingHappensUntilAProcessorIsKnown)
{
    Put(QStringLiteral("a.wfg"), Identical);
    Put(QStringLiteral("b.wfg"), PartNumber);
    VexaCatalogFixture cache;
    auto w = Watch(&cache);
    w->SetDirPath(mDir.path());
    Passes(*w);
    EXPECT_EQ(mChanged->count(), 0);
    EXPECT_TRUE(w->ValidConfigs().isEmpty());

    // The path set meanwhile takes effect with the first pass that knows one.
    ASSERT_TRUE(cache.LoadModel(QStringLiteral("full")));
    ASSERT_TRUE(Sets(*w, {"a.wfg", "b.wfg"}, {"a.wfg", "b.wfg"}, {"b.wfg"}));
    Passes(*w, 1);
    EXPECT_EQ(mChanged->count(), 3);  // one reset, two files
}

TEST_F(ConfigDir, ReadOnlyFilesKeepWhatTheyHad)
{
    Put(QStringLiteral("ro.wfg"), Identical, true);
    Put(QStringLiteral("rw.wfg"), Identical);
    std::unique_ptr<CountedDir> w;
    {
        // The checking thread is made without root's override of file
        // permissions and keeps it so.
        NoPermissionOverride asUser;
        if (!asUser.Dropped())
            GTEST_SKIP() << "file permissions cannot be enforced here";
        w = Watch(sModel);
    }
    w->SetDirPath(mDir.path());
    ASSERT_TRUE(Sets(*w, {"rw.wfg"}, {"rw.wfg"}, {}));
    Passes(*w);
    EXPECT_EQ(w->ValidConfigs(), QStringList{"rw.wfg"});

    // A listed file made read-only and changed keeps its entries as they were.
    mChanged->clear();
    Put(QStringLiteral("rw.wfg"), OtherType, true);
    Passes(*w);
    EXPECT_EQ(w->CompatibleConfigs(), QStringList{"rw.wfg"});
    EXPECT_EQ(mChanged->count(), 0);
    EXPECT_EQ(mErrors->count(), 0);
}

TEST_F(ConfigDir, StopEndsThePassAfterTheFileUnderWay)
{
    constexpr int kFiles = 24;
    for (int i = 0; i < kFiles; ++i)
        Put(QStringLiteral("copy%1.wfg").arg(i, 2, 10, QLatin1Char('0')), Identical);
    auto w = Watch(sModel);
    EXPECT_TRUE(w->IsRunning());
    EXPECT_TRUE(Registered());
    w->SetDirPath(mDir.path());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !w->ValidConfigs().isEmpty(); }, kPassesMsec));

    w->Stop();
    EXPECT_FALSE(w->IsRunning());
    const int checked = w->ValidConfigs().size();
    EXPECT_LT(checked, kFiles);
    EXPECT_FALSE(Registered());

    // Stopped: a second Stop does nothing, and Start brings no pass back.
    w->Stop();
    w->Start();
    // No pass comes to be counted: a while in which one would have run.
    TestUtil::WaitUntil([] { return false; }, VexaConfigDir::PassIntervalMsec + 500);
    EXPECT_FALSE(w->IsRunning());
    EXPECT_EQ(w->ValidConfigs().size(), checked);
}

TEST_F(ConfigDir, OwnerQueriesAndSetsTheFolderWhilePassesRun)
{
    QTemporaryDir other;
    Put(QStringLiteral("a.wfg"), Identical);
    Put(QStringLiteral("b.wfg"), PartNumber);
    ASSERT_TRUE(WriteAll(other.filePath(QStringLiteral("x.wfg")), Bytes(OtherPartNumber)));
    auto w = Watch(sModel);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 400 && clock.elapsed() < 6000; ++i) {
        if (i % 40 == 0)
            w->SetDirPath(i % 80 == 0 ? mDir.path() : other.path());
        EXPECT_LE(w->ValidConfigs().size(), 2);
        EXPECT_LE(w->CompatibleConfigs().size(), 2);
        EXPECT_LE(w->KnumCompatibleConfigs().size(), 1);
        TestUtil::WaitUntil([] { return false; }, 15);
    }
    w->SetDirPath(other.path());
    EXPECT_TRUE(Sets(*w, {"x.wfg"}, {"x.wfg"}, {}));
    w.reset();
}

#include "ConfigDirTest.moc"
