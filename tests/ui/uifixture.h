// A headless world for the forms: a fresh folder, define.dat in it, the recording pause, and
// a file system into which a test can inject failures.
#pragma once

#include "settings/settings.h"
#include "tests/support/support.h"
#include "toolkit/headless.h"
#include "ui/services.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <stdexcept>
#include <string>
#include <vector>

namespace qv::test {

// Spellings of the root that must be refused, and the refusal's text.
#ifdef _WIN32
inline const std::vector<std::string> rootspellings{"C:\\", "c:\\"};
inline const std::string refusal = "C:\\は指定できません";
#else
inline const std::vector<std::string> rootspellings{"/", "//", "/.", "/.."};
inline const std::string refusal = "/は指定できません";
#endif

// The system's codes for a refusal by permissions and for an entry another program holds.
#ifdef _WIN32
inline constexpr std::int32_t denied = 5, inuse = 32;
#else
inline constexpr std::int32_t denied = EACCES, inuse = EBUSY;
#endif

// Raises an error no engine operation expects, as a failed allocation would.
class ThrowingFileSystem final : public ForwardingFileSystem {
public:
    using ForwardingFileSystem::ForwardingFileSystem;
    Status write(Handle file, const void* data, std::uint32_t count) override {
        if (armed) throw std::runtime_error("out of memory");
        return ForwardingFileSystem::write(file, data, count);
    }
    bool armed = false;
};

class UiTest : public ::testing::Test {
protected:
    UiTest() {
        ui.onfailure([](const std::string& message) { ADD_FAILURE() << message; });
    }

    // define.dat with these values and a matching check byte.
    void settingsfile(std::uint8_t passmode, std::uint8_t noconfirm) {
        writefile(services.settingspath,
                  std::vector<std::uint8_t>{0, passmode, noconfirm,
                                            static_cast<std::uint8_t>(settings::checkvalue(0, passmode, noconfirm))});
    }

    // The worked example: a folder holding a.txt of 1,000,000 bytes and b.txt of 300.
    std::string example() {
        makefolder(dir / "work/old");
        writefile(dir / "work/old/a.txt", 1000000, 0xff);
        writefile(dir / "work/old/b.txt", 300, 0xff);
        return dir / "work/old";
    }

    tk::HeadlessBackend ui;
    TempDir dir;
    RecordingPause pause;
    SortedFileSystem sorted{nativefilesystem()};  // folders list in name order, as in the example
    FaultyFileSystem faulty{sorted};
    WeakFileSystem weak{faulty};  // files that overwriting cannot reach, by name
    SlowDisk slow{weak, pause};
    ThrowingFileSystem fs{slow};
    Services services{fs, pause, settings::definepath(dir.path() + nativefilesystem().separator())};
};

}  // namespace qv::test
