// The error report (designer name TForm7): how many entries were left, shown modally
// until "ＯＫ".
#pragma once

#include "toolkit/toolkit.h"

#include <string>

class ErrorReport : public tk::Form {
public:
    explicit ErrorReport(tk::Form* owner);

    tk::Label messageText;
    tk::Label adviceText;
    tk::Button okButton;

    // Shows the count line (Engine's reporttext).
    void setmessage(const std::string& text);
};
