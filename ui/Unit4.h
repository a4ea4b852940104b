// The main window: files and folders dropped on it are shredded, with progress and outcome in
// its three status lines; the menu chooses the passes and the check box the warning.
#pragma once

#include "engine/engine.h"
#include "toolkit/toolkit.h"
#include "ui/services.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TForm4 : public tk::Form, private qv::JobFrontEnd {
public:
    TForm4(tk::Form* owner, const qv::Services& services);

    tk::MainMenu MainMenu1;
    tk::MenuItem N1;
    tk::MenuItem N1MB1;
    tk::MenuItem N2MB1;
    tk::MenuItem N5MB1;
    tk::MenuItem N10MB1;
    tk::MenuItem N20MB1;
    tk::MenuItem N11;
    tk::CheckBox CheckBox1;
    tk::SpeedButton SpeedButton1;
    tk::SpeedButton SpeedButton2;
    tk::StaticText StaticText1;
    tk::StaticText StaticText2;
    tk::StaticText StaticText3;

    // This window's engine instance and its stop flag (1: stop requested).
    qv::Engine engine;
    std::int32_t stopflag = 0;

    void initform();
    void filedrop(const std::vector<std::string>& paths);
    void SpeedButton1Click();
    void SpeedButton2Click();
    void N1MB1Click();
    void N2MB1Click();
    void N5MB1Click();
    void N10MB1Click();
    void N20MB1Click();
    void N11Click();

    void resetjob();
    void form_mainjob();
    void finishjob() override;

private:
    // Selects and collects every path; false, with the selections let go, when one is the root
    // (which is refused before anything else happens).
    bool collect(const std::vector<std::string>& paths);
    void choosepasses(int item);
    // The six pass items in menu order, as the settings number them.
    std::array<tk::MenuItem*, 6> passitems() { return {&N1MB1, &N2MB1, &N5MB1, &N10MB1, &N20MB1, &N11}; }
    void enablecontrols(bool idle);

    // The shred job's hooks.
    void showprogress(const std::string& text) override;
    bool stoprequested() override;
    void pump() override;
    void refuse(const std::string& message) override;
    void beginjob() override { form_mainjob(); }
    void retrywait() override;
    void retrypaused() override;
    void beforefinish() override;

    qv::Services services_;
    bool busy_ = false;
};
