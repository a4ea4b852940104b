// The launcher's whole life on the headless backend: the main-window mode, the argument mode
// and a second copy.
#include "app/launcher.h"
#include "app/start.h"
#include "tests/ui/uifixture.h"
#include "ui/main_window.h"
#include "ui/progress_popup.h"
#include "ui/error_report.h"
#include "ui/warning_dialog.h"
#include "ui/closing_notice.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace qv::test {
namespace {

using Texts = std::vector<std::string>;

class LauncherTest : public UiTest {
protected:
    // Runs the launcher to termination on the headless backend. It then dispatches what is still
    // queued, such as forms released during shutdown, so the forms() checks see the final state.
    void run(std::vector<std::string> arguments) {
        Launcher launcher(services, std::move(arguments));
        tk::app().run(launcher);
        EXPECT_TRUE(tk::app().terminated());
        tk::app().processmessages();  // what the message loop would still dispatch
    }
    // Counts showings by the progress popup's caption, so a retry wait's popup counts as a second
    // one.
    std::size_t popups() const {
        std::size_t n = 0;
        for (const auto& s : ui.showings()) n += s.caption == "削除中・・・" ? 1 : 0;
        return n;
    }
};

TEST_F(LauncherTest, WithoutArgumentsOpensTheMainWindowUntilExit) {
    // The queued answer runs when the main window is shown; it picks pass item 4, then exits.
    ui.answer<MainWindow>([&](MainWindow& window) {
        EXPECT_TRUE(window.modal());
        EXPECT_TRUE(window.passItems[0].checked());
        ui.click(window.passItems[4]);
        ui.click(window.exitButton);
    });
    run({});
    EXPECT_EQ(ui.pendinganswers(), 0u);
    // Created with the defaults at start, written at exit.
    EXPECT_EQ(readfile(services.settingspath),
              (std::vector<std::uint8_t>{0, 5, 0, static_cast<std::uint8_t>(settings::checkvalue(0, 5, 0))}));
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

TEST_F(LauncherTest, ArgumentsAreShreddedAfterTheWarning) {
    const std::string folder = example();
    writefile(dir / "loose.txt", "l");
    ui.answer<WarningDialog>([&](WarningDialog& warning) { ui.click(warning.deleteButton); });
    Texts progress;
    ui.everypump([&] {
        for (tk::Form* f : tk::app().forms()) {
            if (auto* popup = dynamic_cast<ProgressPopup*>(f)) progress.push_back(popup->messageText.caption());
        }
    });
    run({folder, dir / "loose.txt"});
    // Both arguments are gone; only the settings file and the emptied work folder remain.
    EXPECT_EQ(listfolder(dir.path()), (Texts{"define.dat", "work"}));
    EXPECT_EQ(listfolder(dir / "work"), Texts{});
    EXPECT_EQ(popups(), 1u);
    // The popup is up, empty, through the pause before the job.
    EXPECT_EQ(progress.front(), "");
    // The second text is the first overwrite step; the last is the final deletion of four.
    EXPECT_EQ(progress.at(1), "上書き中 1/4");
    EXPECT_EQ(progress.back(), "削除中 4/4");
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

TEST_F(LauncherTest, NoWarningWhenTheSettingsSaySo) {
    // A second argument of 1 turns the warning off, as the WeakFiles rows show.
    settingsfile(6, 1);
    const std::string folder = example();
    run({folder});
    EXPECT_EQ(listfolder(dir / "work"), Texts{});
}

TEST_F(LauncherTest, AbortInTheWarningTouchesNothing) {
    const std::string folder = example();
    ui.answer<WarningDialog>([&](WarningDialog& warning) { ui.click(warning.cancelButton); });
    run({folder});
    EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));
    EXPECT_EQ(popups(), 0u);
}

TEST_F(LauncherTest, TheRootIsRefusedFirstOrWhenReached) {
    settingsfile(1, 1);
    const std::string folder = example();
    // Two runs: one with the root alone, one with the root after a normal folder. Each gives one
    // refusal, and the folder must survive both.
    run({rootspellings.front()});
    run({folder, rootspellings.back()});
    EXPECT_EQ(ui.messages(), Texts(2, refusal));
    EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));
}

TEST_F(LauncherTest, TheRootIsRefusedBeforeTheWarning) {
    // The warning is on; no answer is queued, so a warning shown would fail the test.
    run({rootspellings[1]});
    EXPECT_EQ(ui.messages(), Texts{refusal});
    for (const auto& shown : ui.showings()) EXPECT_NE(shown.caption, "警告");
}

// The window closes at the end, so a dialog says what overwriting could not reach, whether or
// not the warning was asked, after the report of entries left.
struct AfterCase {
    // what names the generated test; noconfirm is passed to settingsfile; failing makes the second
    // write fail.
    const char* what;
    std::uint8_t noconfirm;
    bool failing;
    Texts dialogs;  // the modal forms, in order
};

class WeakFiles : public LauncherTest, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(WeakFiles, AreNamedBeforeAndAfterTheJob) {
    settingsfile(1, GetParam().noconfirm);
    const std::string folder = example();
    writefile(dir / "loose.txt", "l");
    weak.marks = {{"a.txt", "btrfs"}, {"loose.txt", "ZFS"}};
    // Makes the second write fail, so the run leaves entries and an error report appears before
    // the closing notice.
    if (GetParam().failing) faulty.failnth(FsOp::write, 2, true);
    Texts dialogs;
    const auto answer = [&](tk::Form& form) {
        dialogs.push_back(form.caption());
        if (auto* warning = dynamic_cast<WarningDialog*>(&form)) {
            EXPECT_EQ(warning->weakFilesText.caption(),
                      "ただし、2個のファイル（ZFS、btrfs）は上書きしても\r\n元の内容がディスクに残ることがあります。");
            EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));
            ui.click(warning->deleteButton);
        } else if (auto* error = dynamic_cast<ErrorReport*>(&form)) {
            ui.click(error->okButton);
        } else if (auto* report = dynamic_cast<ClosingNotice*>(&form)) {
            EXPECT_EQ(report->messageText.caption(),
                      "2個のファイル（ZFS、btrfs）は、元の内容が\r\nディスクに残っている可能性があります。");
            EXPECT_EQ(report->adviceText.caption(), "空き領域の消去か、ディスク全体の暗号化をお勧めします。");
            EXPECT_EQ(report->okButton.caption(), "ＯＫ");
            // Both lines inside the dialog, the button below them.
            for (const tk::Label* line : {&report->messageText, &report->adviceText}) {
                EXPECT_LE(line->left() + line->width(), report->clientwidth());
                EXPECT_LT(line->top() + line->height(), report->okButton.top());
            }
            EXPECT_GT(report->adviceText.top(), report->messageText.top() + report->messageText.height());
            EXPECT_LE(report->okButton.top() + report->okButton.height(), report->clientheight());
            ui.click(report->okButton);
        }
    };
    // One answer is queued for each dialog that could appear; unused ones remain pending, hence 3
    // minus the number shown below.
    for (int k = 0; k < 3; ++k) ui.answer(answer);
    run({folder, dir / "loose.txt"});
    EXPECT_EQ(dialogs, GetParam().dialogs);
    EXPECT_EQ(ui.pendinganswers(), 3 - GetParam().dialogs.size());
    EXPECT_EQ(tk::app().forms().size(), 0u);
    // Only a run without the failure is expected to clear the whole tree.
    if (!GetParam().failing) {
        EXPECT_EQ(listfolder(dir.path()), (Texts{"define.dat", "work"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WeakFiles, ::testing::Values(
    AfterCase{"after_the_warning", 0, false, {"警告", "注意"}},
    AfterCase{"without_the_warning", 1, false, {"注意"}},
    AfterCase{"with_entries_left", 1, true, {"エラー報告", "注意"}}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(LauncherTest, EntriesLeftShowTheReportThenTheProgramEnds) {
    settingsfile(1, 1);
    const std::string folder = example();
    faulty.failnth(FsOp::write, 2, true, inuse);
    ui.answer<ErrorReport>([&](ErrorReport& report) {
        // The leading \r in the expected message is part of the caption.
        EXPECT_EQ(report.messageText.caption(), "\r2個のファイルまたはフォルダを削除できませんでした。");
        EXPECT_EQ(report.listText.caption().find(folder + nativefilesystem().separator() + "a.txt\r\n"
                                                 "　［上書き］ほかのプログラムが使用中です。\r\n"),
                  0u);
        EXPECT_EQ(report.adviceText.caption(), "使っているプログラムを閉じてから、もう一度行ってください。");
        ui.click(report.okButton);
    });
    run({folder});
    EXPECT_EQ(popups(), 2u);  // the job's, then the retry's "wait ･･･"
    EXPECT_EQ(ui.pendinganswers(), 0u);
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

TEST_F(LauncherTest, TheStopButtonOfThePopupStopsTheJob) {
    settingsfile(1, 1);
    const std::string folder = example();
    // At the second pump, the stop button of any shown popup is clicked, which stops the job
    // before either file is removed.
    ui.atpump(2, [&] {
        for (tk::Form* f : tk::app().forms()) {
            if (auto* popup = dynamic_cast<ProgressPopup*>(f)) {
                EXPECT_TRUE(ui.click(popup->stopButton));
            }
        }
    });
    run({folder});
    EXPECT_EQ(listfolder(folder).size(), 2u);
    EXPECT_TRUE(ui.messages().empty());
}

// 中止 in the retry wait's popup ends the wait and the job: nothing is tried again, and no
// report follows.
TEST_F(LauncherTest, TheStopButtonOfTheRetryWaitEndsTheJob) {
    settingsfile(1, 1);
    const std::string folder = example();
    faulty.failnth(FsOp::write, 2);  // a.txt's chunk
    ui.everypump([&] {
        for (tk::Form* f : tk::app().forms()) {
            auto* popup = dynamic_cast<ProgressPopup*>(f);
            if (popup != nullptr && popup->messageText.caption() == waittext) ui.click(popup->stopButton);
        }
    });
    run({folder});
    // cutshort records the pause that was cut short: exactly the one before the retry.
    EXPECT_EQ(pause.cutshort, (std::vector<std::uint32_t>{Engine::pausebeforeretry}));
    // Only a.txt, whose write failed, remains, because nothing is retried after the stop.
    EXPECT_EQ(listfolder(folder), Texts{"a.txt"});
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

// A long file's percentage is shown in the popup, which grows to hold it.
TEST_F(LauncherTest, TheProgressPopupShowsALongFilesPercentageWhole) {
    settingsfile(3, 1);
    // Slows each write so that the popup is pumped while a long file is midway through.
    slow.perwrite = 200;
    // Five chunks of 0xff bytes; 80% in the expected text is 4 of the 5 chunks written, on pass 3
    // of 3.
    writefile(dir / "big.bin", 5 * Engine::chunk, 0xff);
    Texts progress;
    bool fits = true;
    ui.everypump([&] {
        for (tk::Form* f : tk::app().forms()) {
            if (auto* popup = dynamic_cast<ProgressPopup*>(f)) {
                progress.push_back(popup->messageText.caption());
                // Checks at every pump that the message leaves at least its left margin free on
                // the right, that the frame spans the client width, and that the stop button stays
                // inside the client area.
                fits = fits && 2 * popup->messageText.left() + popup->messageText.width() <= popup->clientwidth() &&
                       popup->frame.width() == popup->clientwidth() &&
                       popup->stopButton.left() + popup->stopButton.width() <= popup->clientwidth();
            }
        }
    });
    run({dir / "big.bin"});
    EXPECT_TRUE(fits);
    EXPECT_NE(std::find(progress.begin(), progress.end(), "上書き中 1/1 3/3回目 (80%)"), progress.end());
    EXPECT_EQ(listfolder(dir.path()), Texts{"define.dat"});
}

TEST_F(LauncherTest, AnUnexpectedErrorIsShownAndTheProgramEnds) {
    settingsfile(1, 1);
    const std::string folder = example();
    // Arming the file system fault makes the run fail with an unexpected error, which must reach
    // the user as one message.
    fs.armed = true;
    run({folder});
    EXPECT_EQ(ui.messages(), Texts{"out of memory"});
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

TEST_F(LauncherTest, ASecondCopyDoesNothing) {
#ifndef _WIN32
    // A lock of this test's own, whatever copy of the program the user has open.
    makefolder(dir / "runtime");
    // owner_all gives mode 0700; pointing XDG_RUNTIME_DIR there keeps the instance lock apart from
    // any real copy of the program.
    std::filesystem::permissions(fspath(dir / "runtime"), std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
#endif
    // The test holds the instance lock itself, so runprogram must see a copy already running.
    const auto first = acquireinstance(instancename);
    ASSERT_NE(first, nullptr);
    writefile(dir / "untouched.txt", "u");
    // The second copy returns 0, leaves the file untouched and shows nothing.
    EXPECT_EQ(runprogram({dir / "untouched.txt"}), 0);
    EXPECT_EQ(readfile(dir / "untouched.txt"), std::vector<std::uint8_t>{'u'});
    EXPECT_TRUE(ui.showings().empty());
}

}  // namespace
}  // namespace qv::test
