// A saved configuration compared with live networks: the simulator and the
// cache server host as child processes, this process attached as an
// application. A file saved from the full model compares identical with
// it; the hardware changes (a front end replaced within its part number,
// moved to another port, one more plugged in) are each a new network on an
// edited copy of the model, since a hardware change stops the server's
// network.
#include "ConfigTestSupport.h"
#include "LiveNetwork.h"
#include "ModelEdits.h"
#include "VexaGlobals.h"
#include "VexaNetworkConfigHelper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using H = VexaNetworkConfigHelper;

namespace {

using Network = TestUtil::LiveNetwork;

// One more 32-channel front end, on port A slot 3, with its processing module.
const ModuleEdit AddFrontEndA3 = AddFrontEnd(9, 0, 2, 128, "garrit2+stim front end", "K70116", "0105");

struct HardwareChange
{
    const char* name;
    ModuleEdit edit;
    int code;
    QStringList errors;
    QStringList warnings;
};

void PrintTo(const HardwareChange& row, std::ostream* os)
{
    *os << row.name;
}

// The file saved by a client from the full model, once per run: from the
// network given, or from one started for it.
QString SavedFile(Network* live, std::string* why)
{
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty())
        return path;
    Network own;
    if (!live) {
        if (!own.Start(QStringLiteral("full"), why))
            return QString();
        live = &own;
    }
    const QString file = dir.filePath(QStringLiteral("full.wfg"));
    if (!H::SaveNetworkConfig(live->client.get(), file, QStringLiteral("saved from the full model"))) {
        *why = "not saved";
        return QString();
    }
    path = file;
    return path;
}

class ConfigCompareSession : public ::testing::TestWithParam<HardwareChange>
{
protected:
    static void SetUpTestSuite() { InitAppGlobals(5, 0); }
};

} // namespace

TEST(ConfigCompareSaved, FileSavedFromTheNetworkComparesIdentical)
{
    InitAppGlobals(5, 0);
    Network full;
    std::string why;
    ASSERT_TRUE(full.Start(QStringLiteral("full"), &why)) << why;
    const QString saved = SavedFile(&full, &why);
    ASSERT_FALSE(saved.isEmpty()) << why;
    QStringList errors;
    QStringList warnings;
    EXPECT_EQ(H::Compare(saved, full.client.get(), &errors, &warnings), 0);
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(warnings.isEmpty());
}

TEST_P(ConfigCompareSession, HardwareChanged)
{
    const HardwareChange& row = GetParam();
    std::string why;
    const QString saved = SavedFile(nullptr, &why);
    ASSERT_FALSE(saved.isEmpty()) << why;

    QTemporaryDir dir;
    const QString model = EditedModel(dir, row.edit);
    ASSERT_FALSE(model.isEmpty());
    Network changed;
    ASSERT_TRUE(changed.Start(model, &why)) << why;
    QStringList errors;
    QStringList warnings;
    EXPECT_EQ(H::Compare(saved, changed.client.get(), &errors, &warnings), row.code);
    EXPECT_EQ(errors, row.errors);
    EXPECT_EQ(warnings, row.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ConfigCompareSession,
    ::testing::Values(
        HardwareChange{"front_end_replaced_within_its_part_number", SetVars(3, {{"serial", "0999"}}), 2,
                       {"A,2,K70122-0102,K70122-0999"}, {}},
        HardwareChange{"front_end_moved_to_another_port", SetVars(3, {{"port", 1}, {"slot", 2}}), 5, {}, {}},
        HardwareChange{"one_more_front_end", AddFrontEndA3, 0, {}, {"A,3,K70116-0105,garrit2+stim"}}),
    [](const auto& info) { return std::string(info.param.name); });
