// The report after a job some of whose files lay where an overwrite may not reach their old
// data: how many, on which file systems, and what helps instead; shown modally until "ＯＫ".
#pragma once

#include "toolkit/toolkit.h"

#include <string>

class TForm9 : public tk::Form {
public:
    explicit TForm9(tk::Form* owner);

    tk::Label Label1;
    tk::Label Label2;
    tk::Button Button1;

    // Shows `text` (Engine's weakreporttext) and grows the dialog to fit it.
    void setmessage(const std::string& text);
    void Button1Click();
};
