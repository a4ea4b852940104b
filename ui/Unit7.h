// The error report: how many entries were left, shown modally until "ＯＫ".
#pragma once

#include "toolkit/toolkit.h"

#include <string>

class TForm7 : public tk::Form {
public:
    explicit TForm7(tk::Form* owner);

    tk::Label Label1;
    tk::Label Label2;
    tk::Button Button1;

    void setmessage(const std::string& text);
    void Button1Click();
};
