// The main window (designer name TForm4): files and folders dropped on it are
// shredded, with progress and outcome in its three status lines; the menu chooses the passes and
// the check box the warning.
#pragma once

#include "engine/engine.h"
#include "toolkit/toolkit.h"
#include "ui/services.h"
#include "ui/shred_road.h"

#include <array>
#include <string>
#include <vector>

class MainWindow : public tk::Form, private qv::ShredFrontEnd {
public:
    MainWindow(tk::Form* owner, const qv::Services& services);

    tk::MainMenu menu;
    tk::MenuItem passMenu;                 // 「上書き回数(&R)」
    std::array<tk::MenuItem, 6> passItems;  // 1 to 5 random passes, then one of zeros
    tk::CheckBox confirmBox;                // 「削除前に確認」: the warning before a job
    tk::SpeedButton exitButton;             // 「終了」: saves the settings and closes
    tk::SpeedButton stopButton;             // 「中断」: enabled while a job runs
    tk::StaticText progressText;            // the job's progress; after it, the files counted
    tk::StaticText noteText;                // "Drop file(s) here"; after a job, the folders or a stop
    tk::StaticText statusText;              // the credit line; after a job, its outcome

    // This window's engine instance, and whether a stop was asked of the running job.
    qv::Engine engine;
    bool stoprequest = false;

    // Sets the menu's check mark, the check box and the pass settings from define.dat.
    void loadsettings();
    // Shreds what was dropped (the window's drop handler); ignored while a job runs.
    void shreddropped(const std::vector<std::string>& paths);
    // Makes item k (0 to 5) the pass setting, checked alone.
    void choosepasses(int item);

private:
    void enablecontrols(bool idle);

    // The shred job's hooks.
    void showprogress(const std::string& text) override;
    bool stoprequested() override;
    void pump() override;
    void refuse(const std::string& message) override;
    void beginjob() override;
    void abandonjob() noexcept override;
    void retrywait() override;
    void retrypaused() override;
    void beforefinish() override;
    void finishjob() override;

    qv::Services services_;
    bool busy_ = false;
};
