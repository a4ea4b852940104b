// define.dat: creation, the check, repair, the two reads and the exit write.
#include "settings/settings.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <optional>

namespace qv::settings {
namespace {

using Content = std::vector<std::uint8_t>;

// Builds a four-byte file that passes the check: the fourth byte is checkvalue of the first three,
// cut to a byte, which loses nothing for the values the first test covers.
Content valid(std::uint8_t reserved, std::uint8_t passmode, std::uint8_t noconfirm) {
    return {reserved, passmode, noconfirm, static_cast<std::uint8_t>(checkvalue(reserved, passmode, noconfirm))};
}

// The launcher's defaults as file content; the launcher cases below read them back as passmode 1
// and noconfirm 0.
const Content defaultfile{defaults.begin(), defaults.end()};

// Each test gets a fresh temporary folder and a fault-injecting wrapper, so call counts start at
// zero and nothing fails until a test arms it.
class Settings : public ::testing::Test {
protected:
    test::TempDir dir;
    FaultyFileSystem fs{nativefilesystem()};
    std::string path = definepath(dir.path() + fs.separator());
};

TEST_F(Settings, EverythingTheProgramWritesPassesItsOwnCheck) {
    // Every passmode from 0 to 6 with either noconfirm and reserved 0: the check must stay below
    // 256 to fit its byte.
    for (std::uint8_t passmode = 0; passmode <= 6; ++passmode) {
        for (std::uint8_t noconfirm = 0; noconfirm <= 1; ++noconfirm) {
            EXPECT_LT(checkvalue(0, passmode, noconfirm), 256u);
        }
    }
    EXPECT_EQ(defaults[3], checkvalue(0, 1, 0));
}

// One launcher case: the file before the read, the values the read must return, and the file it
// must leave behind.
struct LaunchCase {
    const char* what;
    std::optional<Content> before;  // nullopt: no file
    std::uint8_t passmode;
    std::uint8_t noconfirm;
    std::optional<Content> after;   // nullopt: unchanged
};

class LauncherRead : public Settings, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LauncherRead, CreatesChecksAndRepairs) {
    if (GetParam().before) test::writefile(path, *GetParam().before);
    const LauncherValues values = readlaunchersettings(fs, path);
    EXPECT_EQ(values.passmode, GetParam().passmode);
    EXPECT_EQ(values.noconfirm, GetParam().noconfirm);
    // With after unset the file must stay exactly as written, extra bytes included.
    EXPECT_EQ(test::readfile(path), GetParam().after.value_or(GetParam().before.value_or(Content{})));
}

// A bad check, too few bytes or no file yields the defaults and a rewritten file; a good check is
// taken as it stands, even with passmode 0 or 7, noconfirm 2, reserved 9 or bytes past the fourth.
INSTANTIATE_TEST_SUITE_P(Files, LauncherRead, ::testing::Values(
    LaunchCase{"missing", std::nullopt, 1, 0, defaultfile},
    LaunchCase{"wrong_check", Content{0, 3, 0, 0}, 1, 0, defaultfile},
    LaunchCase{"all_255", Content{255, 255, 255, 255}, 1, 0, defaultfile},
    LaunchCase{"zero_mode", valid(0, 6, 0), 6, 0, std::nullopt},
    LaunchCase{"no_mode_0", valid(0, 0, 0), 0, 0, std::nullopt},
    LaunchCase{"no_mode_7", valid(0, 7, 1), 7, 1, std::nullopt},
    LaunchCase{"noconfirm_2", valid(0, 2, 2), 2, 2, std::nullopt},
    LaunchCase{"reserved_set", valid(9, 4, 0), 4, 0, std::nullopt},
    LaunchCase{"longer_file", Content{0, 5, 1, static_cast<std::uint8_t>(checkvalue(0, 5, 1)), 77, 88}, 5, 1, std::nullopt},
    LaunchCase{"short_file", Content{0, 3}, 1, 0, defaultfile},
    LaunchCase{"empty_file", Content{}, 1, 0, defaultfile}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(Settings, AnUnreadableFileIsRepaired) {
    test::writefile(path, valid(0, 3, 1));
    // The second read call through the wrapper fails, so the valid file is treated as bad and
    // replaced by the defaults.
    fs.failnth(FsOp::read, 2);
    const LauncherValues values = readlaunchersettings(fs, path);
    EXPECT_EQ(values.passmode, 1);
    EXPECT_EQ(values.noconfirm, 0);
    EXPECT_EQ(test::readfile(path), defaultfile);
}

TEST_F(Settings, AFileThatCannotBeWrittenLeavesTheDefaultsInMemory) {
    // Every createalways from the first on fails: the defaults cannot be written, no file appears,
    // and the main read then finds nothing.
    fs.failnth(FsOp::createalways, 1, true);
    const LauncherValues values = readlaunchersettings(fs, path);
    EXPECT_EQ(values.passmode, 1);
    EXPECT_EQ(values.noconfirm, 0);
    EXPECT_FALSE(test::exists(path));
    EXPECT_EQ(readmainsettings(fs, path), std::nullopt);
}

TEST_F(Settings, TheMainReadTakesTheBytesAsTheyStand) {
    test::writefile(path, Content{0, 4, 1, 0});  // no check here: the launcher has run
    // The check byte 0 is wrong, yet the main read returns all four bytes unchanged.
    EXPECT_EQ(readmainsettings(fs, path), (Bytes{0, 4, 1, 0}));
}

struct PassCase {
    std::uint8_t passmode;
    int item;
    std::int32_t passcount;
    bool zerowrite;
};

class PassModes : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassModes, MapToPassesAndAMenuItem) {
    std::int32_t passcount = 0;
    // Starts at true so that a mode which clears zerowrite shows it.
    bool zerowrite = true;
    applypassmode(GetParam().passmode, passcount, zerowrite);
    EXPECT_EQ(passitem(GetParam().passmode), GetParam().item);
    EXPECT_EQ(passcount, GetParam().passcount);
    EXPECT_EQ(zerowrite, GetParam().zerowrite);
}

// Modes 1 to 5 give that many passes and menu item mode minus one; 6 gives one pass with zerowrite
// and item 5; 0, 7 and 255 give item -1 and no passes.
INSTANTIATE_TEST_SUITE_P(Table, PassModes, ::testing::Values(
    PassCase{0, -1, 0, 0}, PassCase{1, 0, 1, 0}, PassCase{2, 1, 2, 0}, PassCase{3, 2, 3, 0},
    PassCase{4, 3, 4, 0}, PassCase{5, 4, 5, 0}, PassCase{6, 5, 1, 1}, PassCase{7, -1, 0, 0},
    PassCase{255, -1, 0, 0}));

struct WriteCase {
    const char* what;
    std::int32_t passcount;
    bool zerowrite;
    bool confirm;
    Content after;
};

class ExitWrite : public Settings, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ExitWrite, StoresFourBytesThatPassTheCheck) {
    // Five bytes beforehand, so matching the four-byte result also shows the file is cut to
    // length.
    test::writefile(path, Content{1, 2, 3, 4, 5});
    writesettings(fs, path, GetParam().passcount, GetParam().zerowrite, GetParam().confirm);
    EXPECT_EQ(test::readfile(path), GetParam().after);
    const LauncherValues values = readlaunchersettings(fs, path);  // and the next start accepts them
    EXPECT_EQ(values.passmode, GetParam().after[1]);
}

// Passcount 1 with zerowrite is stored as mode 6, and confirm false as noconfirm 1.
INSTANTIATE_TEST_SUITE_P(Table, ExitWrite, ::testing::Values(
    WriteCase{"four_passes", 4, 0, true, valid(0, 4, 0)},
    WriteCase{"zero_mode_no_confirm", 1, 1, false, valid(0, 6, 1)},
    WriteCase{"no_mode", 0, 0, true, valid(0, 0, 0)}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(Settings, TheExitWriteDoesNotRecreateAMissingFile) {
    // With no file present, the write leaves none rather than creating one.
    writesettings(fs, path, 3, 0, true);
    EXPECT_FALSE(test::exists(path));
}

}  // namespace
}  // namespace qv::settings
