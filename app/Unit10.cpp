/*
 * Runs the program from a borderless form whose show event resets the engine and reads the
 * settings. It then either opens the main window modally or shreds the command-line paths, and the
 * application ends either way. With paths and noconfirm at 0, the paths are first collected only
 * to look, so a warning form can state what overwriting may not reach. Unless the user picks
 * choice 1, the engine is reset and the paths collected again for the real job. The form is the
 * job's front end: the engine drives the progress popup through beginjob, showprogress, pump,
 * stoprequested and endjob, the wait popup through retrywait and retrydone, and the reports
 * through finishjob.
 */
#include "app/Unit10.h"

#include "settings/settings.h"
#include "ui/Unit4.h"
#include "ui/Unit6.h"
#include "ui/Unit7.h"
#include "ui/Unit8.h"
#include "ui/Unit9.h"

#include <exception>
#include <memory>
#include <utility>

TForm10::TForm10(const qv::Services& services, std::vector<std::string> arguments)
    : tk::Form(nullptr), engine(services.fs, services.pause), services_(services),
      arguments_(std::move(arguments)) {
    setcaption("");
    setborderstyle(tk::BorderStyle::None);
    setbordericons({false, false, false});
    setclientsize(34, 7);
    setautosize(true);
    setcolor(tk::Color::Window);
    settransparentcolorvalue(tk::Color::Window);
    setposition(tk::Position::ScreenCenter);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});
    // FormShow runs from the show event, so the program's whole life passes while this form is on
    // screen.
    onshow = [this] { FormShow(); };
}

// popup_ is deleted outright; waitpopup_ is deleted only while the toolkit still reports it alive,
// since retrydone and the error path hand it to release instead.
TForm10::~TForm10() {
    delete popup_;
    if (waitpopup_ != nullptr && tk::app().alive(waitpopup_)) delete waitpopup_;
}

void TForm10::resetjob() {
    engine.resetjob();
    noconfirm = 0;
}

void TForm10::getmemory() {
    const qv::settings::LauncherValues values = qv::settings::getmemory(services_.fs, services_.settingspath);
    // The stored pass mode sets the engine's pass count and whether passes write zeros instead of
    // drawn bytes.
    qv::settings::applypassmode(values.passmode, engine.passcount, engine.zerowrite);
    noconfirm = values.noconfirm;
}

void TForm10::FormShow() {
    resetjob();
    getmemory();
    if (arguments_.empty()) {
        auto* mainwindow = new TForm4(nullptr, services_);
        mainwindow->initform();
        mainwindow->showmodal();
        mainwindow->release();
    } else {
        argumentmode();
    }
    // Reached after the main window closes or the argument job ends, is refused or throws; the
    // application ends here in every case.
    tk::app().terminate();
}

void TForm10::refuseroot(const std::string& root) {
    engine.releaseselections();
    tk::app().messagebox(root + qv::refusedsuffix);
}

bool TForm10::collect() {
    for (const std::string& given : arguments_) {
        const std::string path = engine.select(given);
        // The first refused path stops the loop: arguments before it are already collected, but
        // the job never runs.
        if (const std::string root = qv::refusedroot(path); !root.empty()) {
            refuseroot(root);
            return false;
        }
        engine.collectpath(path);
    }
    return true;
}

void TForm10::argumentmode() {
    if (noconfirm == 0) {
        // Collected first, only looking, so that the warning can say what overwriting cannot
        // reach; the job then collects again, as the entries stand once the user has answered.
        engine.lookonly = true;
        if (!collect()) return;
        engine.releaseselections();  // nothing stays pinned while the user decides
        auto* warning = new TForm8(nullptr);
        warning->setweakfiles(qv::weakwarningtext(engine.weakcount, engine.weakfilesystems));
        warning->showmodal();
        const std::int32_t choice = warning->choice;
        warning->release();
        // resetjob also clears lookonly and every count, so the second collect starts from empty
        // and may open unlistable folders by clearing their marks.
        engine.resetjob();
        // Choice 1 ends the argument mode with nothing written.
        if (choice == 1) return;
    }
    if (!collect()) return;
    try {
        engine.shredjob(*this);
    } catch (const std::exception& error) {
        // Something unforeseen inside the job: say so and end, leaving no popup behind.
        delete popup_;
        popup_ = nullptr;
        if (waitpopup_ != nullptr && tk::app().alive(waitpopup_)) waitpopup_->release();
        waitpopup_ = nullptr;
        tk::app().messagebox(error.what());
    }
}

void TForm10::icon_mainjob() {
    popup_ = new TForm6(this);
    popup_->show();
    popup_->stopped = 0;
}

void TForm10::endjob() noexcept {
    delete popup_;
    popup_ = nullptr;
}

void TForm10::showprogress(const std::string& text) {
    if (popup_ != nullptr) popup_->setmessage(text);
}

// Only the job popup's flag is read; endjob has removed that popup before the retry cycle, so
// during the cycle this returns false.
bool TForm10::stoprequested() { return popup_ != nullptr && popup_->stopped == 1; }

void TForm10::pump() { tk::app().processmessages(); }

void TForm10::refuse(const std::string& message) { tk::app().messagebox(message); }

void TForm10::retrywait() {
    waitpopup_ = new TForm6(nullptr);
    waitpopup_->show();
    waitpopup_->setmessage(qv::waittext);
    pump();
}

void TForm10::retrydone() {
    waitpopup_->release();
    waitpopup_ = nullptr;
}

void TForm10::finishjob() {
    // Each report is shown only when its count is non-zero, one after the other, and each form is
    // freed when its block ends.
    if (engine.failcount != 0) {
        const auto report = std::make_unique<TForm7>(this);
        report->setmessage(qv::reporttext(engine.failcount));
        report->showmodal();
    }
    // The window closes at the end: what overwriting could not reach is said here or nowhere.
    if (engine.weakcount != 0) {
        const auto report = std::make_unique<TForm9>(this);
        report->setmessage(qv::weakreporttext(engine.weakcount, engine.weakfilesystems));
        report->showmodal();
    }
}
