// The launcher's whole life on the headless backend: the main-window mode, the argument mode
// and a second copy.
#include "app/Unit10.h"
#include "app/start.h"
#include "tests/ui/uifixture.h"
#include "ui/Unit4.h"
#include "ui/Unit6.h"
#include "ui/Unit7.h"
#include "ui/Unit8.h"
#include "ui/Unit9.h"

#include <cstdlib>
#include <filesystem>

namespace qv::test {
namespace {

using Texts = std::vector<std::string>;

class Launcher : public UiTest {
protected:
    void run(std::vector<std::string> arguments) {
        TForm10 launcher(services, std::move(arguments));
        tk::app().run(launcher);
        EXPECT_TRUE(tk::app().terminated());
        tk::app().processmessages();  // what the message loop would still dispatch
    }
    std::size_t popups() const {
        std::size_t n = 0;
        for (const auto& s : ui.showings()) n += s.caption == "削除中・・・" ? 1 : 0;
        return n;
    }
};

TEST_F(Launcher, WithoutArgumentsOpensTheMainWindowUntilExit) {
    ui.answer<TForm4>([&](TForm4& window) {
        EXPECT_TRUE(window.modal());
        EXPECT_TRUE(window.N1MB1.checked());
        ui.click(window.N20MB1);
        ui.click(window.SpeedButton1);
    });
    run({});
    EXPECT_EQ(ui.pendinganswers(), 0u);
    // Created with the defaults at start, written at exit.
    EXPECT_EQ(readfile(services.settingspath),
              (std::vector<std::uint8_t>{0, 5, 0, static_cast<std::uint8_t>(settings::checkvalue(0, 5, 0))}));
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

TEST_F(Launcher, ArgumentsAreShreddedAfterTheWarning) {
    const std::string folder = example();
    writefile(dir / "loose.txt", "l");
    ui.answer<TForm8>([&](TForm8& warning) { ui.click(warning.Button1); });
    Texts progress;
    ui.everypump([&] {
        for (tk::Form* f : tk::app().forms()) {
            if (auto* popup = dynamic_cast<TForm6*>(f)) progress.push_back(popup->Label1.caption());
        }
    });
    run({folder, dir / "loose.txt"});
    EXPECT_EQ(listfolder(dir.path()), (Texts{"define.dat", "work"}));
    EXPECT_EQ(listfolder(dir / "work"), Texts{});
    EXPECT_EQ(popups(), 1u);
    EXPECT_EQ(progress.front(), "上書き中 1/4");
    EXPECT_EQ(progress.back(), "削除中 4/4");
    EXPECT_TRUE(ui.messages().empty());
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

TEST_F(Launcher, NoWarningWhenTheSettingsSaySo) {
    settingsfile(6, 1);
    const std::string folder = example();
    run({folder});
    EXPECT_EQ(listfolder(dir / "work"), Texts{});
}

TEST_F(Launcher, AbortInTheWarningTouchesNothing) {
    const std::string folder = example();
    ui.answer<TForm8>([&](TForm8& warning) { ui.click(warning.Button2); });
    run({folder});
    EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));
    EXPECT_EQ(popups(), 0u);
}

TEST_F(Launcher, TheRootIsRefusedFirstOrWhenReached) {
    settingsfile(1, 1);
    const std::string folder = example();
    run({rootspellings.front()});
    run({folder, rootspellings.back()});
    EXPECT_EQ(ui.messages(), Texts(2, refusal));
    EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));
}

TEST_F(Launcher, TheRootIsRefusedBeforeTheWarning) {
    // The warning is on; no answer is queued, so a warning shown would fail the test.
    run({rootspellings[1]});
    EXPECT_EQ(ui.messages(), Texts{refusal});
    for (const auto& shown : ui.showings()) EXPECT_NE(shown.caption, "警告");
}

// The window closes at the end, so a dialog says what overwriting could not reach, whether or
// not the warning was asked, after the report of entries left.
struct AfterCase {
    const char* what;
    std::uint8_t noconfirm;
    bool failing;
    Texts dialogs;  // the modal forms, in order
};

class WeakFiles : public Launcher, public ::testing::WithParamInterface<AfterCase> {};

TEST_P(WeakFiles, AreNamedBeforeAndAfterTheJob) {
    settingsfile(1, GetParam().noconfirm);
    const std::string folder = example();
    writefile(dir / "loose.txt", "l");
    weak.marks = {{"a.txt", "btrfs"}, {"loose.txt", "ZFS"}};
    if (GetParam().failing) faulty.failnth(FsOp::write, 2, true);
    Texts dialogs;
    const auto answer = [&](tk::Form& form) {
        dialogs.push_back(form.caption());
        if (auto* warning = dynamic_cast<TForm8*>(&form)) {
            EXPECT_EQ(warning->Label2.caption(),
                      "ただし、2個のファイル（ZFS、btrfs）は上書きしても\r\n元の内容がディスクに残ることがあります。");
            EXPECT_EQ(listfolder(folder), (Texts{"a.txt", "b.txt"}));
            ui.click(warning->Button1);
        } else if (auto* error = dynamic_cast<TForm7*>(&form)) {
            ui.click(error->Button1);
        } else if (auto* report = dynamic_cast<TForm9*>(&form)) {
            EXPECT_EQ(report->Label1.caption(),
                      "2個のファイル（ZFS、btrfs）は、元の内容が\r\nディスクに残っている可能性があります。");
            EXPECT_EQ(report->Label2.caption(), "空き領域の消去か、ディスク全体の暗号化をお勧めします。");
            EXPECT_EQ(report->Button1.caption(), "ＯＫ");
            // Both lines inside the dialog, the button below them.
            for (const tk::Label* line : {&report->Label1, &report->Label2}) {
                EXPECT_LE(line->left() + line->width(), report->clientwidth());
                EXPECT_LT(line->top() + line->height(), report->Button1.top());
            }
            EXPECT_GT(report->Label2.top(), report->Label1.top() + report->Label1.height());
            EXPECT_LE(report->Button1.top() + report->Button1.height(), report->clientheight());
            ui.click(report->Button1);
        }
    };
    for (int k = 0; k < 3; ++k) ui.answer(answer);
    run({folder, dir / "loose.txt"});
    EXPECT_EQ(dialogs, GetParam().dialogs);
    EXPECT_EQ(ui.pendinganswers(), 3 - GetParam().dialogs.size());
    EXPECT_EQ(tk::app().forms().size(), 0u);
    if (!GetParam().failing) {
        EXPECT_EQ(listfolder(dir.path()), (Texts{"define.dat", "work"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WeakFiles, ::testing::Values(
    AfterCase{"after_the_warning", 0, false, {"警告", "注意"}},
    AfterCase{"without_the_warning", 1, false, {"注意"}},
    AfterCase{"with_entries_left", 1, true, {"エラー報告", "注意"}}),
    [](const auto& row) { return std::string(row.param.what); });

TEST_F(Launcher, EntriesLeftShowTheReportThenTheProgramEnds) {
    settingsfile(1, 1);
    const std::string folder = example();
    faulty.failnth(FsOp::write, 2, true);
    ui.answer<TForm7>([&](TForm7& report) {
        EXPECT_EQ(report.Label1.caption(), "\r2個のファイルまたはフォルダを削除できませんでした。");
        ui.click(report.Button1);
    });
    run({folder});
    EXPECT_EQ(popups(), 2u);  // the job's, then the retry's "wait ･･･"
    EXPECT_EQ(ui.pendinganswers(), 0u);
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

TEST_F(Launcher, TheStopButtonOfThePopupStopsTheJob) {
    settingsfile(1, 1);
    const std::string folder = example();
    ui.atpump(2, [&] {
        for (tk::Form* f : tk::app().forms()) {
            if (auto* popup = dynamic_cast<TForm6*>(f)) {
                EXPECT_TRUE(ui.click(popup->SpeedButton1));
            }
        }
    });
    run({folder});
    EXPECT_EQ(listfolder(folder).size(), 2u);
    EXPECT_TRUE(ui.messages().empty());
}

TEST_F(Launcher, AnUnexpectedErrorIsShownAndTheProgramEnds) {
    settingsfile(1, 1);
    const std::string folder = example();
    fs.armed = true;
    run({folder});
    EXPECT_EQ(ui.messages(), Texts{"out of memory"});
    EXPECT_EQ(tk::app().forms().size(), 0u);
}

TEST_F(Launcher, ASecondCopyDoesNothing) {
#ifndef _WIN32
    // A lock of this test's own, whatever copy of the program the user has open.
    makefolder(dir / "runtime");
    std::filesystem::permissions(fspath(dir / "runtime"), std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
#endif
    const auto first = acquireinstance(instancename);
    ASSERT_NE(first, nullptr);
    writefile(dir / "untouched.txt", "u");
    EXPECT_EQ(runprogram({dir / "untouched.txt"}), 0);
    EXPECT_EQ(readfile(dir / "untouched.txt"), std::vector<std::uint8_t>{'u'});
    EXPECT_TRUE(ui.showings().empty());
}

}  // namespace
}  // namespace qv::test
