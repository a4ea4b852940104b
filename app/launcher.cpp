/*
 * Runs the program from a borderless form whose show event resets the engine and reads the
 * settings. It then either opens the main window modally or hands the engine, itself and the
 * command-line paths to qv::shredpaths, and the application ends after either. The form is also
 * the shred front end: it creates the progress popup at beginjob and a separate wait popup around
 * the retry cycle, and shows the reports at finishjob.
 */
#include "app/launcher.h"

#include "settings/settings.h"
#include "ui/closing_notice.h"
#include "ui/error_report.h"
#include "ui/main_window.h"
#include "ui/progress_popup.h"

#include <memory>
#include <utility>

Launcher::Launcher(const qv::Services& services, std::vector<std::string> arguments)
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
    onshow = [this] { run(); };
}

Launcher::~Launcher() {
    delete popup_;
    if (waitpopup_ != nullptr && tk::app().alive(waitpopup_)) delete waitpopup_;
}

void Launcher::loadsettings() {
    const qv::settings::LauncherValues values =
        qv::settings::readlaunchersettings(services_.fs, services_.settingspath);
    qv::settings::applypassmode(values.passmode, engine.passcount, engine.zerowrite);
    // Any non-zero stored value counts as true.
    noconfirm = values.noconfirm != 0;
}

void Launcher::run() {
    engine.resetjob();
    loadsettings();
    if (arguments_.empty()) {
        auto* mainwindow = new MainWindow(nullptr, services_);
        mainwindow->loadsettings();
        mainwindow->showmodal();
        mainwindow->release();
    } else {
        qv::shredpaths(engine, *this, arguments_, !noconfirm, nullptr);
    }
    tk::app().terminate();
}

void Launcher::beginjob() {
    popup_ = new ProgressPopup(this);
    popup_->show();
    popup_->stopped = false;
}

void Launcher::endjob() noexcept {
    delete popup_;
    popup_ = nullptr;
}

// Tears down both popups for a job that ends early: the progress popup is deleted, and the wait
// popup is released only while the toolkit still reports it alive. Both pointers are left null for
// the destructor.
void Launcher::abandonjob() noexcept {
    endjob();
    if (waitpopup_ != nullptr && tk::app().alive(waitpopup_)) waitpopup_->release();
    waitpopup_ = nullptr;
}

void Launcher::showprogress(const std::string& text) {
    if (popup_ != nullptr) popup_->setmessage(text);
}

bool Launcher::stoprequested() {
    // Either popup's 中止: the job's, or the retry wait's.
    return (popup_ != nullptr && popup_->stopped) || (waitpopup_ != nullptr && waitpopup_->stopped);
}

void Launcher::pump() { tk::app().processmessages(); }

void Launcher::refuse(const std::string& message) { tk::app().messagebox(message); }

void Launcher::retrywait() {
    waitpopup_ = new ProgressPopup(nullptr);
    waitpopup_->show();
    waitpopup_->setmessage(qv::waittext);
    pump();
}

void Launcher::retrydone() {
    waitpopup_->release();
    waitpopup_ = nullptr;
}

// The error report appears only when failures are left, then the notice about files whose old
// content may remain on disk.
void Launcher::finishjob() {
    if (engine.failcount != 0) {
        showerrorreport(this, engine);
    }
    // The window closes at the end: what overwriting could not reach is said here or nowhere.
    if (engine.weakcount != 0) {
        const auto notice = std::make_unique<ClosingNotice>(this);
        notice->setmessage(qv::weakreporttext(engine.weakcount, engine.weakfilesystems));
        notice->showmodal();
    }
}
