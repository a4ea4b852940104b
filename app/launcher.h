// The launcher (designer name TForm10): a tiny main form whose showing runs the
// program's whole life. Without arguments it opens the main window; with paths it shreds them
// behind the progress popup and the program ends.
#pragma once

#include "engine/engine.h"
#include "toolkit/toolkit.h"
#include "ui/services.h"
#include "ui/shred_road.h"

#include <string>
#include <vector>

class ProgressPopup;

class Launcher : public tk::Form, private qv::ShredFrontEnd {
public:
    Launcher(const qv::Services& services, std::vector<std::string> arguments);
    ~Launcher() override;

    // The launcher's own engine instance, used in the argument mode, and whether define.dat
    // turns the warning off.
    qv::Engine engine;
    bool noconfirm = false;

    // The program's life, run when the launcher is shown; it ends the application.
    void run();

private:
    // Reads define.dat (repairing it if need be) into the pass settings and noconfirm.
    void loadsettings();

    // The shred job's hooks.
    void showprogress(const std::string& text) override;
    bool stoprequested() override;
    void pump() override;
    void refuse(const std::string& message) override;
    void beginjob() override;
    void endjob() noexcept override;
    void abandonjob() noexcept override;
    void retrywait() override;
    void retrydone() override;
    void finishjob() override;

    qv::Services services_;
    std::vector<std::string> arguments_;
    ProgressPopup* popup_ = nullptr;       // the popup of the two phases
    ProgressPopup* waitpopup_ = nullptr;   // the retry cycle's
};
