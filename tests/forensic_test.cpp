// After a shred job, no copy of a file's content may be left anywhere on the disk. Checked on
// a small ext4 image mounted through a loop device (root only): files holding known markers are
// shredded, the image is unmounted, and its raw bytes are searched for the markers.
#include "engine/engine.h"
#include "tests/jobfrontend.h"
#include "tests/support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
namespace {

using test::TempDir;

constexpr std::uint64_t imagesize = 32ULL << 20;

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

// Non-overlapping occurrences of `marker` in the file.
std::size_t occurrences(const std::string& file, const std::string& marker) {
    const std::vector<std::uint8_t> bytes = test::readfile(file);
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t count = 0;
    for (std::size_t at = raw.find(marker); at != std::string_view::npos;
         at = raw.find(marker, at + marker.size())) {
        ++count;
    }
    return count;
}

// A file whose content is `marker` repeated up to `size` bytes.
struct Planted {
    const char* relative;
    std::string marker;
    std::size_t size;
};

struct Mode {
    const char* name;
    std::int32_t zerowrite;
};

class Forensic : public ::testing::TestWithParam<Mode> {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a loop device";
        image = work / "disk.img";
        mountpoint = work / "mnt";
        test::makefolder(mountpoint);
        std::string output;
        if (run("truncate -s " + std::to_string(imagesize) + " " + shellword(image), output) != 0 ||
            run("mkfs.ext4 -q -F " + shellword(image), output) != 0) {
            GTEST_SKIP() << "cannot make an ext4 image: " << output;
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

    TempDir work;
    std::string image;
    std::string mountpoint;
    bool mounted = false;
};

TEST_P(Forensic, NoCopyOfTheContentRemainsOnTheDisk) {
    const std::string tree = mountpoint + "/tree";
    // One marker a file, so that each file's remains are counted on their own.
    const std::vector<Planted> planted = {
        {"small.txt", "<<QV-FORENSIC-SMALL-7c1e>>", 100},
        {"a/notes.txt", "<<QV-FORENSIC-NOTES-52b9>>", 20000},
        {"a/b/big.bin", "<<QV-FORENSIC-BIG-e03d>>", 5000123},  // several chunks and a remainder
    };
    test::makefolder(tree + "/a/b");
    for (const Planted& p : planted) {
        std::string content;
        while (content.size() < p.size) content += p.marker;
        content.resize(p.size);
        test::writefile(tree + "/" + p.relative, content);
    }
    ::sync();
    std::vector<std::size_t> before;
    for (const Planted& p : planted) {
        before.push_back(occurrences(image, p.marker));
        ASSERT_GT(before.back(), 0u) << p.relative << " is not on the image: the search cannot work";
    }

    RecordingPause pause;
    Engine engine(nativefilesystem(), pause);
    engine.allreset();
    engine.passcount = 1;
    engine.zerowrite = GetParam().zerowrite;
    engine.fileprint(tree);
    test::RecordingFrontEnd frontend(engine);
    ASSERT_TRUE(engine.shredjob(frontend));
    EXPECT_EQ(engine.failcount, 0);
    EXPECT_EQ(frontend.events, std::vector<std::string>{"finish 0"});
    EXPECT_FALSE(test::exists(tree));

    ASSERT_TRUE(unmount());
    for (std::size_t k = 0; k < planted.size(); ++k) {
        const std::size_t after = occurrences(image, planted[k].marker);
        EXPECT_EQ(after, 0u) << planted[k].relative << " (" << planted[k].size << " bytes): "
                             << after << " of " << before[k] << " copies of its marker remain";
        std::printf("%s, %s: %zu bytes; marker copies on the %llu-byte image: %zu before, %zu after\n",
                    GetParam().name, planted[k].relative, planted[k].size,
                    static_cast<unsigned long long>(imagesize), before[k], after);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, Forensic,
                         ::testing::Values(Mode{"RandomPass", 0}, Mode{"ZeroPass", 1}),
                         [](const ::testing::TestParamInfo<Mode>& p) { return p.param.name; });

}  // namespace
}  // namespace qv
