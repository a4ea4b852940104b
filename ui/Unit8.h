// The warning asked before a job: "削除" goes ahead, "中止" gives up.
#pragma once

#include "toolkit/toolkit.h"

#include <cstdint>
#include <string>

class TForm8 : public tk::Form {
public:
    explicit TForm8(tk::Form* owner);

    tk::Label Label1;
    tk::Button Button1;
    tk::Button Button2;
    // Below the question: the files whose old data an overwrite may not reach; hidden when none.
    tk::Label Label2;

    // 0: delete, 1: abort.
    std::int32_t choice = 0;

    // Shows `text` (Engine's weakwarningtext) below the question and grows the dialog to fit
    // it, the buttons moving below it; an empty text leaves the dialog as designed.
    void setweakfiles(const std::string& text);

    void Button1Click();
    void Button2Click();
};
