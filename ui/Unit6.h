// The progress popup: a borderless box with the current entry's text and a stop button.
#pragma once

#include "toolkit/toolkit.h"

#include <cstdint>
#include <string>

class TForm6 : public tk::Form {
public:
    explicit TForm6(tk::Form* owner);

    tk::Panel Panel1;
    tk::Label Label1;
    tk::SpeedButton SpeedButton1;

    // 1 once the stop button has been clicked.
    std::int32_t stopped = 0;

    void setmessage(const std::string& text);
    void SpeedButton1Click();
};
