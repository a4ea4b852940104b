// The record of each entry left, and the words the report makes of it: real jobs on real files,
// failures injected with the system's own error codes.
#include "engine/engine.h"
#include "engine/report.h"
#include "tests/support/jobfrontend.h"
#include "tests/support/support.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace qv {
namespace {

using test::TempDir;

// The codes this system gives for the common refusals (GetLastError() values on Windows).
#ifdef _WIN32
constexpr std::int32_t denied = 5, inuse = 32, readonly = 19, full = 112, notfound = 2, notempty = 145,
                       hardware = 23;
#else
constexpr std::int32_t denied = EACCES, inuse = EBUSY, readonly = EROFS, full = ENOSPC, notfound = ENOENT,
                       notempty = ENOTEMPTY, hardware = EIO;
#endif

class Records : public ::testing::Test {
protected:
    void SetUp() override {
        engine.resetjob();
        engine.passcount = 1;
    }
    // Shreds `path` as the user named it; the records of what was left.
    std::vector<Leftover> shred(const std::string& path) {
        engine.collectpath(path);
        engine.shredjob(frontend);
        return engine.leftovers();
    }

    TempDir dir;
    RecordingPause pause;
    FaultyFileSystem fs{nativefilesystem()};
    Engine engine{fs, pause};
    test::RecordingFrontEnd frontend{engine};
};

struct StepCase {
    const char* what;
    bool folder;
    FsOp op;
    std::int32_t error;
    Step step;
    bool moved;  // left under its random name
    Reason reason;
};

class EachStep : public Records, public ::testing::WithParamInterface<StepCase> {};

// Every attempt fails the same way, so the record after the retry cycle is the step's own.
TEST_P(EachStep, RecordsTheStepAndTheSystemsError) {
    const StepCase& c = GetParam();
    const std::string path = dir / "entry";
    if (c.folder) {
        test::makefolder(path);
    } else {
        test::writefile(path, "secret");
    }
    fs.failnth(c.op, 1, true, c.error);
    const std::vector<Leftover> left = shred(path);

    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].known, path);
    EXPECT_EQ(left[0].step, c.step);
    EXPECT_EQ(left[0].folder, c.folder);
    EXPECT_EQ(left[0].error, c.error);
    EXPECT_EQ(reasonof(left[0].error), c.reason);
    if (c.moved) {
        EXPECT_NE(left[0].now, "");
        EXPECT_EQ(folderpart(fs, left[0].now), folderpart(fs, path));
        EXPECT_TRUE(test::exists(left[0].now));
        EXPECT_FALSE(test::exists(path));
    } else {
        EXPECT_EQ(left[0].now, "");
        EXPECT_TRUE(test::exists(path));
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, EachStep, ::testing::Values(
    StepCase{"Collection", false, FsOp::findentry, notfound, Step::collection, false, Reason::notfound},
    StepCase{"Open", false, FsOp::openoverwrite, denied, Step::overwrite, false, Reason::denied},
    StepCase{"Write", false, FsOp::write, full, Step::overwrite, false, Reason::nospace},
    StepCase{"Flush", false, FsOp::flush, hardware, Step::flush, false, Reason::other},
    StepCase{"Cut", false, FsOp::cut, inuse, Step::cut, false, Reason::inuse},
    StepCase{"Rename", false, FsOp::rename, readonly, Step::rename, false, Reason::readonly},
    StepCase{"Delete", false, FsOp::removefile, inuse, Step::remove, true, Reason::inuse},
    // A folder that will not go is given its own name back.
    StepCase{"RemoveFolder", true, FsOp::removefolder, denied, Step::remove, false, Reason::denied}),
    [](const ::testing::TestParamInfo<StepCase>& p) { return p.param.what; });

TEST_F(Records, ARenameBeforeAFailedDeleteKeepsBothNames) {
    test::makefolder(dir / "box");
    test::writefile(dir / "box/kept.txt", "k");
    fs.failnth(FsOp::removefile, 1, true, inuse);
    const std::vector<Leftover> left = shred(dir / "box");

    ASSERT_EQ(left.size(), 2u);  // the file, then its folder
    EXPECT_EQ(left[0].known, dir / "box/kept.txt");
    EXPECT_EQ(folderpart(fs, left[0].now), folderpart(fs, left[0].known));
    EXPECT_EQ(test::listfolder(dir / "box"), std::vector<std::string>{namepart(fs, left[0].now)});
    EXPECT_EQ(left[1].known, dir / "box");
    EXPECT_EQ(left[1].now, "");
    EXPECT_EQ(reasonof(left[1].error), Reason::notempty);
}

TEST_F(Records, TheRetryWritesTheRecordOfItsOwnAttempt) {
    const std::string path = dir / "file.bin";
    test::writefile(path, "data");
    fs.failnth(FsOp::write, 1, false, full);  // the pass fails; the retry's pass goes through
    fs.failnth(FsOp::cut, 1, false, inuse);   // the retry's cut is the first of the job
    const std::vector<Leftover> left = shred(path);

    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].known, path);
    EXPECT_EQ(left[0].step, Step::cut);
    EXPECT_EQ(left[0].error, inuse);
}

TEST_F(Records, ARetryUnderTheRandomNameKeepsThePathItWasCollectedBy) {
    const std::string path = dir / "file.bin";
    test::writefile(path, "data");
    fs.failnth(FsOp::removefile, 1, false, inuse);  // left under its random name
    std::string first;
    frontend.onretrywait = [&] {
        first = engine.retryname[1];
        fs.failnth(FsOp::removefile, 1, false, denied);  // and again in the retry, for another reason
    };
    const std::vector<Leftover> left = shred(path);

    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].known, path);
    EXPECT_EQ(left[0].step, Step::remove);
    EXPECT_EQ(left[0].error, denied);
    EXPECT_NE(left[0].now, first);  // named anew by the retry's own rename
    EXPECT_TRUE(test::exists(left[0].now));
    EXPECT_FALSE(test::exists(first));
}

// The words, from records made by hand.
Leftover record(const std::string& known, Step step, std::int32_t error, bool folder = false,
                const std::string& now = {}) {
    return Leftover{known, now, step, folder, error};
}

TEST(ReportWords, EachEntryWithItsStepItsReasonAndItsCurrentName) {
    const std::string list = leftoverlist({
        record("/d/a.txt", Step::overwrite, denied),
        record("/d/b.txt", Step::remove, inuse, false, "/d/]2abc"),
        record("/d", Step::remove, fault::changed, true),
    });
    EXPECT_EQ(list,
              "/d/a.txt\r\n"
              "　［上書き］アクセスが拒否されました（権限がありません）。\r\n"
              "/d/b.txt\r\n"
              "　今の名前：/d/]2abc\r\n"
              "　［削除］ほかのプログラムが使用中です。\r\n"
              "/d\r\n"
              "　［フォルダの削除］処理中に変更されたか、別のものに置き換えられました。\r\n");
}

TEST(ReportWords, KnownReasonsInOurWordsTheRestInTheSystems) {
    struct Case {
        std::int32_t error;
        const char* text;
    };
    const Case cases[] = {
        {readonly, "読み取り専用のファイルシステムまたはメディアにあります。"},
        {notfound, "見つかりません。"},
        {full, "ディスクの空き容量が足りません。"},
        {fault::notregular, "処理中に変更されたか、別のものに置き換えられました。"},
        {fault::unknown, "原因は不明です。"},
    };
    for (const Case& c : cases) EXPECT_EQ(reasontext(c.error), c.text) << c.error;
    EXPECT_EQ(reasontext(hardware), systemmessage(hardware) + "（エラー " + std::to_string(hardware) + "）");
}

TEST(ReportWords, AdviceOnlyWhenEveryReasonIsKnown) {
    EXPECT_EQ(advicetext({record("/a", Step::overwrite, denied), record("/b", Step::cut, inuse),
                          record("/c", Step::rename, denied)}),
              "所有者か管理者に削除を依頼してください。\r\n"
              "使っているプログラムを閉じてから、もう一度行ってください。");
    EXPECT_EQ(advicetext({record("/a", Step::overwrite, full), record("/d", Step::remove, fault::changed, true)}),
              "空き容量を増やしてから、もう一度行ってください。\r\n"
              "今そこにあるものを確かめてから、もう一度行ってください。");
    // A folder left only because of what stays inside it has advice of its own.
    EXPECT_EQ(advicetext({record("/d", Step::remove, notempty, true)}),
              "フォルダの中身を確かめてから、もう一度行ってください。");
    for (const std::int32_t unclear : {hardware, static_cast<std::int32_t>(fault::unknown)}) {
        EXPECT_EQ(advicetext({record("/a", Step::overwrite, denied), record("/b", Step::flush, unclear)}),
                  "原因は不明ですが、もう一度行うと削除できることがあります。")
            << unclear;
    }
}

}  // namespace
}  // namespace qv
