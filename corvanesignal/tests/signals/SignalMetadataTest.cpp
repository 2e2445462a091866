// The signal description on its own: GUID text, full type text, the label
// tables, the attribute table as a browser reads it, and the list meta-type
// crossing a queued connection.
#include "VexaSignalAttributeDescriptor.h"
#include "VexaSignalMetadata.h"

#include "TestUtil.h"

#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds a signal that differs between tests only in GUID, source module type and stream label;
// everything else is fixed, so the expectations can be written as literals. The caller owns the
// object through the unique_ptr, since no parent is set.
std::unique_ptr<VexaSignalMetadata> Make(quint32 guid, quint16 sourceModuleType, const QString& streamLabel)
{
    return std::make_unique<VexaSignalMetadata>(guid, 0x01010007, 2, QStringLiteral("garrit2+stim front end"),
                                                sourceModuleType, 1, QStringLiteral("raw"),
                                                QStringLiteral("elec1"), QStringLiteral("probe_08.12"), streamLabel,
                                                QStringLiteral("elec1 raw"), true, false, true, 0x0004, -8192.0f,
                                                8191.75f, 1e-6f);
}

} // namespace

TEST(SignalMetadata, ConstructionStoresEveryFieldAndNothingElse)
{
    const auto md = Make(0x01020304, 1, QStringLiteral("raw"));
    EXPECT_EQ(md->parent(), nullptr);
    EXPECT_EQ(md->mGUID, 0x01020304u);
    EXPECT_EQ(md->mSourceGUID, 0x01010007u);
    EXPECT_EQ(md->mModuleType, 2);
    EXPECT_EQ(md->mSourceModuleLabel, QStringLiteral("garrit2+stim front end"));
    EXPECT_EQ(md->mSourceModuleType, 1);
    EXPECT_EQ(md->mStreamType, 1);
    EXPECT_EQ(md->mTypeLabel, QStringLiteral("raw"));
    EXPECT_EQ(md->mSourceLabel, QStringLiteral("elec1"));
    EXPECT_EQ(md->mChannelLabel, QStringLiteral("probe_08.12"));
    EXPECT_EQ(md->mStreamLabel, QStringLiteral("raw"));
    EXPECT_EQ(md->mSignalLabel, QStringLiteral("elec1 raw"));
    EXPECT_TRUE(md->mSelected);
    EXPECT_FALSE(md->mHighlighted);
    EXPECT_TRUE(md->mPublished);
    EXPECT_EQ(md->mStreamFlags, 0x0004);
    EXPECT_FLOAT_EQ(md->mMinVoltage, -8192.0f);
    EXPECT_FLOAT_EQ(md->mMaxVoltage, 8191.75f);
    EXPECT_FLOAT_EQ(md->mUnitScale, 1e-6f);
    // The last three checks cover fields that have no constructor argument. They must start empty
    // or at zero, because a signal set counts its passes in mRefreshCount from there.
    EXPECT_TRUE(md->mUnits.isEmpty());
    EXPECT_EQ(md->mRefreshCount, 0);
    EXPECT_TRUE(md->mAttributes.isEmpty());
}

TEST(SignalMetadata, GuidAndFullTypeTexts)
{
    struct Row
    {
        const char* name;
        quint32 guid;
        quint16 sourceModuleType;
        const char* streamLabel;
        const char* guidText;
        const char* fullType;
    };
    // The GUID text prints the bytes from highest to lowest in decimal, so 0x01220304 gives 1,
    // 0x22 = 34, 3 and 4. The last three rows show that type 8 and everything tried above it share
    // the label Undefined.
    const Row rows[] = {
        {"front-end raw", 0x01220304, 1, "raw", "1.34.3.4", "Vuriz Hardware_raw"},
        {"zero", 0, 0, "Heartbeat", "0.0.0.0", "Processor_Heartbeat"},
        {"all bytes high", 0xFFFEFDFC, 5, "NEV Legacy Events", "255.254.253.252", "Digital Inputs_NEV Legacy Events"},
        {"last table entry", 0x01000100, 8, "x", "1.0.1.0", "Undefined_x"},
        {"type beyond the table", 0x01000100, 9, "x", "1.0.1.0", "Undefined_x"},
        {"largest type", 0x01000100, 0xFFFF, "", "1.0.1.0", "Undefined_"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto md = Make(row.guid, row.sourceModuleType, QString::fromLatin1(row.streamLabel));
        EXPECT_EQ(md->GUIDString(), QString::fromLatin1(row.guidText));
        // The prefix comes from the source module type, not from the module type, which Make fixes
        // at 2. The underscore is written even when the stream label is empty, hence the expected
        // text "Undefined_".
        EXPECT_EQ(md->FullSignalType(), QString::fromLatin1(row.fullType));
    }
}

TEST(SignalMetadata, LabelTables)
{
    const QStringList modules = {"Processor",      "Vuriz Hardware",   "Vuriz Processing",
                                 "Stim",           "Analog Inputs",    "Digital Inputs",
                                 "Surface Hardware", "Surface Processing", "Undefined"};
    // The position in the list is the module type number, so reordering the table changes the
    // meaning of stored types. The raw array and the lookup function must agree on each index.
    for (int i = 0; i < modules.size(); ++i) {
        EXPECT_EQ(QString::fromLatin1(VEXA_MODULE_TYPE_LABELS_PRETTY[i]), modules[i]);
        EXPECT_EQ(VexaModuleTypeLabel(quint32(i)), modules[i]);
    }
    EXPECT_EQ(VexaModuleTypeLabel(9), QStringLiteral("Undefined"));
    const QStringList streams = {"Invalid",    "Continuous", "Spike",       "Digital", "Digest",
                                 "Multi-Part", "Nev Legacy", "Proprietary", "Float"};
    for (int i = 0; i < streams.size(); ++i)
        EXPECT_EQ(VexaStreamTypeLabel(quint32(i)), streams[i]);
    // An unknown stream type falls back to entry 0, whereas an unknown module type falls back to
    // the last entry.
    EXPECT_EQ(VexaStreamTypeLabel(9), QStringLiteral("Invalid"));
    EXPECT_EQ(VexaStreamTypeLabel(255), QStringLiteral("Invalid"));
}

TEST(SignalMetadata, AttributeTableGivesFourteenColumnsInOrder)
{
    const QList<VexaSignalAttributeDescriptor> table = VexaSignalAttributeTable();
    // This has to be an ASSERT, because the checks below index rows 8 and 19 directly.
    ASSERT_EQ(table.size(), 20);
    QStringList names;
    QStringList columns;
    for (const VexaSignalAttributeDescriptor& row : table) {
        names << row.name;
        EXPECT_FALSE(row.description.isEmpty()) << row.name.toStdString();
        if (row.visible)
            columns << row.name;
    }
    EXPECT_EQ(names, (QStringList{"Processor Label", "ModuleID", "ModuleTypeID", "ModuleTypeLabel",
                                  "SourceDescGUID", "SourceModuleTypeID", "Source Input Address", "Class",
                                  "Serial No.", "Channel", "DataType", "Type", "Samp/sec", "IsRecording",
                                  "ModuleIDLabel", "Source FrontEnd Address", "Signal Is Hidden",
                                  "Output Stream ID", "Stream Flags", "Channel Map Group"}));
    // The first six rows are hidden and the other 14 are visible, so the browser's columns are the
    // name list from index 6 on, in table order.
    EXPECT_EQ(columns, names.mid(6));
    EXPECT_EQ(table[8].description, QStringLiteral("Front End Serial Number)"));
    EXPECT_EQ(table[19].description,
              QStringLiteral("Name of group that mapped channel belongs to (e.g. probe_08, etc...)"));
}

// A receiver on another thread, so the list goes through a queued call.
class ListReceiver : public QObject
{
    Q_OBJECT
public:
    SigMDataList got;
    int calls = 0;
public slots:
    // The parameter type must be spelled exactly SigMDataList, since the string-based connect
    // below matches signatures by text.
    void Take(SigMDataList sigs)
    {
        got = sigs;
        ++calls;
    }
};

class ListSender : public QObject
{
    Q_OBJECT
signals:
    void Send(SigMDataList sigs);
};

TEST(SignalMetadata, ListMetaTypeRegistersOnceAndCrossesThreads)
{
    RegisterSignalMetatypes();
    // The lookup by name yields UnknownType until the type is registered. A queued connection
    // needs that registration to copy the argument into the event.
    const int id = QMetaType::type("SigMDataList");
    ASSERT_NE(id, int(QMetaType::UnknownType));
    RegisterSignalMetatypes();
    // A second registration must hand back the same id, so callers may register repeatedly.
    EXPECT_EQ(QMetaType::type("SigMDataList"), id);

    QThread thread;
    ListReceiver receiver;
    // The receiver has to live on the other thread before the emit: an automatic connection
    // compares threads at that moment and queues the call only if they differ.
    receiver.moveToThread(&thread);
    thread.start();
    ListSender sender;
    QObject::connect(&sender, SIGNAL(Send(SigMDataList)), &receiver, SLOT(Take(SigMDataList)));
    const auto a = Make(1, 1, QStringLiteral("raw"));
    const auto b = Make(2, 1, QStringLiteral("raw"));
    emit sender.Send(SigMDataList{a.get(), b.get()});
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return receiver.calls == 1; }, 5000));
    // The event loop is stopped and joined before the list is read and before the QThread is
    // destroyed, as destroying a running QThread aborts the program.
    thread.quit();
    thread.wait();
    // The comparison is by pointer. Queuing copies the list but not the signals, so the sender
    // must keep them alive until the receiver has finished with them.
    EXPECT_EQ(receiver.got, (SigMDataList{a.get(), b.get()}));
}

#include "SignalMetadataTest.moc"
