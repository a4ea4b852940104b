/*
 * The main window's form: the constructor builds the pass menu, the confirm check box, the exit
 * and stop buttons and three status lines, and initform must run afterwards to accept drops and
 * load the saved choices. A drop goes through filedrop, which collects the paths into this
 * window's engine and runs its shred job. During the job the engine calls back into this form
 * through the JobFrontEnd overrides, which update the status lines, pump messages and report the
 * stop flag. finishjob then writes the counts and the outcome, and the busy_ flag keeps a second
 * drop from starting while a job is still pumping messages.
 */
#include "ui/Unit4.h"

#include "settings/settings.h"
#include "ui/Unit7.h"
#include "ui/Unit8.h"

#include <exception>
#include <memory>

namespace {

const char* const creditline = "Quorvane project";

}  // namespace

TForm4::TForm4(tk::Form* owner, const qv::Services& services)
    : tk::Form(owner),
      MainMenu1(*this, "MainMenu1"),
      N1(MainMenu1, "N1", "上書き回数(&R)"),
      N1MB1(N1, "N1MB1", "1回"),
      N2MB1(N1, "N2MB1", "2回"),
      N5MB1(N1, "N5MB1", "3回"),
      N10MB1(N1, "N10MB1", "4回"),
      N20MB1(N1, "N20MB1", "5回"),
      N11(N1, "N11", "ゼロライト1回"),
      CheckBox1(*this, "CheckBox1"),
      SpeedButton1(*this, "SpeedButton1"),
      SpeedButton2(*this, "SpeedButton2"),
      StaticText1(*this, "StaticText1"),
      StaticText2(*this, "StaticText2"),
      StaticText3(*this, "StaticText3"),
      engine(services.fs, services.pause),
      services_(services) {
    setcaption("Quorvane v1.0");
    setborderstyle(tk::BorderStyle::Single);
    setbordericons({false, true, false});
    setclientsize(236, 112);
    setposition(tk::Position::ScreenCenter);
    setcolor(tk::Color::White);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    CheckBox1.setbounds(8, 34, 101, 17);
    CheckBox1.setcaption("削除前に確認");
    CheckBox1.settaborder(0);
    CheckBox1.setchecked(true);

    SpeedButton1.setbounds(23, 82, 75, 22);
    SpeedButton1.setcaption("終了");
    SpeedButton1.onclick = [this] { SpeedButton1Click(); };

    SpeedButton2.setbounds(135, 82, 75, 22);
    SpeedButton2.setcaption("中断");
    SpeedButton2.setenabled(false);
    SpeedButton2.setcursor(tk::Cursor::Arrow);
    SpeedButton2.onclick = [this] { SpeedButton2Click(); };

    const tk::Font statusfont{"Tahoma", -11, tk::Color::Black};
    tk::StaticText* lines[] = {&StaticText1, &StaticText2, &StaticText3};
    for (int k = 0; k < 3; ++k) {
        // Tops are 10, 28 and 55 for k = 0, 1, 2: the second line sits just under the first, and
        // the third is set apart for the outcome.
        lines[k]->setbounds(123, k == 0 ? 10 : k == 1 ? 28 : 55, 59, 17);
        // Only the progress line takes Window; the other two blend with the form's White.
        lines[k]->setcolor(k == 0 ? tk::Color::Window : tk::Color::White);
        lines[k]->setfont(statusfont);
        // Tab orders 1 to 3 follow the check box's 0.
        lines[k]->settaborder(k + 1);
    }

    N1MB1.onclick = [this] { N1MB1Click(); };
    N2MB1.onclick = [this] { N2MB1Click(); };
    N5MB1.onclick = [this] { N5MB1Click(); };
    N10MB1.onclick = [this] { N10MB1Click(); };
    N20MB1.onclick = [this] { N20MB1Click(); };
    N11.onclick = [this] { N11Click(); };

    ondrop = [this](const std::vector<std::string>& paths) { filedrop(paths); };
    // The main window pumps once before the chunked writes of a large file.
    engine.chunkpump = [] { tk::app().processmessages(); };
}

void TForm4::initform() {
    setdroptarget(true);

    // define.dat was checked (and if need be repaired) at start; should it have become
    // unreadable since, the window starts from the defaults.
    const qv::settings::Bytes bytes =
        qv::settings::mainread(services_.fs, services_.settingspath).value_or(qv::settings::defaults);
    // Byte 2 being zero means the warning is asked, so any other value leaves the box unchecked.
    CheckBox1.setchecked(bytes[2] == 0);
    // Byte 1 holds the pass mode and sets both the pass count and the zero-write choice on the
    // engine.
    qv::settings::applypassmode(bytes[1], engine.passcount, engine.zerowrite);
    // A negative item means byte 1 names no menu entry, and then no pass item is checked.
    if (const int item = qv::settings::passitem(bytes[1]); item >= 0) passitems()[item]->setchecked(true);

    StaticText1.setcaption("");
    StaticText2.setcaption("Drop file(s) here");
    StaticText3.setcaption(creditline);
}

void TForm4::resetjob() {
    engine.resetjob();
    stopflag = 0;
}

void TForm4::filedrop(const std::vector<std::string>& paths) {
    // The job pumps messages; a drop arriving meanwhile must not reset the running job's table.
    if (busy_) return;
    busy_ = true;
    // The guard clears busy_ on every way out, the early returns and a propagating exception
    // included.
    struct Idle {
        bool& flag;
        ~Idle() { flag = false; }
    } idle{busy_};

    // Clears the engine's table and stopflag so that nothing from the previous drop carries over.
    resetjob();
    if (CheckBox1.checked()) {
        // Collected first, only looking, so that the warning can say what overwriting cannot
        // reach; the job then collects again, as the entries stand once the user has answered.
        engine.lookonly = true;
        // On a refused root, collect has already told the user and let go of the selections.
        if (!collect(paths)) return;
        engine.releaseselections();  // nothing stays pinned while the user decides
        // Owned by this window, and destroyed when the block ends, after showmodal has returned.
        const auto warning = std::make_unique<TForm8>(this);
        warning->setweakfiles(qv::weakwarningtext(engine.weakcount, engine.weakfilesystems));
        warning->showmodal();
        // Runs before the answer is read, so the look-only collection is dropped whether the user
        // goes on or gives up.
        resetjob();
        // A choice of 0 is the delete button, and anything else ends the drop here.
        if (warning->choice != 0) return;
    }
    // With the check box off this is the only collection, so no warning is shown.
    if (!collect(paths)) return;
    try {
        engine.shredjob(*this);
    } catch (const std::exception& error) {
        // Something unforeseen (memory for the buffer, say): the window stays usable.
        enablecontrols(true);
        tk::app().messagebox(error.what());
    }
}

bool TForm4::collect(const std::vector<std::string>& paths) {
    for (const std::string& given : paths) {
        // The engine's select gives the path that is then checked and collected, in place of the
        // one that was dropped.
        const std::string path = engine.select(given);
        // A non-empty result names the refused root. The first such path stops the loop, and all
        // selections made so far are released.
        if (const std::string root = qv::refusedroot(path); !root.empty()) {
            engine.releaseselections();
            tk::app().messagebox(root + qv::refusedsuffix);
            return false;
        }
        engine.collectpath(path);
    }
    return true;
}

// idle true enables everything except the stop button, and false turns that round. The pass menu
// is included so the passes cannot change mid-job.
void TForm4::enablecontrols(bool idle) {
    SpeedButton2.setenabled(!idle);
    SpeedButton1.setenabled(idle);
    CheckBox1.setenabled(idle);
    N1.setenabled(idle);
}

// Reached through the beginjob override, when the job starts.
void TForm4::form_mainjob() {
    StaticText2.setcaption("");
    StaticText3.setcaption("");
    enablecontrols(false);
    stopflag = 0;
}

void TForm4::showprogress(const std::string& text) { StaticText1.setcaption(text); }

// Only SpeedButton2Click sets 1, and resetjob and form_mainjob clear it.
bool TForm4::stoprequested() { return stopflag == 1; }

void TForm4::pump() { tk::app().processmessages(); }

void TForm4::refuse(const std::string& message) { tk::app().messagebox(message); }

// Shows the wait text and pumps once, so the window repaints and a stop click can be taken in
// while the engine waits to retry.
void TForm4::retrywait() {
    StaticText1.setcaption(qv::waittext);
    StaticText2.setcaption("");
    pump();
}

void TForm4::retrypaused() { pump(); }

void TForm4::beforefinish() {
    StaticText1.setcaption("");
    StaticText2.setcaption("");
}

// Three outcomes are possible. With no failures and no stop it shows success, or the weak outcome
// when any files lay beyond the overwrite's reach. Any failure shows the modal report, so
// failcount 2 with stopflag 1 still takes the report branch. A stop without failures clears the
// status lines and shows the stopped text.
void TForm4::finishjob() {
    StaticText1.setcaption("ファイル:" + std::to_string(engine.filecount) + "個");
    StaticText2.setcaption("フォルダ:" + std::to_string(engine.foldercount) + "個");
    enablecontrols(true);
    if (engine.failcount == 0 && stopflag == 0) {
        // Gone from the folder is not gone from the disk where overwriting missed the old data.
        StaticText3.setcaption(engine.weakcount == 0 ? "正常終了" : qv::weakoutcome);
    } else if (engine.failcount != 0) {
        const auto report = std::make_unique<TForm7>(this);
        report->setmessage(qv::reporttext(engine.failcount));
        report->showmodal();
        StaticText3.setcaption("不完全終了");
    } else {
        StaticText3.setcaption("");
        StaticText2.setcaption("中断しました");
        StaticText1.setcaption("");
    }
}

// Only this path writes the current passes and check box state back before closing.
void TForm4::SpeedButton1Click() {
    qv::settings::writesettings(services_.fs, services_.settingspath, engine.passcount, engine.zerowrite,
                                CheckBox1.checked());
    close();
}

void TForm4::SpeedButton2Click() { stopflag = 1; }

// item is 0 to 5 and indexes passchoices in menu order. Only the chosen item stays checked, so the
// menu behaves like radio buttons.
void TForm4::choosepasses(int item) {
    engine.passcount = qv::settings::passchoices[item].passcount;
    engine.zerowrite = qv::settings::passchoices[item].zerowrite;
    const auto items = passitems();
    for (int k = 0; k < 6; ++k) items[k]->setchecked(k == item);
}

void TForm4::N1MB1Click() { choosepasses(0); }
void TForm4::N2MB1Click() { choosepasses(1); }
void TForm4::N5MB1Click() { choosepasses(2); }
void TForm4::N10MB1Click() { choosepasses(3); }
void TForm4::N20MB1Click() { choosepasses(4); }
void TForm4::N11Click() { choosepasses(5); }
