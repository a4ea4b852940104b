// The real Linux program, started as a user or the desktop would start it.
#include "settings/settings.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace qv::test {
namespace {

using Texts = std::vector<std::string>;
namespace stdfs = std::filesystem;

// The program copied into a fresh folder, so that its define.dat lives beside it.
class Program : public ::testing::Test {
protected:
    Program() {
        stdfs::copy_file(QUORVANE_BINARY, fspath(dir / "quorvane"));
        stdfs::permissions(fspath(dir / "quorvane"), stdfs::perms::owner_all);
        // A private runtime folder, so that the instance lock is this test's own.
        makefolder(dir / "runtime");
        stdfs::permissions(fspath(dir / "runtime"), stdfs::perms::owner_all);
    }

    void noconfirm() {
        writefile(dir / "define.dat", std::vector<std::uint8_t>{0, 1, 1, static_cast<std::uint8_t>(settings::checkvalue(0, 1, 1))});
    }

    // Runs the program with the given environment prefix and arguments; returns its exit code.
    int run(const std::string& environment, const std::string& arguments, const std::string& output = "/dev/null") {
        const std::string command = "cd '" + dir.path() + "' && env " + environment + " XDG_RUNTIME_DIR='" +
                                    dir / "runtime" + "' timeout 120 ./quorvane " + arguments + " >'" + output +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDir dir;
};

TEST_F(Program, ShredsItsArgumentsAndNothingElse) {
    noconfirm();
    makefolder(dir / "tree/deeper");
    writefile(dir / "tree/deeper/big.bin", 2500000, 7);
    writefile(dir / "tree/small.txt", "secret");
    writefile(dir / "outside.txt", "keep me");
    writefile(dir / "loose.txt", "loose");
    EXPECT_EQ(run("QT_QPA_PLATFORM=offscreen", "'" + dir / "tree" + "' loose.txt"), 0);
    EXPECT_EQ(listfolder(dir.path()), (Texts{"define.dat", "outside.txt", "quorvane", "runtime"}));
    EXPECT_EQ(readfile(dir / "outside.txt"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
}

TEST_F(Program, WithoutADisplayItSaysSoAndTouchesNothing) {
    writefile(dir / "victim.txt", "v");
    const int code = run("-u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb", "victim.txt", dir / "out.log");
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);  // an exit, not a crash
    const auto log = readfile(dir / "out.log");
    const std::string text(log.begin(), log.end());
    EXPECT_EQ(text.rfind("quorvane: cannot open a display", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(listfolder(dir.path()), (Texts{"out.log", "quorvane", "runtime", "victim.txt"}));
}

TEST_F(Program, ASecondCopyEndsAtOnceAndLeavesItsPathsAlone) {
    // The first copy opens its main window and stays until killed.
    const std::string first = "cd '" + dir.path() + "' && XDG_RUNTIME_DIR='" + dir / "runtime" +
                              "' QT_QPA_PLATFORM=offscreen timeout 60 ./quorvane >/dev/null 2>&1 & echo $! > '" +
                              dir / "first.pid" + "'";
    ASSERT_EQ(std::system(first.c_str()), 0);
    // Wait until it has created define.dat: by then it holds the instance lock.
    for (int k = 0; k < 200 && !exists(dir / "define.dat"); ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(exists(dir / "define.dat"));
    writefile(dir / "victim.txt", "v");
    EXPECT_EQ(run("QT_QPA_PLATFORM=offscreen", "victim.txt"), 0);
    EXPECT_EQ(readfile(dir / "victim.txt"), std::vector<std::uint8_t>{'v'});
    const std::string stop = "kill $(cat '" + dir / "first.pid" + "') 2>/dev/null; sleep 0.2";
    EXPECT_EQ(std::system(stop.c_str()), 0);
}

}  // namespace
}  // namespace qv::test
