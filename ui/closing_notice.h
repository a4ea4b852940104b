// The closing notice (designer name TForm9), after a job some of whose files lay where an overwrite
// may not reach their old data: how many, on which file systems, and what helps instead; shown
// modally until "ＯＫ".
#pragma once

#include "toolkit/toolkit.h"

#include <string>

class ClosingNotice : public tk::Form {
public:
    explicit ClosingNotice(tk::Form* owner);

    tk::Label messageText;
    tk::Label adviceText;
    tk::Button okButton;

    // Shows `text` (Engine's weakreporttext) and grows the dialog to fit it.
    void setmessage(const std::string& text);
};
