// Configuration documents built from catalogs laid out from the simulator's
// models, and the files written from them: references, layout, front ends,
// failures that must leave the previous file alone, the checksum line and
// appended sections.
#include "ConfigTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaProp.h"
#include "VexaTestPackets.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace TP = VexaTestPackets;
using H = VexaNetworkConfigHelper;

namespace {

// What the full model must be described as: four slots to a port, with "-" for an empty one. Eight
// slots are taken, which is the number of front ends the tests expect. The text ends with one line
// end, and readers that return another add it in the comparison.
const char kFullDescription[] =
    "Entity[1]\n"
    "-   OPX 128 (K70110-00042)\n"
    "-      port(A)\n"
    "-         slot(1) : garrit2+stim (K70116-0101)\n"
    "-         slot(2) : tovik2+stim (K70122-0102)\n"
    "-         slot(3) : -\n"
    "-         slot(4) : garrit2+stim (K70116-0106)\n"
    "-      port(B)\n"
    "-         slot(1) : sorvel2+stim (K70179-0103)\n"
    "-         slot(2) : garrit3+stim (K70146-0104)\n"
    "-         slot(3) : -\n"
    "-         slot(4) : vond-32 (K70128-0111)\n"
    "-      port(C)\n"
    "-         slot(1) : digital i/o (K70129-0034)\n"
    "-         slot(2) : -\n"
    "-         slot(3) : -\n"
    "-         slot(4) : -\n"
    "-      port(D)\n"
    "-         slot(1) : analog i/o (K70137-0033)\n"
    "-         slot(2) : -\n"
    "-         slot(3) : -\n"
    "-         slot(4) : -\n";

// Laying out the full model is done once for the suite, so the tests share one cache and may only
// read it. Tests that need a changed model build their own with SmallCache. The folder, in
// contrast, is new for each test.
class FullModel : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        sCache = new VexaCatalogFixture;
        QString error;
        ASSERT_TRUE(sCache->LoadModel(QStringLiteral("full"), &error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete sCache;
        sCache = nullptr;
    }
    QString Path(const QString& name) const { return mDir.filePath(name); }

    static VexaCatalogFixture* sCache;
    QTemporaryDir mDir;
};

VexaCatalogFixture* FullModel::sCache = nullptr;

// A small-model cache made from an edited copy of the model.
std::unique_ptr<VexaCatalogFixture> SmallCache(const std::function<void(SimModel&)>& edit = {})
{
    // The edit works on a copy of the model and must run before LoadModel lays the cache out, or
    // the cache would not show it.
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("small"));
    if (edit)
        edit(*model);
    auto cache = std::make_unique<VexaCatalogFixture>();
    QString error;
    // EXPECT and not ASSERT, because a fatal assertion can only return from a function without a
    // result. After a failure the caller still gets a cache, just not a loaded one.
    EXPECT_TRUE(cache->LoadModel(*model, &error)) << error.toStdString();
    return cache;
}

// Gives a null element when there is no such child. Qt lets a null element be searched and read as
// empty, so calls can be nested and a missing element shows up as a failed comparison rather than
// a crash.
QDomElement Child(const QDomNode& node, const char* name)
{
    return node.firstChildElement(QString::fromLatin1(name));
}

QDomElement FirstInstrument(QDomDocument* doc)
{
    return Child(doc->documentElement(), "vexa_instrument");
}

} // namespace

// ---------------------------------------------------------------------------
// The full model

TEST_F(FullModel, EveryReferenceDecodesToTheCachedPacketWithoutGaps)
{
    const QString path = Path(QStringLiteral("full.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(sCache, path, QString()));
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, nullptr));
    ASSERT_TRUE(doc);
    QString binData = H::BinData(path);
    ASSERT_TRUE(binData.endsWith(QLatin1Char('\n')));

    const QDomElement inst = FirstInstrument(doc.get());
    const QList<QDomNode> modules = H::ModuleNodes(inst);
    EXPECT_EQ(H::ModuleList(modules),
              (QList<quint8>{0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 33, 34}));
    // Counts the hex digits of all packets so far, across modules, because the references of a
    // file run through one text from start to end.
    qint64 expectedOffset = 0;
    int properties = 0;
    for (const QDomNode& module : modules) {
        const quint8 mod = H::ModuleID(module, nullptr);
        const QDomNodeList props = Child(module, "property_set").childNodes();
        // The loop below takes the position in the set as the property id, which holds only if no
        // property is left out.
        ASSERT_EQ(props.count(), sCache->PropCount(1, mod)) << "module " << int(mod);
        for (int id = 0; id < props.count(); ++id) {
            const QDomElement e = props.item(id).toElement();
            const QByteArray cached = CachedPacket(*sCache, 1, mod, quint16(id));
            ASSERT_FALSE(cached.isEmpty());
            // A reference is offset:length in hex digits, two to a byte. If the first packet has
            // 64 bytes its reference is "0:128", and the next packet starts at 128. A gap, an
            // overlap or another order therefore fails at the first property concerned.
            const QString ref = QStringLiteral("%1:%2").arg(expectedOffset).arg(2 * cached.size());
            ASSERT_EQ(e.text(), ref) << "1." << int(mod) << "." << id;
            expectedOffset += 2 * cached.size();
            EXPECT_EQ(e.attribute(QStringLiteral("id")).toInt(), id);
            const quint16 flags = sCache->PropFlags(1, mod, quint16(id));
            // Each attribute holds the value of its flag bit and not a plain yes or no: flags of 3
            // give mutable "1" and no_restore "2".
            EXPECT_EQ(e.attribute(QStringLiteral("mutable")), (flags & 1) ? "1" : "0");
            EXPECT_EQ(e.attribute(QStringLiteral("no_restore")), (flags & 2) ? "2" : "0");
            EXPECT_EQ(e.attribute(QStringLiteral("type")),
                      QString::fromLatin1(VexaProp::TypeLabel(quint8(cached[13]))));

            // Packets of every type are read here with 255, where other calls name the one type
            // they expect.
            std::unique_ptr<quint8[]> pkt(H::Prop(module, quint16(id), binData, 255));
            ASSERT_TRUE(pkt);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(pkt.get()), cached.size()), cached);
            ++properties;
        }
    }
    // Keeps the test from passing on a document that has hardly any properties to loop over.
    EXPECT_GT(properties, 1000);
    EXPECT_EQ(expectedOffset + 1, binData.size());  // the line end follows the last packet
}

TEST_F(FullModel, FileLayoutDescriptionAndComment)
{
    // The comment has two lines and no final line end, so the checks below can tell which line
    // ends the writer adds.
    const QString path = Path(QStringLiteral("layout.wfg"));
    ASSERT_TRUE(H::SaveNetworkConfig(sCache, path, QStringLiteral("first line\nsecond line")));
    const QByteArray bytes = ReadAll(path);

    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\"?>\r\n\r\n<vexa_network_configuration>\n"
                                 " <description_text>\n"));
    EXPECT_EQ(bytes.count("<?xml"), 1);
    EXPECT_EQ(bytes.count("<vexa_network_configuration>"), 1);
    // Characters outside ASCII must be written as character references, so that the bytes read the
    // same in any encoding that extends ASCII.
    for (char c : bytes)
        ASSERT_TRUE(uchar(c) < 0x80) << "a byte outside ASCII";
    // The file ends with a line end, so the split leaves an empty last entry. The BinData line is
    // then the second from the end and the closing root tag the third.
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[lines.size() - 3], "</vexa_network_configuration>");
    EXPECT_TRUE(lines[lines.size() - 2].startsWith("<!-- BinData["));
    EXPECT_TRUE(lines[lines.size() - 2].endsWith("] -->"));
    EXPECT_TRUE(lines.last().isEmpty());

    // The text read straight from the file has one line end more than the one rebuilt from the
    // document below.
    EXPECT_EQ(H::DescriptionTextFromFile(path), QString::fromLatin1(kFullDescription) + "\n");
    EXPECT_EQ(H::CommentFromFile(path), QStringLiteral("first line\nsecond line\n"));
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, nullptr));
    ASSERT_TRUE(doc);
    EXPECT_EQ(H::DescFromDOM(doc.get()), QString::fromLatin1(kFullDescription));
    // In the element the comment starts on a line of its own; CommentFromFile drops that first
    // line end, the document keeps it.
    EXPECT_EQ(Child(doc->documentElement(), "comment").text(), QStringLiteral("\nfirst line\nsecond line\n"));
    EXPECT_EQ(doc->documentElement().firstChildElement().tagName(), QStringLiteral("description_text"));

    // The instrument's identity and a front end's.
    const QDomElement inst = FirstInstrument(doc.get());
    EXPECT_EQ(Child(inst, "vexa_id").text(), "1");
    EXPECT_EQ(Child(inst, "serial_no").text(), "K70110-00042");
    EXPECT_EQ(Child(inst, "model").text(), "OPX 128");
    EXPECT_EQ(Child(inst, "label").text(), "OPX 1");
    // 1u << 24 is the GUID of processor 1, module 0, property 0.
    EXPECT_EQ(Child(inst, "firmware_rev").text(), sCache->ProcSwVer(1u << 24));
    EXPECT_TRUE(Child(inst, "description").text().isEmpty());
    const QDomElement module0 = Child(Child(inst, "ungrouped_modules"), "module");
    EXPECT_EQ(Child(module0, "type_label").text(), "Processor");
    EXPECT_EQ(Child(module0, "property_count").text().toInt(), sCache->PropCount(1, 0));

    const QList<QDomNode> frontEnds = H::FrontEndNodes(inst);
    ASSERT_EQ(frontEnds.size(), 8);
    // Index 1 is the front end in port A, slot 2. Its hardware and firmware revisions, 3 and 17,
    // are separate elements, and the port is written as a number although the description shows a
    // letter.
    const QDomNode fe = frontEnds[1];
    EXPECT_EQ(Child(fe, "type").text(), "tovik2+stim");
    EXPECT_EQ(Child(fe, "serial_no").text(), "K70122-0102");
    EXPECT_EQ(Child(fe, "hardware_rev").text(), "3");
    EXPECT_EQ(Child(fe, "firmware_rev").text(), "17");
    EXPECT_EQ(Child(fe, "port").text(), "1");
    EXPECT_EQ(Child(fe, "slot").text(), "2");
    // A front end's processing module follows it; the input front ends stand alone.
    EXPECT_EQ(H::ModuleList(H::ModuleNodes(inst)).mid(1, 2), (QList<quint8>{1, 2}));
    EXPECT_EQ(Child(frontEnds[4], "module_set").childNodes().count(), 2);   // the wireless one and its companion
    // The list doesn't run by port and slot: A:4 is the third occupied slot in the description but
    // stands at index 5 here.
    EXPECT_EQ(Child(frontEnds[5], "module_set").childNodes().count(), 2);   // A:4 and its companion
    EXPECT_EQ(Child(frontEnds[6], "module_set").childNodes().count(), 1);
}

TEST_F(FullModel, WithoutBinDataThePropertyTextsStayEmpty)
{
    QString untouched = QStringLiteral("kept");
    // Without a text to collect the packets there is nothing a reference could point into, so the
    // property elements are made but left empty.
    std::unique_ptr<QDomDocument> doc(H::DomFromCurrent(sCache, nullptr));
    ASSERT_TRUE(doc);
    const QDomNodeList props = doc->elementsByTagName(QStringLiteral("property"));
    ASSERT_GT(props.count(), 1000);
    for (int i = 0; i < props.count(); ++i)
        ASSERT_TRUE(props.item(i).toElement().text().isEmpty());
    EXPECT_EQ(untouched, "kept");

    // The old content shows that the text is replaced, not added to, when a whole document is
    // built. The result is the complete BinData line, ready to follow the document in the file.
    QString binData = QStringLiteral("old");
    doc.reset(H::DomFromCurrent(sCache, &binData));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(binData.startsWith(QStringLiteral("<!-- BinData[")));
    EXPECT_TRUE(binData.endsWith(QStringLiteral("] -->\n")));
}

TEST_F(FullModel, SavingOverAFileReplacesItWhateverItsName)
{
    for (const QString& name : {QStringLiteral("over.wfg"), QStringLiteral("no-extension"),
                                QStringLiteral("twice.wfg.wfg")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = Path(name);
        // Starts from a file that is no configuration at all, so that the first save replaces
        // foreign text and the second replaces the output of the first.
        ASSERT_TRUE(WriteAll(path, "old text that must go\n"));
        ASSERT_TRUE(H::SaveNetworkConfig(sCache, path, QStringLiteral("one")));
        ASSERT_TRUE(H::SaveNetworkConfig(sCache, path, QStringLiteral("two")));
        const QByteArray bytes = ReadAll(path);
        // A count of one shows that the second save has not been added after the first.
        EXPECT_EQ(bytes.count("<?xml"), 1);
        EXPECT_EQ(bytes.count("<vexa_network_configuration>"), 1);
        EXPECT_EQ(bytes.count("<!-- BinData["), 1);
        EXPECT_FALSE(bytes.contains("old text"));
        EXPECT_EQ(H::CommentFromFile(path), "two\n");
        EXPECT_TRUE(H::IsValid(path));
    }
    // Nothing but the saved files is left in the folder.
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(FullModel, SavingIntoANewFileWithoutExtension)
{
    const QString path = Path(QStringLiteral("fresh"));
    ASSERT_TRUE(H::SaveNetworkConfig(sCache, path, QString()));
    EXPECT_TRUE(H::IsValid(path));
    EXPECT_EQ(QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"fresh"});
}

// ---------------------------------------------------------------------------
// Failures leave the previous file

TEST(ConfigSave, NoDocumentWithoutDiscoveredProcessors)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kept.wfg"));
    ASSERT_TRUE(WriteAll(path, "previous"));

    // This cache never has a model loaded, and so it has no processors; a null cache must be
    // answered the same way.
    VexaCatalogFixture empty;
    EXPECT_EQ(H::DomFromCurrent(&empty, nullptr), nullptr);
    EXPECT_EQ(H::DomFromCurrent(nullptr, nullptr), nullptr);
    EXPECT_FALSE(H::SaveNetworkConfig(&empty, path, QString()));
    EXPECT_FALSE(H::SaveNetworkConfig(nullptr, path, QString()));

    // One more active module than catalogued: still discovering.
    auto discovering = SmallCache([](SimModel& m) {
        QByteArray& pd = m.Processor(1)->Module(0)->props[m.Processor(1)->ProcessorDescId()];
        // Bytes 18 and 19 of the processor descriptor hold the number of active modules. The small
        // model has modules 0, 1 and 2, so the descriptor now promises a fourth that never
        // appears.
        TP::Put16(pd, 18, TP::Get16(pd, 18) + 1);
    });
    ASSERT_FALSE(discovering->ProcsFullyDiscovered());
    QString binData = QStringLiteral("untouched");
    EXPECT_EQ(H::DomFromCurrent(discovering.get(), &binData), nullptr);
    // A failed build must leave the caller's text as it was, not empty or half filled.
    EXPECT_EQ(binData, "untouched");
    EXPECT_FALSE(H::SaveNetworkConfig(discovering.get(), path, QString()));
    EXPECT_EQ(ReadAll(path), "previous");

    // Each says why, for the user.
    const struct
    {
        const VexaCache* cache;
        const char* why;
    } causes[] = {{nullptr, "no instrument is connected"},
                  {&empty, "no instrument is connected"},
                  {discovering.get(), "the instruments are still being discovered"}};
    for (const auto& c : causes) {
        QString why;
        EXPECT_FALSE(H::SaveNetworkConfig(c.cache, path, QString(), &why));
        EXPECT_EQ(why, QLatin1String(c.why));
    }
    // Checked again after the saves that ask for a reason, since those take the same path to the
    // file.
    EXPECT_EQ(ReadAll(path), "previous");
}

TEST(ConfigSave, APropertyHeldMidRewriteFailsTheSaveAndNamesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.wfg"));
    ASSERT_TRUE(WriteAll(path, "previous"));
    auto cache = SmallCache();
    // Property 5 of module 2 on processor 1, which the log entry below writes as 1.2.5.
    const quint32 guid = 1u << 24 | 2u << 16 | 5u;
    LogCapture log;

    // From here until EndRewrite the property counts as being written, so no consistent copy of it
    // can be made.
    ASSERT_TRUE(cache->BeginRewrite(guid));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(H::SaveNetworkConfig(cache.get(), path, QString()));
    // The save must use up all its retries, with the full delay for each, before it gives up. An
    // early return would show as a shorter time.
    EXPECT_GE(timer.elapsed(), H::CopyRetries * H::CopyRetryMsec);
    EXPECT_EQ(ReadAll(path), "previous");
    EXPECT_TRUE(log.Has("Property [1.2.5] kept changing while it was copied"));
    // The rewrite has to be closed before the next one begins on the same property.
    ASSERT_TRUE(cache->EndRewrite(guid));

    // A rewrite that ends within the retries only delays the save.
    ASSERT_TRUE(cache->BeginRewrite(guid));
    std::thread writer([&] {
        // Three retry delays are long enough for the save to meet the open rewrite and short
        // enough for it to end before the retries run out.
        QThread::msleep(3 * H::CopyRetryMsec);
        cache->EndRewrite(guid);
    });
    const bool saved = H::SaveNetworkConfig(cache.get(), path, QString());
    // Joined before anything is checked: destroying a thread that is still joinable ends the whole
    // process.
    writer.join();
    EXPECT_TRUE(saved);
    EXPECT_TRUE(H::IsValid(path));
}

TEST(ConfigSave, AReadOnlyFolderFailsTheSaveAndKeepsTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ro.wfg"));
    auto cache = SmallCache();
    ASSERT_TRUE(H::SaveNetworkConfig(cache.get(), path, QStringLiteral("before")));
    const QByteArray before = ReadAll(path);
    // Takes write permission from the folder, not from the file. No entry can then be created or
    // replaced in it, which stops a save that writes a new file and puts it in place of the old
    // one.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    {
        // Root ignores permission bits, so the override is dropped for this block only; as another
        // user there is nothing to drop and Dropped() is true as well.
        NoPermissionOverride asUser;
        ASSERT_TRUE(asUser.Dropped());
        LogCapture log;
        QString why;
        EXPECT_FALSE(H::SaveNetworkConfig(cache.get(), path, QStringLiteral("after"), &why));
        EXPECT_TRUE(log.Has("Could not write config file [" + path.toUtf8() + "]"));
        // Only the start is compared, because the text in the brackets depends on the system.
        EXPECT_TRUE(why.startsWith(QStringLiteral("the file could not be written ("))) << why.toStdString();
        // Rewrites of the file fail the same way and keep it.
        EXPECT_FALSE(H::WriteHash(path));
        EXPECT_FALSE(H::AppendSection(path, QStringLiteral("FileSaveProps"), QStringLiteral("x")));
    }
    // Write permission comes back before the end of the test, or QTemporaryDir could not delete
    // the file in its folder.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadAll(path), before);
    // The failed attempts must not leave a temporary file behind either.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"ro.wfg"});
}

// ---------------------------------------------------------------------------
// Front ends, modules and properties

TEST(ConfigDocument, ModulesThatAreNoKnownFrontEndAreLeftOut)
{
    auto cache = SmallCache([](SimModel& m) {
        // Changes the name in module 1's descriptor, a field of 128 bytes at byte 164, so that it
        // is no longer exactly that of a known front end: the "x" at the end is enough.
        TP::PutText(m.Processor(1)->Module(1)->props[0], 164, QStringLiteral("garrit2+stim front end x"), 128);
    });
    std::unique_ptr<QDomDocument> doc(H::DomFromCurrent(cache.get(), nullptr));
    ASSERT_TRUE(doc);
    const QDomElement inst = FirstInstrument(doc.get());
    // The front_ends element is still written, only without children, so a reader can rely on
    // finding it.
    EXPECT_FALSE(Child(inst, "front_ends").isNull());
    EXPECT_TRUE(Child(inst, "front_ends").firstChild().isNull());
    // Module 2 is missing too: the processing module is written as part of its front end, and
    // without that front end it has no place.
    EXPECT_EQ(H::ModuleList(H::ModuleNodes(inst)), QList<quint8>{0});
}

TEST(ConfigDocument, AFrontEndWithoutAProcessingModuleStandsAlone)
{
    auto cache = SmallCache([](SimModel& m) {
        SimProcessorDef* p = m.Processor(1);
        // The modules 0, 1 and 2 stand at the positions of their ids, so position 2 is module 2.
        p->modules.erase(p->modules.begin() + 2);  // module 2
        QByteArray& pd = p->Module(0)->props[p->ProcessorDescId()];
        // The count of active modules must drop along with the module. Otherwise the cache would
        // look as if it were still being discovered and no document would be built.
        TP::Put16(pd, 18, TP::Get16(pd, 18) - 1);
    });
    ASSERT_TRUE(cache->ProcsFullyDiscovered());
    QString binData;
    std::unique_ptr<QDomDocument> withoutCompanion(H::DomFromCurrent(cache.get(), &binData));
    ASSERT_TRUE(withoutCompanion);
    const QList<QDomNode> frontEnds = H::FrontEndNodes(FirstInstrument(withoutCompanion.get()));
    ASSERT_EQ(frontEnds.size(), 1);
    EXPECT_EQ(Child(frontEnds[0], "module_set").childNodes().count(), 1);
    EXPECT_EQ(H::ModuleList(H::ModuleNodes(FirstInstrument(withoutCompanion.get()))), (QList<quint8>{0, 1}));
    // The hex text of module 1's first packet must be there, so the front end is written with its
    // data and not only named.
    EXPECT_TRUE(binData.contains(QString::fromLatin1(CachedPacket(*cache, 1, 1, 0).toHex())));

    // Told as a processing module (type 2), the front end stands alone.
    auto alone = SmallCache([](SimModel& m) {
        SimProcessorDef* p = m.Processor(1);
        p->modules.erase(p->modules.begin() + 2);
        QByteArray& pd = p->Module(0)->props[p->ProcessorDescId()];
        TP::Put16(pd, 18, TP::Get16(pd, 18) - 1);
        // Sets the module type in the descriptor of module 1. The front end must then be
        // recognised by its name, as its type no longer tells it apart.
        TP::Put16(p->Module(1)->props[0], 22, 2);
    });
    std::unique_ptr<QDomDocument> doc(H::DomFromCurrent(alone.get(), nullptr));
    ASSERT_TRUE(doc);
    EXPECT_EQ(H::ModuleList(H::ModuleNodes(FirstInstrument(doc.get()))), (QList<quint8>{0, 1}));
}

// The simulator's stimulation and impedance models run their front ends
// without processing modules: their configurations save, validate and
// compare as identical with the instruments they were saved from.
class ModelsWithoutProcessingModules : public ::testing::TestWithParam<const char*>
{
};

TEST_P(ModelsWithoutProcessingModules, SaveValidateAndCompareAsIdentical)
{
    VexaCatalogFixture cache;
    QString error;
    ASSERT_TRUE(cache.LoadModel(QString::fromLatin1(GetParam()), &error)) << error.toStdString();
    // Stated on its own, so that a model which leaves modules outstanding fails here and not as a
    // refused save.
    ASSERT_TRUE(cache.ProcsFullyDiscovered());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("saved.wfg"));
    QString why;
    ASSERT_TRUE(H::SaveNetworkConfig(&cache, path, QStringLiteral("comment"), &why)) << why.toStdString();
    EXPECT_TRUE(H::IsValid(path));
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, nullptr));
    ASSERT_TRUE(doc);
    const QList<QDomNode> frontEnds = H::FrontEndNodes(FirstInstrument(doc.get()));
    // Guards the loop below, which would pass on an empty list.
    EXPECT_GE(frontEnds.size(), 7);
    for (const QDomNode& fe : frontEnds)
        EXPECT_EQ(Child(fe, "module_set").childNodes().count(), 1) << Child(fe, "type").text().toStdString();
    // The whole way round: the file read back must describe the same setup as the cache it came
    // from.
    EXPECT_EQ(H::Compare(path, &cache, nullptr, nullptr), H::CompareIdentical);
}

// The model name serves as the parameter and as the test name, so it may hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Models, ModelsWithoutProcessingModules, ::testing::Values("impedance", "stim"),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

TEST(ConfigDocument, ModuleAndFrontEndElementsAppendedOneByOne)
{
    auto cache = SmallCache();
    QDomDocument doc;
    // Any element can take the new ones; the functions don't need the rest of a configuration
    // around it.
    QDomNode parent = doc.appendChild(doc.createElement(QStringLiteral("parent")));
    // Four characters that are already in the text, so the first reference below must begin at 4
    // and not at 0. These functions add to the text, unlike DomFromCurrent, which replaces it.
    QString binData = QStringLiteral("abcd");
    ASSERT_TRUE(H::AppendVexaModElem(parent, cache.get(), 1, 2, &binData));
    const QDomElement module = Child(parent, "module");
    EXPECT_EQ(H::ModuleID(module, nullptr), 2);
    EXPECT_EQ(Child(module, "type_label").text(), "Vuriz Processing");
    // References continue from the text already there.
    const QByteArray first = CachedPacket(*cache, 1, 2, 0);
    EXPECT_EQ(Child(Child(module, "property_set"), "property").text(),
              QStringLiteral("4:%1").arg(2 * first.size()));
    EXPECT_TRUE(binData.startsWith(QStringLiteral("abcd") + QString::fromLatin1(first.toHex())));

    const QString before = binData;
    ASSERT_TRUE(H::AppendQsFeElem(parent, cache.get(), 1, 1, QStringLiteral("word"), &binData));
    const QDomElement fe = Child(parent, "front_end");
    // The word passed in is written as the type just as it is, without a look at the module's own
    // name.
    EXPECT_EQ(Child(fe, "type").text(), "word");
    // Only module 1 was asked for; its processing module 2 is added with it.
    EXPECT_EQ(Child(fe, "module_set").childNodes().count(), 2);
    EXPECT_GT(binData.size(), before.size());

    // Nothing is appended, and the text stays, when a module cannot be written.
    const int children = parent.childNodes().count();
    const QString kept = binData;
    // A null node, which can't take children.
    QDomNode none;
    EXPECT_FALSE(H::AppendVexaModElem(parent, nullptr, 1, 2, &binData));
    EXPECT_FALSE(H::AppendVexaModElem(parent, cache.get(), 9, 2, &binData));
    EXPECT_FALSE(H::AppendVexaModElem(parent, cache.get(), 1, 9, &binData));
    EXPECT_FALSE(H::AppendVexaModElem(none, cache.get(), 1, 2, &binData));
    // Module 2 exists, but it is the processing module and not a front end, so it can't be written
    // as one.
    EXPECT_FALSE(H::AppendQsFeElem(parent, cache.get(), 1, 2, QStringLiteral("no channels"), &binData));
    EXPECT_FALSE(H::AppendQsFeElem(parent, cache.get(), 1, 9, QStringLiteral("absent"), &binData));
    EXPECT_EQ(parent.childNodes().count(), children);
    // Text left over from a refused call would shift the references of whatever is appended next.
    EXPECT_EQ(binData, kept);
}

TEST(ConfigDocument, HardwareVersionTexts)
{
    struct Row
    {
        const char* name;
        const char* text;
        const char* serial;
        const char* hw;
        const char* fw;
        // Whether the text is reported in the log. Missing revisions alone don't decide it: the
        // row without a dot has "-" for both and no warning.
        bool warning;
    };
    // The serial is whatever stands before the first space or "v", even where the rest can't be
    // used, so "Kv0116v3.17" gives "K". One space before the "v" is accepted, two are not. In
    // "K70116-0101v3.17x" the field of 16 bytes ends after "17", which leaves a regular text.
    const Row rows[] = {
        {"serial v hw.fw", "K7016-0101v3.17", "K7016-0101", "3", "17", false},
        {"space before v", "K7016-01 v3.17", "K7016-01", "3", "17", false},
        {"space before V", "K7016-01 V3.17", "K7016-01", "3", "17", false},
        {"spaces around", "K7016-01  v3.17", "K7016-01", "-", "-", true},
        {"no v, no space", "K70116-0101", "K70116-0101", "-", "-", true},
        {"two spaces", "K7 0116 v3.17", "K7", "-", "-", true},
        {"two v", "Kv0116v3.17", "K", "-", "-", true},
        {"no dot", "K70116-0101v317", "K70116-0101", "-", "-", false},
        {"cut at 16", "K70116-0101v3.17x", "K70116-0101", "3", "17", false},
        {"empty", "", "", "-", "-", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto cache = SmallCache([&](SimModel& m) {
            QByteArray& desc = m.Processor(1)->Module(1)->props[0];
            // Clears the field first, so that nothing of the model's own version stays behind a
            // shorter text.
            desc.replace(308, 16, QByteArray(16, '\0'));
            TP::PutText(desc, 308, QString::fromLatin1(row.text), 16);
        });
        // Starts after the cache is made, so only entries from building the document are counted.
        LogCapture log;
        std::unique_ptr<QDomDocument> doc(H::DomFromCurrent(cache.get(), nullptr));
        ASSERT_TRUE(doc);
        // value(0) gives a null node if the list is empty, and the comparisons then fail instead
        // of reading past the end.
        const QDomNode fe = H::FrontEndNodes(FirstInstrument(doc.get())).value(0);
        EXPECT_EQ(Child(fe, "serial_no").text(), row.serial);
        EXPECT_EQ(Child(fe, "hardware_rev").text(), row.hw);
        EXPECT_EQ(Child(fe, "firmware_rev").text(), row.fw);
        // The warning quotes the text as it was given here, spaces included.
        const QByteArray warning = "Unexpected VexaModuleDesc hardwareVersion value[" + QByteArray(row.text) + "]";
        if (row.warning)
            EXPECT_TRUE(log.Has(warning));
        else
            EXPECT_EQ(log.Count("Unexpected VexaModuleDesc"), 0);
    }
}

TEST(ConfigDocument, PropertyAttributesFromFlagsAndType)
{
    // Module 2's properties 5, 6 and 7 get flags 3, type 200 and type 40.
    auto cache = SmallCache([](SimModel& m) {
        std::vector<QByteArray>& props = m.Processor(1)->Module(2)->props;
        // The type is the byte at 13 and the flags are the two bytes at 14. Property 5 gets new
        // flags only and keeps its type.
        TP::Put16(props[5], 14, 3);
        TP::Put8(props[6], 13, 200);
        TP::Put16(props[6], 14, 2);
        TP::Put8(props[7], 13, 40);
        TP::Put16(props[7], 14, 1);
    });
    std::unique_ptr<QDomDocument> doc(H::DomFromCurrent(cache.get(), nullptr));
    ASSERT_TRUE(doc);
    QDomElement module2;
    // Looks for the module by id, because its position among the nodes depends on how the front
    // ends are grouped.
    for (const QDomNode& m : H::ModuleNodes(FirstInstrument(doc.get())))
        if (H::ModuleID(m, nullptr) == 2)
            module2 = m.toElement();
    const QDomNodeList props = Child(module2, "property_set").childNodes();
    struct Row
    {
        int id;
        const char* type;
        const char* mut;
        const char* noRestore;
    };
    // Read from the cache, since this type comes from the model and not from the edit above.
    const QString type5 = QString::fromLatin1(
        VexaProp::TypeLabel(quint8(CachedPacket(*cache, 1, 2, 5)[13])));
    // Two kinds of missing label are told apart: type 200 gives the text "no-type-label", type 40
    // an empty one. A null type in a row stands for the label of property 5.
    for (const Row& row : {Row{5, nullptr, "1", "2"}, Row{6, "no-type-label", "0", "2"}, Row{7, "", "1", "0"}}) {
        SCOPED_TRACE(row.id);
        const QDomElement e = props.item(row.id).toElement();
        EXPECT_EQ(e.attribute(QStringLiteral("type")), row.type ? QString::fromLatin1(row.type) : type5);
        EXPECT_EQ(e.attribute(QStringLiteral("mutable")), row.mut);
        EXPECT_EQ(e.attribute(QStringLiteral("no_restore")), row.noRestore);
    }
}

TEST(ConfigDocument, ModuleTypeLabelsAndFrontEndWords)
{
    EXPECT_EQ(H::ModuleTypeLabel(0), "Processor");
    EXPECT_EQ(H::ModuleTypeLabel(6), "Surface Hardware");
    // From 8 on the tested numbers have no label of their own, up to the largest value that fits
    // into 16 bits.
    EXPECT_EQ(H::ModuleTypeLabel(8), "Undefined");
    EXPECT_EQ(H::ModuleTypeLabel(9), "Undefined");
    EXPECT_EQ(H::ModuleTypeLabel(0xFFFF), "Undefined");
    // The word is not always a piece of the name: "EMG v2" loses its space and "analog IO" becomes
    // "analog i/o", as in the description. A name that matches no model gives an empty word, not
    // the name itself.
    EXPECT_EQ(H::FrontEndModelWord(QStringLiteral("EMG v2 front end")), "EMGv2");
    EXPECT_EQ(H::FrontEndModelWord(QStringLiteral("analog IO front end")), "analog i/o");
    EXPECT_EQ(H::FrontEndModelWord(QStringLiteral("emg front end")), "");
    EXPECT_EQ(H::TagTxt(QStringLiteral("comment"), H::OpeningTag), "<comment>");
    EXPECT_EQ(H::TagTxt(QStringLiteral("comment"), H::ClosingTag), "</comment>");
}

// ---------------------------------------------------------------------------
// Texts that could break the file

TEST(ConfigText, LabelsAndCommentsRoundTripWhateverTheyHold)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.wfg"));
    auto cache = SmallCache([](SimModel& m) {
        SimProcessorDef* p = m.Processor(1);
        QByteArray& pd = p->Module(0)->props[p->ProcessorDescId()];
        // Empties the whole label field of 128 bytes first, so that the short label is followed by
        // zeros only.
        pd.replace(404, 128, QByteArray(128, '\0'));
        // Nine bytes: "rig ", a Latin-1 micro sign, "V", a control character that XML 1.0 doesn't
        // allow, and two characters that have a meaning in markup. The length is given because
        // they are raw bytes.
        pd.replace(404, 9, QByteArray("rig \xb5V\x01<&", 9));
    });
    // Text outside ASCII, the end mark of an XML comment, and lines that look just like those the
    // file keeps after the document. The last line holds a character reference that has to come
    // back as typed and not as the character it names.
    const QString comment = QString::fromUtf8(
        "checked MD5 \xc2\xb5V \xce\xa9 \xf0\x9f\x98\x80\n"
        "BinData[00ff] -->\n"
        "<!-- BinData[0:32] -->\n"
        "<!-- FileSaveProps[CorvanePropID_1=00] -->\n"
        "<!-- MD5[0123456789abcdef0123456789abcdef] -->\n"
        "&#181; stays as typed");
    ASSERT_TRUE(H::SaveNetworkConfig(cache.get(), path, comment));
    const QByteArray bytes = ReadAll(path);
    for (char c : bytes)
        ASSERT_TRUE(uchar(c) < 0x80);

    QStringList errs;
    std::unique_ptr<QDomDocument> doc(H::DomFromFile(path, &errs));
    ASSERT_TRUE(doc) << errs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errs.isEmpty());
    // The micro sign and the markup characters survive; the control character has become "?".
    EXPECT_EQ(Child(FirstInstrument(doc.get()), "label").text(), QString::fromLatin1("rig \xb5V?<&"));
    // Beyond U+FFFF a character would not come back through Qt's DOM reader.
    const QString written = QString(comment).replace(QString::fromUtf8("\xf0\x9f\x98\x80"), QStringLiteral("?"));
    EXPECT_EQ(Child(doc->documentElement(), "comment").text(), "\n" + written + "\n");
    // This function returns the text as it stands in the file, still escaped. The ampersand is
    // replaced first, because doing it after "<" would turn "&lt;" into "&amp;lt;".
    EXPECT_EQ(H::CommentFromFile(path), QString(written + "\n")
                                            .replace(QLatin1String("&"), QLatin1String("&amp;"))
                                            .replace(QLatin1String("<"), QLatin1String("&lt;")));

    // No comment line takes the role of the BinData, section or checksum line.
    QString binData = H::BinData(path);
    // Finds the real line only: in the comment each "<" is written as "&lt;", so the lines
    // imitating it don't match.
    const int binLine = bytes.indexOf("\n<!-- BinData[") + 1;
    // "<!-- BinData[" has 13 characters and "] -->" with its line end has 6. What lies between
    // them, plus one line end, is what BinData returns.
    EXPECT_EQ(binData, QString::fromLatin1(bytes.mid(binLine + 13, bytes.size() - binLine - 13 - 6) + "\n"));
    std::unique_ptr<quint8[]> desc(
        H::Prop(Child(Child(FirstInstrument(doc.get()), "ungrouped_modules"), "module"), 0, binData, 9));
    EXPECT_TRUE(desc);
    EXPECT_TRUE(H::Sections(path, QStringLiteral("FileSaveProps")).isEmpty());
    EXPECT_FALSE(H::ValidHash(path));
    H::RemoveHash(path);
    // RemoveHash must not take the imitation in the comment for a checksum line, so the file stays
    // as it was.
    EXPECT_EQ(ReadAll(path), bytes);
    ASSERT_TRUE(H::WriteHash(path));
    EXPECT_TRUE(H::ValidHash(path));
    // Takes away the line that WriteHash added, which leaves the bytes from before it.
    H::UpdateChecksum(path);
    EXPECT_EQ(ReadAll(path), bytes);
}

// ---------------------------------------------------------------------------
// The checksum line and sections

class ConfigFileLines : public ::testing::Test
{
protected:
    // These tests rewrite their file, so each of them saves its own and keeps the saved bytes to
    // compare with.
    void SetUp() override
    {
        mPath = mDir.filePath(QStringLiteral("lines.wfg"));
        mCache = SmallCache();
        ASSERT_TRUE(H::SaveNetworkConfig(mCache.get(), mPath, QStringLiteral("c")));
        mSaved = ReadAll(mPath);
    }

    QTemporaryDir mDir;
    QString mPath;
    std::unique_ptr<VexaCatalogFixture> mCache;
    QByteArray mSaved;
};

TEST_F(ConfigFileLines, ChecksumLineWrittenCheckedAndRemoved)
{
    EXPECT_FALSE(H::ValidHash(mPath));
    EXPECT_FALSE(H::UpdateChecksum(mPath));
    EXPECT_EQ(ReadAll(mPath), mSaved);  // nothing to remove: byte for byte the same

    ASSERT_TRUE(H::WriteHash(mPath));
    const QByteArray summed = ReadAll(mPath);
    // Adding the checksum must not touch a byte of what it sums.
    ASSERT_TRUE(summed.startsWith(mSaved));
    const QByteArray line = summed.mid(mSaved.size());
    // The sum covers everything before the line, the line end of the BinData line included. The
    // checksum line itself has no line end.
    EXPECT_EQ(line, "<!-- MD5[" + QCryptographicHash::hash(mSaved, QCryptographicHash::Md5).toHex() + "] -->");
    EXPECT_TRUE(H::ValidHash(mPath));
    ASSERT_TRUE(H::WriteHash(mPath));  // replaces the line rather than summing it
    EXPECT_EQ(ReadAll(mPath), summed);

    // Any line after it, or a changed byte above it, breaks it.
    ASSERT_TRUE(WriteAll(mPath, summed + "\n"));
    EXPECT_FALSE(H::ValidHash(mPath));
    ASSERT_TRUE(WriteAll(mPath, summed + "\n<!-- AnlgRouting[ 1 ] -->\n"));
    EXPECT_FALSE(H::ValidHash(mPath));
    QByteArray changed = summed;
    // Changes one character of the comment and keeps the length, so the old checksum line now
    // stands under text it doesn't match.
    changed.replace("<comment>\nc\n", "<comment>\nd\n");
    ASSERT_TRUE(WriteAll(mPath, changed));
    EXPECT_FALSE(H::ValidHash(mPath));

    EXPECT_FALSE(H::RemoveHash(mPath));
    // The line goes even though its sum was wrong, and the changed comment above it stays.
    EXPECT_EQ(ReadAll(mPath), QByteArray(mSaved).replace("<comment>\nc\n", "<comment>\nd\n"));
    EXPECT_FALSE(H::ValidHash(mDir.filePath(QStringLiteral("missing.wfg"))));
    EXPECT_FALSE(H::WriteHash(mDir.filePath(QStringLiteral("missing.wfg"))));
}

TEST_F(ConfigFileLines, SectionsAppendedAndReadBack)
{
    // Starts with a checksum line, so that the first section has one to remove; left in place, it
    // would no longer be the last line.
    ASSERT_TRUE(H::WriteHash(mPath));
    const QString props = QStringLiteral("CorvanePropID_3=0400000001020003");
    ASSERT_TRUE(H::AppendSection(mPath, QStringLiteral("FileSaveProps"), props));
    // The last argument asks for an empty line before the section; the expected text below shows
    // it before both AnlgRouting lines and not before FileSaveProps.
    ASSERT_TRUE(H::AppendSection(mPath, QStringLiteral("AnlgRouting"), QStringLiteral(" 1  2 "), true));
    ASSERT_TRUE(H::AppendSection(mPath, QStringLiteral("AnlgRouting"), QString(), true));
    EXPECT_EQ(H::UpdateChecksum(mPath), false);

    // The checksum line went with the first section; the lines follow the BinData line.
    EXPECT_EQ(ReadAll(mPath), mSaved + "<!-- FileSaveProps[" + props.toLatin1()
                                  + "] -->\n\n<!-- AnlgRouting[ 1  2 ] -->\n\n<!-- AnlgRouting[] -->\n");
    EXPECT_EQ(H::Sections(mPath, QStringLiteral("FileSaveProps")), QStringList{props});
    // Sections of one name come back in file order with their spaces, and an empty one counts as
    // an entry.
    EXPECT_EQ(H::Sections(mPath, QStringLiteral("AnlgRouting")), (QStringList{" 1  2 ", ""}));
    EXPECT_TRUE(H::Sections(mPath, QStringLiteral("DigRouting")).isEmpty());
    // "FileSave" is only the beginning of a name in the file, and the whole name has to match.
    EXPECT_TRUE(H::Sections(mPath, QStringLiteral("FileSave")).isEmpty());
    EXPECT_TRUE(H::IsValid(mPath));
    EXPECT_FALSE(H::BinData(mPath).isEmpty());

    // A last line without a line end is not run on.
    ASSERT_TRUE(WriteAll(mPath, mSaved + "<!-- DigRouting[ 7 ] -->"));
    // The file now ends right after "-->". The new section has to start a line of its own, or
    // neither of the two could be found again.
    ASSERT_TRUE(H::AppendSection(mPath, QStringLiteral("FileSaveOptions"), QStringLiteral("x")));
    EXPECT_EQ(H::Sections(mPath, QStringLiteral("DigRouting")), QStringList{" 7 "});
    EXPECT_EQ(H::Sections(mPath, QStringLiteral("FileSaveOptions")), QStringList{"x"});
}

TEST_F(ConfigFileLines, SectionsThatCouldNotBeReadBackAreRefused)
{
    struct Row
    {
        const char* name;
        const char* content;
    };
    // A name may not be empty, hold a bracket, or be one of the two that mark lines with a role of
    // their own. Content may not hold line ends or brackets, which would end the section early,
    // nor "--", which XML forbids inside a comment.
    const Row rows[] = {{"", "x"},          {"Bin[Data", "x"}, {"BinData", "x"}, {"MD5", "x"},
                        {"A", "two\nlines"}, {"A", "cr\r"},     {"A", "a]b"},     {"A", "a[b"},
                        {"A", "<!-- x"},     {"A", "x -->"},    {"A", "a--b"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " / " + row.content);
        EXPECT_FALSE(H::AppendSection(mPath, QString::fromLatin1(row.name), QString::fromLatin1(row.content)));
    }
    // Compared after all the rows, so a refused section that had left even part of a line would
    // show.
    EXPECT_EQ(ReadAll(mPath), mSaved);
    EXPECT_FALSE(H::AppendSection(mDir.filePath(QStringLiteral("missing.wfg")), QStringLiteral("A"),
                                  QStringLiteral("x")));
    // A refusal must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(mDir.filePath(QStringLiteral("missing.wfg"))));
}
