// The launcher: a tiny main form whose showing runs the program's whole life. Without
// arguments it opens the main window; with paths it shreds them behind the progress popup.
#pragma once

#include "engine/engine.h"
#include "toolkit/toolkit.h"
#include "ui/services.h"

#include <cstdint>
#include <string>
#include <vector>

class TForm6;

class TForm10 : public tk::Form, private qv::JobFrontEnd {
public:
    TForm10(const qv::Services& services, std::vector<std::string> arguments);
    ~TForm10() override;

    // The launcher's own engine instance, used in the argument mode, and settings byte 2.
    qv::Engine engine;
    std::int32_t noconfirm = 0;

    void FormShow();

    void resetjob();
    void getmemory();
    void icon_mainjob();
    void finishjob() override;

private:
    void argumentmode();
    // Selects and collects every argument; false once one is the root, which is refused.
    bool collect();
    void refuseroot(const std::string& root);

    // The shred job's hooks.
    void showprogress(const std::string& text) override;
    bool stoprequested() override;
    void pump() override;
    void refuse(const std::string& message) override;
    void beginjob() override { icon_mainjob(); }
    void endjob() noexcept override;
    void retrywait() override;
    void retrydone() override;

    qv::Services services_;
    std::vector<std::string> arguments_;
    TForm6* popup_ = nullptr;       // the job method's progress popup
    TForm6* waitpopup_ = nullptr;   // the retry cycle's
};
