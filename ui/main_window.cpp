/*
 * The main window with plain member names. It builds the pass menu from an array and delegates the
 * drop flow to qv::shredpaths, passing the confirm box state, with itself as the job front end and
 * the owner of any dialog. The hooks update the three status lines, and showprogress may widen the
 * window, which finishjob puts back to its designed size. loadsettings must run after construction
 * to accept drops and apply the saved byte choices. busy_ keeps a drop from starting another job
 * while one is still pumping messages.
 */
#include "ui/main_window.h"

#include "settings/settings.h"
#include "ui/error_report.h"

#include <memory>

namespace {

const char* const creditline = "Quorvane project";
constexpr int designedwidth = 236;
constexpr int designedheight = 112;
constexpr int margin = 8;

}  // namespace

MainWindow::MainWindow(tk::Form* owner, const qv::Services& services)
    : tk::Form(owner),
      menu(*this, "menu"),
      passMenu(menu, "passMenu", "上書き回数(&R)"),
      passItems{tk::MenuItem(passMenu, "onePass", "1回"), tk::MenuItem(passMenu, "twoPasses", "2回"),
                tk::MenuItem(passMenu, "threePasses", "3回"), tk::MenuItem(passMenu, "fourPasses", "4回"),
                tk::MenuItem(passMenu, "fivePasses", "5回"), tk::MenuItem(passMenu, "zeroPass", "ゼロライト1回")},
      confirmBox(*this, "confirmBox"),
      exitButton(*this, "exitButton"),
      stopButton(*this, "stopButton"),
      progressText(*this, "progressText"),
      noteText(*this, "noteText"),
      statusText(*this, "statusText"),
      engine(services.fs, services.pause),
      services_(services) {
    setcaption("Quorvane v1.0");
    setborderstyle(tk::BorderStyle::Single);
    setbordericons({false, true, false});
    setclientsize(designedwidth, designedheight);
    setposition(tk::Position::ScreenCenter);
    setcolor(tk::Color::White);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    confirmBox.setbounds(8, 34, 101, 17);
    confirmBox.setcaption("削除前に確認");
    confirmBox.settaborder(0);
    confirmBox.setchecked(true);

    exitButton.setbounds(23, 82, 75, 22);
    exitButton.setcaption("終了");
    // Saving happens only when the window is left through this button.
    exitButton.onclick = [this] {
        qv::settings::writesettings(services_.fs, services_.settingspath, engine.passcount, engine.zerowrite,
                                    confirmBox.checked());
        close();
    };

    stopButton.setbounds(135, 82, 75, 22);
    stopButton.setcaption("中断");
    stopButton.setenabled(false);
    stopButton.setcursor(tk::Cursor::Arrow);
    // Read through stoprequested and cleared again by shreddropped and beginjob.
    stopButton.onclick = [this] { stoprequest = true; };

    const tk::Font statusfont{"Tahoma", -11, tk::Color::Black};
    tk::StaticText* lines[] = {&progressText, &noteText, &statusText};
    for (int k = 0; k < 3; ++k) {
        // Tops are 10, 28 and 55, matching the designed status lines.
        lines[k]->setbounds(123, k == 0 ? 10 : k == 1 ? 28 : 55, 59, 17);
        lines[k]->setcolor(k == 0 ? tk::Color::Window : tk::Color::White);
        lines[k]->setfont(statusfont);
        lines[k]->settaborder(k + 1);
    }

    // k is captured by value, so each item passes its own index, 0 to 5.
    for (int k = 0; k < 6; ++k) passItems[k].onclick = [this, k] { choosepasses(k); };

    ondrop = [this](const std::vector<std::string>& paths) { shreddropped(paths); };
}

void MainWindow::loadsettings() {
    setdroptarget(true);

    // define.dat was checked (and if need be repaired) at start; should it have become
    // unreadable since, the window starts from the defaults.
    const qv::settings::Bytes bytes =
        qv::settings::readmainsettings(services_.fs, services_.settingspath).value_or(qv::settings::defaults);
    // A zero in byte 2 means the confirmation is on.
    confirmBox.setchecked(bytes[2] == 0);
    qv::settings::applypassmode(bytes[1], engine.passcount, engine.zerowrite);
    // A negative item means byte 1 matches no menu entry, and no item is checked.
    if (const int item = qv::settings::passitem(bytes[1]); item >= 0) passItems[item].setchecked(true);

    progressText.setcaption("");
    noteText.setcaption("Drop file(s) here");
    statusText.setcaption(creditline);
}

void MainWindow::shreddropped(const std::vector<std::string>& paths) {
    // The job pumps messages; a drop arriving meanwhile must not reset the running job's table.
    if (busy_) return;
    busy_ = true;
    // The guard resets busy_ on every way out, including an exception leaving shredpaths.
    struct Idle {
        bool& flag;
        ~Idle() { flag = false; }
    } idle{busy_};

    // Clears the previous table and stop request before collecting the new paths.
    engine.resetjob();
    stoprequest = false;
    qv::shredpaths(engine, *this, paths, confirmBox.checked(), this);
}

// The pass menu is disabled with the other controls, so the engine's passes cannot change mid-job.
void MainWindow::enablecontrols(bool idle) {
    stopButton.setenabled(!idle);
    exitButton.setenabled(idle);
    confirmBox.setenabled(idle);
    passMenu.setenabled(idle);
}

void MainWindow::beginjob() {
    noteText.setcaption("");
    statusText.setcaption("");
    enablecontrols(false);
    stoprequest = false;
}

// Re-enables the controls when a job ends without reaching finishjob, and cannot throw while doing
// so.
void MainWindow::abandonjob() noexcept { enablecontrols(true); }

void MainWindow::showprogress(const std::string& text) {
    progressText.setcaption(text);
    // A long file's percentage can make the line longer than the window was designed for.
    const int needed = progressText.left() + progressText.width() + margin;
    // The window only grows here. For example, with the line at x 123 and 120 px wide, it needs
    // 251 > 236 and is widened.
    if (needed > clientwidth()) setclientsize(needed, clientheight());
}

bool MainWindow::stoprequested() { return stoprequest; }

void MainWindow::pump() { tk::app().processmessages(); }

void MainWindow::refuse(const std::string& message) { tk::app().messagebox(message); }

// Pumping lets the window repaint and take a stop click during the wait.
void MainWindow::retrywait() {
    progressText.setcaption(qv::waittext);
    noteText.setcaption("");
    pump();
}

void MainWindow::retrypaused() { pump(); }

void MainWindow::beforefinish() {
    progressText.setcaption("");
    noteText.setcaption("");
}

void MainWindow::finishjob() {
    // Undoes any widening done by showprogress before the counts are shown.
    setclientsize(designedwidth, designedheight);
    progressText.setcaption("ファイル:" + std::to_string(engine.filecount) + "個");
    noteText.setcaption("フォルダ:" + std::to_string(engine.foldercount) + "個");
    enablecontrols(true);
    // Failures take precedence over a stop: with failcount 1 and a stop request, the report branch
    // runs.
    if (engine.failcount == 0 && !stoprequest) {
        // Gone from the folder is not gone from the disk where overwriting missed the old data.
        statusText.setcaption(engine.weakcount == 0 ? "正常終了" : qv::weakoutcome);
    } else if (engine.failcount != 0) {
        showerrorreport(this, engine);
        statusText.setcaption("不完全終了");
    } else {
        statusText.setcaption("");
        noteText.setcaption("中断しました");
        progressText.setcaption("");
    }
}

// passchoices is indexed in menu order, and only the chosen item ends up checked.
void MainWindow::choosepasses(int item) {
    engine.passcount = qv::settings::passchoices[item].passcount;
    engine.zerowrite = qv::settings::passchoices[item].zerowrite;
    for (int k = 0; k < 6; ++k) passItems[k].setchecked(k == item);
}
