// The warning asked before a job: "削除" goes ahead, "中止" gives up.
#pragma once

#include "toolkit/toolkit.h"

#include <cstdint>

class TForm8 : public tk::Form {
public:
    explicit TForm8(tk::Form* owner);

    tk::Label Label1;
    tk::Button Button1;
    tk::Button Button2;

    // 0: delete, 1: abort.
    std::int32_t choice = 0;

    void Button1Click();
    void Button2Click();
};
