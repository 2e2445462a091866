// The global electrode map in a live session: a map file goes onto
// processor 1 through the cache's channel-map loader (server forwarding, the
// simulator's acknowledgements), and a client's global map reads the labels
// back as the file map reads the file; once the labels are cleared there is
// no global map.
#include "CorvaneException.h"
#include "ElectrodeMap.h"
#include "LiveNetwork.h"
#include "LogCapture.h"
#include "VexaGlobals.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ElectrodeMapSession, GlobalMapFollowsTheLoadedFile)
{
    InitAppGlobals(5, 0);
    TestUtil::LiveNetwork net;
    std::string why;
    ASSERT_TRUE(net.Start(QStringLiteral("full"), &why)) << why;
    VexaClient* client = net.client.get();

    // Three-field lines: column and row counted from 1 in the file.
    struct Line
    {
        quint8 channel;
        int column;
        int row;
    };
    const Line lines[] = {{1, 2, 3}, {2, 5, 1}, {3, 4, 4}};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("grid.map"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    for (const Line& l : lines)
        file.write(QStringLiteral("1.A.1.00%1; A.e%1; %2.%3\n").arg(l.channel).arg(l.column).arg(l.row).toLatin1());
    file.close();

    QStringList errors;
    ASSERT_TRUE(net.LoadChannelMap(path, &errors)) << errors.join('\n').toStdString();
    ASSERT_TRUE(client->ProcHasMappedChannels(1));

    const ElectrodeMap fileMap(client, path);
    const ElectrodeMap global(client);
    EXPECT_EQ(global.MapFilePath(), ElectrodeMap::GlobalMapLabel);
    // The channel-map reader drops the blanks that the file map keeps.
    EXPECT_EQ(fileMap.Arrays(), QStringList{QStringLiteral(" A")});
    EXPECT_EQ(global.Arrays(), QStringList{QStringLiteral("A")});
    for (const Line& l : lines) {
        SCOPED_TRACE(int(l.channel));
        const quint32 pin = 0x01000000u | l.channel;
        EXPECT_EQ(global.ArrayLabel(pin), QStringLiteral("A"));
        EXPECT_EQ(global.ElecLabel(pin), fileMap.ElecLabel(pin));
        EXPECT_EQ(global.ElecID(pin), quint32(l.channel));
        EXPECT_EQ(fileMap.ElecID(pin), quint32(l.channel));
        const ElectrodePosition g = global.ElecPos(pin);
        const ElectrodePosition f = fileMap.ElecPos(pin);
        EXPECT_EQ(QList<int>({g.x, g.y, g.z}), QList<int>({l.column - 1, l.row - 1, 0}));
        EXPECT_EQ(QList<int>({f.x, f.y, f.z}), QList<int>({l.column, l.row, 0}));
    }
    EXPECT_EQ(global.PinsByElec(), fileMap.PinsByElec());

    LogCapture log;
    client->ProcClearChannelMap(1);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !client->ProcHasMappedChannels(1); }, 5000));
    try {
        ElectrodeMap cleared(client);
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("Global map is ethier invalid or does not exist.")});
    }
    EXPECT_EQ(log.Count("Error parsing Global Map"), 0);
}

} // namespace
