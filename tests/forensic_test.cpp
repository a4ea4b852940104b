// What a shred job leaves on the disk, read back from small images mounted through a loop
// device (root only): files holding known markers are shredded, the image is unmounted, and its
// raw bytes are searched for the markers. On ext4 and xfs an overwrite reaches the old blocks
// and no copy may remain. On btrfs new data goes to new blocks, so copies do remain; there the
// program must say so, before and after, instead of reporting plain success. A btrfs file marked
// no-copy-on-write is overwritten in place and must leave nothing.
#include "app/launcher.h"
#include "engine/engine.h"
#include "settings/settings.h"
#include "tests/support/jobfrontend.h"
#include "tests/support/support.h"
#include "toolkit/headless.h"
#include "ui/main_window.h"
#include "ui/warning_dialog.h"
#include "ui/closing_notice.h"
#include "ui/services.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qv {
namespace {

using test::TempDir;

// Runs a shell command; its exit status, and what it printed on stdout and stderr.
int run(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char block[512];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) output.append(block, n);
    return ::pclose(pipe);
}

std::string shellword(const std::string& path) { return "'" + path + "'"; }

// Occurrences of each marker in the file, read in blocks (an image is hundreds of megabytes).
// The markers cannot overlap themselves, so every occurrence is counted once.
std::vector<std::size_t> occurrences(const std::string& file, const std::vector<std::string>& markers) {
    std::vector<std::size_t> counts(markers.size(), 0);
    std::size_t longest = 0;
    for (const std::string& m : markers) longest = std::max(longest, m.size());
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    std::string window;  // the last longest-1 bytes of the previous block, then this block
    std::vector<char> block(4 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) break;
        window.append(block.data(), got);
        for (std::size_t k = 0; k < markers.size(); ++k) {
            for (std::size_t at = window.find(markers[k]); at != std::string::npos;
                 at = window.find(markers[k], at + markers[k].size())) {
                ++counts[k];
            }
        }
        window.erase(0, window.size() - std::min(window.size(), longest - 1));
    }
    return counts;
}

// A file whose content is `marker` repeated up to `size` bytes.
struct Planted {
    const char* relative;
    std::string marker;
    std::size_t size;
    bool nocow = false;  // in the folder marked no-copy-on-write (btrfs only)
};

// A file system to make on the image; `weak` is what the program should call it when an
// overwrite there cannot reach the old data, "" when it can.
struct Kind {
    const char* name;
    const char* mkfs;
    std::uint64_t imagesize;
    const char* weak;
};

const Kind ext4{"ext4", "mkfs.ext4 -q -F", 32ULL << 20, ""};
const Kind xfs{"xfs", "mkfs.xfs -q -f", 300ULL << 20, ""};  // the least that mkfs.xfs makes
const Kind btrfs{"btrfs", "mkfs.btrfs -q -f", 128ULL << 20, "btrfs"};

struct Mode {
    const char* name;
    bool zerowrite;
};

class Image : public ::testing::Test {
protected:
    // Makes and mounts an image of this kind; skips the test where loop devices cannot be had.
    void mountimage(const Kind& kind) {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a loop device";
        imagesize = kind.imagesize;
        image = work / "disk.img";
        mountpoint = work / "mnt";
        test::makefolder(mountpoint);
        std::string output;
        if (run("truncate -s " + std::to_string(kind.imagesize) + " " + shellword(image), output) != 0 ||
            run(std::string(kind.mkfs) + " " + shellword(image), output) != 0) {
            FAIL() << "cannot make an " << kind.name << " image (scripts/setup.sh installs the tools): " << output;
        }
        if (run("mount -o loop " + shellword(image) + " " + shellword(mountpoint), output) != 0) {
            GTEST_SKIP() << "cannot mount the image through a loop device: " << output;
        }
        mounted = true;
    }

    void TearDown() override { unmount(); }

    bool unmount() {
        if (!mounted) return true;
        std::string output;
        if (run("umount " + shellword(mountpoint), output) != 0) {
            ADD_FAILURE() << "umount: " << output;
            // Do not leave the image mounted behind the temporary folder's removal.
            run("umount -l " + shellword(mountpoint), output);
            mounted = false;
            return false;
        }
        mounted = false;
        return true;
    }

    // Writes the files beneath `tree`; the no-copy-on-write folder is marked while still empty,
    // since the mark only takes on files created in it afterwards.
    void plant(const std::string& tree, const std::vector<Planted>& planted) {
        for (const Planted& p : planted) {
            const std::string path = tree + "/" + p.relative;
            const std::string folder = path.substr(0, path.rfind('/'));
            if (!test::exists(folder)) {
                test::makefolder(folder);
                std::string output;
                if (p.nocow) {
                    ASSERT_EQ(run("chattr +C " + shellword(folder), output), 0) << output;
                }
            }
            std::string content;
            while (content.size() < p.size) content += p.marker;
            content.resize(p.size);
            test::writefile(path, content);
        }
        ::sync();
    }

    TempDir work;
    std::string image;
    std::string mountpoint;
    std::uint64_t imagesize = 0;
    bool mounted = false;
};

class Forensic : public Image, public ::testing::WithParamInterface<std::tuple<Kind, Mode>> {
protected:
    void SetUp() override { mountimage(std::get<0>(GetParam())); }
};

TEST_P(Forensic, NoCopyRemainsWhereAnOverwriteReachesTheOldData) {
    const auto& [kind, mode] = GetParam();
    const bool weak = kind.weak[0] != '\0';
    const std::string tree = mountpoint + "/tree";
    // One marker a file, so that each file's remains are counted on their own.
    std::vector<Planted> planted = {
        {"small.txt", "<<QV-FORENSIC-SMALL-7c1e>>", 100},
        {"a/notes.txt", "<<QV-FORENSIC-NOTES-52b9>>", 20000},
        {"a/b/big.bin", "<<QV-FORENSIC-BIG-e03d>>", 5000123},  // several chunks and a remainder
    };
    if (weak) {
        planted.push_back({"nocow/tiny.txt", "<<QV-FORENSIC-NOCOW-TINY-19af>>", 100, true});
        planted.push_back({"nocow/inplace.bin", "<<QV-FORENSIC-NOCOW-6d20>>", 1500007, true});
    }
    ASSERT_NO_FATAL_FAILURE(plant(tree, planted));
    std::vector<std::string> markers;
    for (const Planted& p : planted) markers.push_back(p.marker);
    const std::vector<std::size_t> before = occurrences(image, markers);
    for (std::size_t k = 0; k < planted.size(); ++k) {
        ASSERT_GT(before[k], 0u) << planted[k].relative << " is not on the image: the search cannot work";
    }

    RecordingPause pause;
    Engine engine(nativefilesystem(), pause);
    engine.resetjob();
    engine.passcount = 1;
    engine.zerowrite = mode.zerowrite;
    engine.collectpath(tree);
    // The files that copy-on-write keeps, and only those, are counted and named.
    const std::int32_t expected = weak ? 3 : 0;
    EXPECT_EQ(engine.weakcount, expected);
    EXPECT_EQ(engine.weakfilesystems, weak ? std::set<std::string>{kind.weak} : std::set<std::string>{});
    test::RecordingFrontEnd frontend(engine);
    ASSERT_TRUE(engine.shredjob(frontend));
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(frontend.events, std::vector<std::string>{"finish 0"});
    EXPECT_FALSE(test::exists(tree));

    ASSERT_TRUE(unmount());
    const std::vector<std::size_t> after = occurrences(image, markers);
    for (std::size_t k = 0; k < planted.size(); ++k) {
        const bool reached = !weak || planted[k].nocow;
        if (reached) {
            EXPECT_EQ(after[k], 0u) << planted[k].relative << " (" << planted[k].size << " bytes): " << after[k]
                                    << " of " << before[k] << " copies of its marker remain";
        }
        std::printf("%s, %s, %s: %zu bytes; marker copies on the %llu-byte image: %zu before, %zu after%s\n",
                    kind.name, mode.name, planted[k].relative, planted[k].size,
                    static_cast<unsigned long long>(imagesize), before[k], after[k],
                    reached ? "" : " (overwriting cannot reach them; the program says so)");
    }
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, Forensic,
    ::testing::Combine(::testing::Values(ext4, xfs, btrfs),
                       ::testing::Values(Mode{"RandomPass", 0}, Mode{"ZeroPass", 1})),
    [](const ::testing::TestParamInfo<std::tuple<Kind, Mode>>& p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    });

// The forms on the real file system: the warning's extra line, the dialog at the end of the
// argument mode and the main window's outcome.
class Honest : public Image, public ::testing::WithParamInterface<Kind> {
protected:
    void SetUp() override {
        mountimage(GetParam());
        if (!mounted) return;
        test::writefile(services.settingspath, std::vector<std::uint8_t>(settings::defaults.begin(),
                                                                          settings::defaults.end()));
    }

    RecordingPause pause;
    Services services{nativefilesystem(), pause, settings::definepath(work.path() + "/")};
};

TEST_P(Honest, TheProgramSaysWhatOverwritingCannotReach) {
    const bool weak = GetParam().weak[0] != '\0';
    const std::string tree = mountpoint + "/tree";
    ASSERT_NO_FATAL_FAILURE(plant(tree, {{"given/one.txt", "<<QV-HONEST-ONE>>", 3000},
                                         {"given/two.txt", "<<QV-HONEST-TWO>>", 70000},
                                         {"dropped/three.txt", "<<QV-HONEST-THREE>>", 5000}}));
    const auto onfailure = [](const std::string& message) { ADD_FAILURE() << message; };
    {
        // The argument mode, warning first.
        tk::HeadlessBackend ui;
        ui.onfailure(onfailure);
        ui.answer<WarningDialog>([&](WarningDialog& warning) {
            EXPECT_EQ(warning.weakFilesText.caption(),
                      weak ? "ただし、2個のファイル（btrfs）は上書きしても\r\n元の内容がディスクに残ることがあります。" : "");
            EXPECT_TRUE(test::exists(tree + "/given/one.txt"));
            ui.click(warning.deleteButton);
        });
        if (weak) {
            ui.answer<ClosingNotice>([&](ClosingNotice& report) {
                EXPECT_EQ(report.messageText.caption(),
                          "2個のファイル（btrfs）は、元の内容が\r\nディスクに残っている可能性があります。");
                ui.click(report.okButton);
            });
        }
        Launcher launcher(services, {tree + "/given"});
        tk::app().run(launcher);
        tk::app().processmessages();
        EXPECT_EQ(ui.pendinganswers(), 0u);
        EXPECT_FALSE(test::exists(tree + "/given"));
    }
    {
        // The main window, warning first.
        tk::HeadlessBackend ui;
        ui.onfailure(onfailure);
        MainWindow window(nullptr, services);
        window.loadsettings();
        window.show();
        ui.answer<WarningDialog>([&](WarningDialog& warning) {
            EXPECT_EQ(warning.weakFilesText.caption(),
                      weak ? "ただし、1個のファイル（btrfs）は上書きしても\r\n元の内容がディスクに残ることがあります。" : "");
            ui.click(warning.deleteButton);
        });
        EXPECT_TRUE(ui.drop(window, {tree + "/dropped"}));
        EXPECT_EQ(window.statusText.caption(), weak ? "終了(内容残存の恐れ)" : "正常終了");
        EXPECT_FALSE(test::exists(tree + "/dropped"));
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Honest, ::testing::Values(ext4, xfs, btrfs),
                         [](const ::testing::TestParamInfo<Kind>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace qv
