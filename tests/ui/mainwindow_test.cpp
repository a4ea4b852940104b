// The main window on the headless backend: drops, the warning, stops, the retry, the outcome,
// the menu and the exit button.
#include "tests/ui/uifixture.h"
#include "ui/main_window.h"
#include "ui/error_report.h"
#include "ui/warning_dialog.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace qv::test {
namespace {

using Texts = std::vector<std::string>;

class MainWindowTest : public UiTest {
protected:
    // The window as the launcher makes it: set up and shown (modally there; shown here, so that
    // the test can act on it).
    void open(std::uint8_t passmode = 1, std::uint8_t noconfirm = 1) {
        settingsfile(passmode, noconfirm);
        form = std::make_unique<MainWindow>(nullptr, services);
        form->loadsettings();
        form->show();
        ui.everypump([this] { seen.push_back(form->progressText.caption()); });
    }

    Texts status() const {
        return {form->progressText.caption(), form->noteText.caption(), form->statusText.caption()};
    }
    // Enabled states of 終了, 中断, the check box and the menu.
    std::vector<bool> enabled() const {
        return {form->exitButton.enabled(), form->stopButton.enabled(), form->confirmBox.enabled(),
                form->passMenu.enabled()};
    }

    std::unique_ptr<MainWindow> form;
    Texts seen;  // the first status line at every pump
};

const std::vector<bool> idle{true, false, true, true};
const std::vector<bool> working{false, true, false, false};

TEST_F(MainWindowTest, StartsAsTheSettingsSay) {
    open(4, 0);
    EXPECT_EQ(form->caption(), "Quorvane v1.0");
    EXPECT_EQ(form->clientwidth(), 236);
    EXPECT_EQ(form->clientheight(), 112);
    EXPECT_TRUE(form->droptarget());
    EXPECT_TRUE(form->confirmBox.checked());
    EXPECT_TRUE(form->passItems[3].checked());
    EXPECT_FALSE(form->passItems[0].checked());
    EXPECT_EQ(form->engine.passcount, 4);
    EXPECT_EQ(status(), (Texts{"", "Drop file(s) here", "Quorvane project"}));
    EXPECT_EQ(enabled(), idle);
}

TEST_F(MainWindowTest, WorkedExample) {
    open(1, 0);
    const std::string folder = example();
    std::vector<bool> during;
    ui.atpump(1, [&] { during = enabled(); });
    ui.answer<WarningDialog>([&](WarningDialog& warning) {
        EXPECT_EQ(status(), (Texts{"", "Drop file(s) here", "Quorvane project"}));
        ui.click(warning.deleteButton);
    });
    EXPECT_TRUE(ui.drop(*form, {folder}));
    // The window is pumped through the pauses before the job and between its phases.
    EXPECT_EQ(seen, (Texts{"", "上書き中 1/3", "上書き中 2/3", "上書き中 3/3", "上書き中 3/3", "削除中 1/3",
                           "削除中 2/3", "削除中 3/3"}));
    EXPECT_EQ(during, working);
    EXPECT_EQ(status(), (Texts{"ファイル:2個", "フォルダ:1個", "正常終了"}));
    EXPECT_EQ(enabled(), idle);
    EXPECT_EQ(pause.asked, (std::vector<std::uint32_t>{500, 500}));
    EXPECT_EQ(listfolder(dir / "work"), Texts{});
}

// 「中止」, and a warning closed without an answer (Alt+F4, Escape), both give up.
TEST_F(MainWindowTest, AWarningNotAnsweredDeleteCollectsNothing) {
    const std::pair<const char*, void (*)(WarningDialog&, tk::HeadlessBackend&)> answers[] = {
        {"中止", [](WarningDialog& warning, tk::HeadlessBackend& backend) { backend.click(warning.cancelButton); }},
        {"closed", [](WarningDialog& warning, tk::HeadlessBackend&) { warning.close(); }},
    };
    for (const auto& [what, answer] : answers) {
        SCOPED_TRACE(what);
        open(1, 0);
        const std::string folder = example();
        std::filesystem::permissions(fspath(folder + "/b.txt"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
        ui.answer<WarningDialog>([&](WarningDialog& warning) { answer(warning, ui); });
        ui.drop(*form, {folder});
        EXPECT_EQ(form->engine.entrycount, 0);
        EXPECT_EQ(status(), (Texts{"", "Drop file(s) here", "Quorvane project"}));
        EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));
        EXPECT_EQ(std::filesystem::status(fspath(folder + "/b.txt")).permissions() & std::filesystem::perms::owner_write,
                  std::filesystem::perms::none);
        std::filesystem::permissions(fspath(folder + "/b.txt"), std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
        std::filesystem::remove_all(fspath(folder));
    }
}

// Before anything is touched, the warning says how many files lie where overwriting cannot
// reach their old data; with none it is the dialog as designed. The job runs on the answer.
struct WarningCase {
    const char* what;
    std::map<std::string, std::string> marks;
    const char* extra;
    const char* outcome;
};

class Warnings : public MainWindowTest, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(Warnings, SayWhatOverwritingCannotReach) {
    open(1, 0);
    const std::string folder = example();
    weak.marks = GetParam().marks;
    const std::string extra = GetParam().extra;
    ui.answer<WarningDialog>([&](WarningDialog& warning) {
        EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));
        EXPECT_EQ(warning.questionText.caption(), "完全削除を行います。復元できませんがよろしいですか？");
        EXPECT_EQ(warning.weakFilesText.caption(), extra);
        EXPECT_EQ(warning.weakFilesText.visible(), !extra.empty());
        EXPECT_EQ(warning.deleteButton.caption(), "削除");
        EXPECT_EQ(warning.cancelButton.caption(), "中止");
        const int width = warning.clientwidth();
        if (extra.empty()) {
            EXPECT_EQ(width, 332);
            EXPECT_EQ(warning.clientheight(), 68);
            EXPECT_EQ(warning.deleteButton.top(), 35);
            EXPECT_EQ(warning.deleteButton.left(), 48);
            EXPECT_EQ(warning.cancelButton.left(), 208);
        } else {
            // Below the question, inside the dialog, above the buttons, which keep their spacing.
            EXPECT_GT(warning.weakFilesText.top(), warning.questionText.top() + warning.questionText.height());
            EXPECT_LE(warning.weakFilesText.left() + warning.weakFilesText.width(), width);
            EXPECT_LE(warning.questionText.left() + warning.questionText.width(), width);
            EXPECT_GT(warning.deleteButton.top(), warning.weakFilesText.top() + warning.weakFilesText.height());
            EXPECT_EQ(warning.cancelButton.top(), warning.deleteButton.top());
            EXPECT_EQ(warning.cancelButton.left() - warning.deleteButton.left(), 160);
            EXPECT_LE(warning.cancelButton.left() + warning.cancelButton.width(), width);
            const int rightmargin = width - (warning.cancelButton.left() + warning.cancelButton.width());
            EXPECT_LE(std::abs(warning.deleteButton.left() - rightmargin), 2);
            EXPECT_GE(warning.clientheight(), warning.deleteButton.top() + warning.deleteButton.height());
        }
        ui.click(warning.deleteButton);
    });
    EXPECT_TRUE(ui.drop(*form, {folder}));
    EXPECT_EQ(listfolder(dir / "work"), Texts{});
    EXPECT_EQ(status(), (Texts{"ファイル:2個", "フォルダ:1個", GetParam().outcome}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Warnings, ::testing::Values(
    WarningCase{"none", {}, "", "正常終了"},
    WarningCase{"one", {{"a.txt", "btrfs"}},
                "ただし、1個のファイル（btrfs）は上書きしても\r\n元の内容がディスクに残ることがあります。",
                "終了(内容残存の恐れ)"},
    // Wider than the question: the dialog grows to the text.
    WarningCase{"two", {{"a.txt", "bcachefs"}, {"b.txt", "NILFS2"}},
                "ただし、2個のファイル（NILFS2、bcachefs）は上書きしても\r\n元の内容がディスクに残ることがあります。",
                "終了(内容残存の恐れ)"}),
    [](const auto& row) { return std::string(row.param.what); });

// Asking first changes nothing: a folder that cannot be listed is opened to its owner only once
// the answer is 削除.
TEST_F(MainWindowTest, AFolderThatCannotBeListedIsOpenedOnlyAfterTheAnswer) {
    open(1, 0);
    const std::string folder = example();
    const int attributeswritten = faulty.calls(FsOp::setattributes);
    faulty.failnth(FsOp::findfirst, 1);
    ui.answer<WarningDialog>([&](WarningDialog& warning) { ui.click(warning.cancelButton); });
    ui.drop(*form, {folder});
    EXPECT_EQ(faulty.calls(FsOp::setattributes), attributeswritten);
    EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));

    faulty.failnth(FsOp::findfirst, 1);
    ui.answer<WarningDialog>([&](WarningDialog& warning) {
        EXPECT_EQ(faulty.calls(FsOp::setattributes), attributeswritten);
        ui.click(warning.deleteButton);
    });
    ui.drop(*form, {folder});
    EXPECT_EQ(listfolder(dir / "work"), Texts{});
    EXPECT_EQ(status(), (Texts{"ファイル:2個", "フォルダ:1個", "正常終了"}));
}

// The outcome never reads 正常終了 when files lay where overwriting cannot reach their old
// data; entries left are reported as ever, and then the outcome says 不完全終了.
struct OutcomeCase {
    const char* what;
    std::map<std::string, std::string> marks;
    bool failing;
    const char* outcome;
};

class Outcomes : public MainWindowTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, SayWhetherOldDataMayRemain) {
    open();  // no warning: the job's own collection finds them
    const std::string folder = example();
    weak.marks = GetParam().marks;
    if (GetParam().failing) {
        faulty.failnth(FsOp::write, 2, true);
        ui.answer<ErrorReport>([&](ErrorReport& report) {
            EXPECT_EQ(report.messageText.caption(), "\r2個のファイルまたはフォルダを削除できませんでした。");
            ui.click(report.okButton);
        });
    }
    ui.drop(*form, {folder});
    EXPECT_EQ(status(), (Texts{"ファイル:2個", "フォルダ:1個", GetParam().outcome}));
    EXPECT_EQ(form->engine.weakcount, static_cast<std::int32_t>(GetParam().marks.size()));
    EXPECT_EQ(ui.pendinganswers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Jobs, Outcomes, ::testing::Values(
    OutcomeCase{"plain", {}, false, "正常終了"},
    OutcomeCase{"copy_on_write", {{"a.txt", "btrfs"}, {"b.txt", "btrfs"}}, false, "終了(内容残存の恐れ)"},
    OutcomeCase{"copy_on_write_and_entries_left", {{"b.txt", "ZFS"}}, true, "不完全終了"}),
    [](const auto& row) { return std::string(row.param.what); });

struct StopCase {
    const char* what;
    int pump;
    std::size_t left;
};

class Stops : public MainWindowTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stops, EndWithStoppedAndTheRestInPlace) {
    open();
    const std::string folder = example();
    ui.atpump(GetParam().pump, [&] { EXPECT_TRUE(ui.click(form->stopButton)); });
    ui.drop(*form, {folder});
    EXPECT_EQ(status(), (Texts{"", "中断しました", ""}));
    EXPECT_EQ(enabled(), idle);
    EXPECT_EQ(listfolder(folder).size(), GetParam().left);
}

INSTANTIATE_TEST_SUITE_P(Phases, Stops, ::testing::Values(
    StopCase{"overwrite", 3, 2},     // at 上書き中 2/3: nothing removed
    StopCase{"removal", 7, 1}),      // at 削除中 2/3: b.txt gone
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(MainWindowTest, TheRetryCycleTakesUpAFailedWrite) {
    open();
    const std::string folder = example();
    faulty.failnth(FsOp::write, 2);  // a.txt's chunk
    Texts waitlines;
    ui.atpump(9, [&] { waitlines = {form->progressText.caption(), form->noteText.caption()}; });
    ui.drop(*form, {folder});
    EXPECT_EQ(waitlines, (Texts{"wait ･･･", ""}));
    EXPECT_EQ(pause.asked, (std::vector<std::uint32_t>{500, 500, 5000}));
    EXPECT_EQ(status(), (Texts{"ファイル:2個", "フォルダ:1個", "正常終了"}));
    EXPECT_EQ(listfolder(dir / "work"), Texts{});
}

TEST_F(MainWindowTest, EntriesLeftAreReportedBeforeTheOutcome) {
    open();
    const std::string folder = example();
    faulty.failnth(FsOp::write, 2, true, fault::unknown);
    ui.answer<ErrorReport>([&](ErrorReport& report) {
        EXPECT_EQ(report.messageText.caption(), "\r2個のファイルまたはフォルダを削除できませんでした。");
        // One reason not known: the old line stays.
        EXPECT_EQ(report.listText.caption().find(folder + nativefilesystem().separator() + "a.txt\r\n"
                                                 "　［上書き］原因は不明です。\r\n"),
                  0u);
        EXPECT_EQ(report.adviceText.caption(), "原因は不明ですが、もう一度行うと削除できることがあります。");
        EXPECT_EQ(status(), (Texts{"ファイル:2個", "フォルダ:1個", ""}));
        ui.click(report.okButton);
    });
    ui.drop(*form, {folder});
    EXPECT_EQ(form->statusText.caption(), "不完全終了");
    EXPECT_EQ(ui.pendinganswers(), 0u);
}

// Every reason known: the list says which entries are left and why, and the line under it what
// to do; the copy button puts both on the clipboard; the list grows with the dialog.
TEST_F(MainWindowTest, TheReportNamesEachEntryLeftAndWhy) {
    open();
    const std::string folder = example();
    const std::string sep(1, nativefilesystem().separator());
    faulty.failnth(FsOp::write, 2, true, denied);
    const std::string list = folder + sep + "a.txt\r\n"
                             "　［上書き］アクセスが拒否されました（権限がありません）。\r\n" +
                             folder + "\r\n"
                             "　［フォルダの削除］中に削除できなかったものが残っています。\r\n";
    ui.answer<ErrorReport>([&](ErrorReport& report) {
        EXPECT_EQ(report.messageText.caption(), "\r2個のファイルまたはフォルダを削除できませんでした。");
        EXPECT_EQ(report.listText.caption(), list);
        EXPECT_EQ(report.adviceText.caption(), "所有者か管理者に削除を依頼してください。");
        EXPECT_TRUE(ui.click(report.copyButton));
        EXPECT_EQ(ui.clipboard(), "2個のファイルまたはフォルダを削除できませんでした。\r\n" + list);
        // Top to bottom: the count, the list, the advice, the buttons, all inside the dialog.
        EXPECT_GT(report.listText.top(), report.messageText.top() + report.messageText.height());
        EXPECT_GT(report.adviceText.top(), report.listText.top() + report.listText.height());
        EXPECT_GT(report.okButton.top(), report.adviceText.top() + report.adviceText.height());
        EXPECT_LE(report.okButton.top() + report.okButton.height(), report.clientheight());
        EXPECT_GE(report.listText.height(), 150);  // a readable list from the start
        const int width = report.listText.width(), height = report.listText.height();
        ui.resize(report, report.clientwidth() + 200, report.clientheight() + 100);
        EXPECT_EQ(report.listText.width(), width + 200);
        EXPECT_EQ(report.listText.height(), height + 100);
        EXPECT_NEAR(report.okButton.left() + report.okButton.width() / 2, report.clientwidth() / 2, 1);
        EXPECT_EQ(report.okButton.top() + report.okButton.height() + 8, report.clientheight());
        ui.click(report.okButton);
    });
    ui.drop(*form, {folder});
    EXPECT_EQ(form->statusText.caption(), "不完全終了");
    EXPECT_EQ(ui.pendinganswers(), 0u);
}

// A stop in the pause before the retry ends the pause, and the job ends there as at any stop:
// no retry, what it would have tried left in place.
TEST_F(MainWindowTest, AStopDuringTheRetryWaitEndsTheJobThere) {
    open();
    const std::string folder = example();
    faulty.failnth(FsOp::write, 2);
    ui.atpump(9, [&] { EXPECT_TRUE(ui.click(form->stopButton)); });
    ui.drop(*form, {folder});
    EXPECT_EQ(pause.cutshort, (std::vector<std::uint32_t>{5000}));
    EXPECT_EQ(listfolder(folder), Texts{"a.txt"});
    EXPECT_EQ(readfile(folder + "/a.txt").size(), 1000000u);
    EXPECT_EQ(status(), (Texts{"", "中断しました", ""}));
}

// One file of five chunks on a disk that takes 200 ms a chunk: the window is pumped after every
// chunk, and once the file has taken half a second the line says how far the pass has come.
struct LongFileCase {
    const char* what;
    std::uint8_t passmode;
    Texts overwriting;  // the first status line at each pump while the file is written
};

class LongFiles : public MainWindowTest, public ::testing::WithParamInterface<LongFileCase> {};

TEST_P(LongFiles, ArePumpedEveryChunkAndShowTheirPercentage) {
    open(GetParam().passmode);
    pause.tick = 0;  // only the disk takes time
    slow.perwrite = 200;
    writefile(dir / "big.bin", 5 * Engine::chunk, 0xff);
    bool fits = true;  // the line within the window at every pump
    ui.everypump([&] { fits = fits && form->progressText.left() + form->progressText.width() <= form->clientwidth(); });
    ui.drop(*form, {dir / "big.bin"});
    EXPECT_TRUE(fits);
    EXPECT_EQ(form->clientwidth(), 236);  // as designed again once the job is over
    Texts expected{"", "上書き中 1/1"};
    expected.insert(expected.end(), GetParam().overwriting.begin(), GetParam().overwriting.end());
    expected.insert(expected.end(), {GetParam().overwriting.back(), "削除中 1/1"});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(status(), (Texts{"ファイル:1個", "フォルダ:0個", "正常終了"}));
    EXPECT_EQ(listfolder(dir.path()), Texts{"define.dat"});
}

INSTANTIATE_TEST_SUITE_P(Passes, LongFiles, ::testing::Values(
    LongFileCase{"one_pass", 1, {"上書き中 1/1", "上書き中 1/1", "上書き中 1/1 (60%)", "上書き中 1/1 (80%)"}},
    LongFileCase{"three_passes", 3,
                 {"上書き中 1/1", "上書き中 1/1", "上書き中 1/1 1/3回目 (60%)", "上書き中 1/1 1/3回目 (80%)",
                  "上書き中 1/1 2/3回目 (20%)", "上書き中 1/1 2/3回目 (40%)", "上書き中 1/1 2/3回目 (60%)",
                  "上書き中 1/1 2/3回目 (80%)", "上書き中 1/1 3/3回目 (20%)", "上書き中 1/1 3/3回目 (40%)",
                  "上書き中 1/1 3/3回目 (60%)", "上書き中 1/1 3/3回目 (80%)"}}),
    [](const auto& row) { return std::string(row.param.what); });

// Small files go faster than a window needs telling: after the first entry of a phase, the text
// and the pump wait for the pump interval (here a file takes 20 ms) instead of coming at every
// entry, which would cost more than the files' own work.
TEST_F(MainWindowTest, ManySmallFilesAreShownOncePerPumpIntervalNotPerEntry) {
    open();
    pause.tick = 0;  // only the disk takes time
    slow.perwrite = 20;
    makefolder(dir / "many");
    for (const char* name : {"1", "2", "3", "4", "5", "6"}) writefile(dir / (std::string("many/") + name), "x");
    ui.drop(*form, {dir / "many"});
    EXPECT_EQ(seen, (Texts{"", "上書き中 1/7", "上書き中 4/7", "上書き中 7/7", "上書き中 7/7", "削除中 1/7"}));
    EXPECT_EQ(status(), (Texts{"ファイル:6個", "フォルダ:1個", "正常終了"}));
    EXPECT_EQ(listfolder(dir.path()), Texts{"define.dat"});
}

// A stop clicked while a file is written ends its pass after the next chunk: the rest of the file
// keeps its old bytes, and nothing is cut, renamed or deleted.
TEST_F(MainWindowTest, AStopInsideAFileLeavesItWholeAtItsSize) {
    open(3);
    slow.perwrite = 200;
    writefile(dir / "big.bin", 5 * Engine::chunk, 0xff);
    ui.atpump(4, [&] { EXPECT_TRUE(ui.click(form->stopButton)); });  // after the 2nd chunk
    ui.drop(*form, {dir / "big.bin"});
    EXPECT_EQ(faulty.calls(FsOp::write), 2);
    const auto bytes = readfile(dir / "big.bin");
    ASSERT_EQ(bytes.size(), 5u * Engine::chunk);
    EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + 2 * Engine::chunk, 0xff), 0);
    EXPECT_EQ(std::count(bytes.begin() + 2 * Engine::chunk, bytes.end(), 0xff), 3 * Engine::chunk);
    EXPECT_EQ(status(), (Texts{"", "中断しました", ""}));
    EXPECT_EQ(pause.asked, (std::vector<std::uint32_t>{500}));  // no removal, no retry
    EXPECT_EQ(enabled(), idle);
}

// A stop during any pause of the job ends the pause, and the job ends as at any stop. The
// pauses inside an entry's removal are provoked by failures armed when the removal begins.
struct PauseStopCase {
    const char* what;
    std::size_t nth;  // the job's nth pause
    std::uint32_t pause;
    FsOp fail;     // armed at 削除中 1/3 (b.txt) for `failures` calls
    int failures;  // 0: none
    Texts left;    // in the folder afterwards
};

class PauseStops : public MainWindowTest, public ::testing::WithParamInterface<PauseStopCase> {};

TEST_P(PauseStops, EndThePauseAndTheJob) {
    const PauseStopCase& c = GetParam();
    open();
    const std::string folder = example();
    if (c.pause == Engine::pausebeforeretry) faulty.failnth(FsOp::write, 2);  // a.txt's chunk
    bool armed = false;
    bool clicked = false;
    ui.everypump([&] {
        if (c.failures > 0 && !armed && form->progressText.caption() == "削除中 1/3") {
            faulty.failnth(c.fail, 1, true);
            armed = true;
        }
        if (armed && faulty.injected() >= c.failures) faulty.clear();
        if (!clicked && pause.asked.size() == c.nth) clicked = ui.click(form->stopButton);
    });
    ui.drop(*form, {folder});
    EXPECT_TRUE(clicked);
    ASSERT_GE(pause.asked.size(), c.nth);
    EXPECT_EQ(pause.asked[c.nth - 1], c.pause);
    EXPECT_EQ(pause.cutshort, (std::vector<std::uint32_t>{c.pause}));
    EXPECT_EQ(listfolder(folder), c.left);
    EXPECT_EQ(status(), (Texts{"", "中断しました", ""}));
    EXPECT_EQ(enabled(), idle);
}

INSTANTIATE_TEST_SUITE_P(Pauses, PauseStops, ::testing::Values(
    PauseStopCase{"before_the_job", 1, Engine::pausebeforejob, FsOp::write, 0, {"a.txt", "b.txt"}},
    PauseStopCase{"between_the_phases", 2, Engine::pausebetweenphases, FsOp::write, 0, {"a.txt", "b.txt"}},
    PauseStopCase{"before_the_retry", 3, Engine::pausebeforeretry, FsOp::write, 0, {"a.txt"}},
    PauseStopCase{"before_looking_again", 3, Engine::pausebeforelookagain, FsOp::findentry, 1, {"a.txt"}},
    PauseStopCase{"before_cutting_again", 3, Engine::pausebeforecutagain, FsOp::cut, 1, {"a.txt"}},
    PauseStopCase{"before_the_last_rename", 3, Engine::pausebeforelastrename, FsOp::rename, 2, {"a.txt"}}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(MainWindowTest, DropsDuringAJobAreIgnored) {
    open();
    const std::string folder = example();
    writefile(dir / "bystander.txt", "stay");
    bool delivered = false;
    ui.atpump(2, [&] { delivered = ui.drop(*form, {dir / "bystander.txt"}); });
    ui.drop(*form, {folder});
    EXPECT_TRUE(delivered);
    EXPECT_EQ(readfile(dir / "bystander.txt"), (std::vector<std::uint8_t>{'s', 't', 'a', 'y'}));
    EXPECT_EQ(status(), (Texts{"ファイル:2個", "フォルダ:1個", "正常終了"}));
}

TEST_F(MainWindowTest, TheRootIsRefusedAndNothingBeforeItChanges) {
    open();
    writefile(dir / "first.txt", "1");
    writefile(dir / "second.txt", "2");
    std::filesystem::permissions(fspath(dir / "first.txt"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    for (const std::string& root : rootspellings) {
        ui.drop(*form, {dir / "first.txt", root, dir / "second.txt"});
    }
    EXPECT_EQ(ui.messages(), Texts(rootspellings.size(), refusal));
    EXPECT_EQ(ui.messageboxes().front().caption, tk::app().title());
    EXPECT_EQ(listfolder(dir.path()), (Texts{"define.dat", "first.txt", "second.txt"}));
    EXPECT_EQ(std::filesystem::status(fspath(dir / "first.txt")).permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_EQ(status(), (Texts{"", "Drop file(s) here", "Quorvane project"}));
}

TEST_F(MainWindowTest, TheRootIsRefusedBeforeTheWarning) {
    open(1, 0);
    writefile(dir / "first.txt", "1");
    ui.drop(*form, {dir / "first.txt", rootspellings.front()});
    EXPECT_EQ(ui.messages(), Texts{refusal});
    EXPECT_EQ(ui.showings().size(), 1u);  // the window alone: no warning was shown
    EXPECT_EQ(listfolder(dir.path()), (Texts{"define.dat", "first.txt"}));
}

TEST_F(MainWindowTest, TooManyEntriesAreRefused) {
    open();
    makefolder(dir / "many");
    for (int k = 0; k < 1000; ++k) writefile(dir / ("many/" + std::to_string(k)), "");
    ui.drop(*form, {dir / "many"});
    EXPECT_EQ(ui.messages(), Texts{"ファイル数が多すぎます。最大999個までに分割して処理を行ってください。"});
    EXPECT_EQ(listfolder(dir / "many").size(), 1000u);
    EXPECT_EQ(enabled(), idle);
}

TEST_F(MainWindowTest, AnUnexpectedErrorLeavesTheWindowUsable) {
    open();
    const std::string folder = example();
    fs.armed = true;
    ui.drop(*form, {folder});
    EXPECT_EQ(ui.messages(), Texts{"out of memory"});
    EXPECT_EQ(enabled(), idle);
    fs.armed = false;
    ui.drop(*form, {folder});
    EXPECT_EQ(status(), (Texts{"ファイル:2個", "フォルダ:1個", "正常終了"}));
}

struct ExitCase {
    const char* what;
    std::function<void(MainWindow&, tk::HeadlessBackend&)> act;
    std::vector<std::uint8_t> stored;
};

class ExitWrites : public MainWindowTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitWrites, TheExitButtonStoresTheSettings) {
    open(1, 0);
    GetParam().act(*form, ui);
    EXPECT_TRUE(ui.click(form->exitButton));
    EXPECT_FALSE(form->visible());
    const auto& b = GetParam().stored;
    EXPECT_EQ(readfile(services.settingspath),
              (std::vector<std::uint8_t>{b[0], b[1], b[2], static_cast<std::uint8_t>(settings::checkvalue(b[0], b[1], b[2]))}));
}

INSTANTIATE_TEST_SUITE_P(Menu, ExitWrites, ::testing::Values(
    ExitCase{"unchanged", [](MainWindow&, tk::HeadlessBackend&) {}, {0, 1, 0}},
    ExitCase{"four_passes", [](MainWindow& f, tk::HeadlessBackend& u) {
        u.click(f.passItems[3]);
        EXPECT_EQ(f.engine.passcount, 4);
    }, {0, 4, 0}},
    ExitCase{"zero_write_no_warning", [](MainWindow& f, tk::HeadlessBackend& u) {
        u.click(f.passItems[5]);
        u.click(f.confirmBox);
        EXPECT_TRUE(f.passItems[5].checked());
        EXPECT_FALSE(f.passItems[0].checked());
        EXPECT_TRUE(f.engine.zerowrite);
    }, {0, 6, 1}}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(MainWindowTest, TheExitButtonDoesNotRecreateADeletedFile) {
    open();
    std::filesystem::remove(fspath(services.settingspath));
    ui.click(form->exitButton);
    EXPECT_FALSE(exists(services.settingspath));
    EXPECT_FALSE(form->visible());
}

}  // namespace
}  // namespace qv::test
