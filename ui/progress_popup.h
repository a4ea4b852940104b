// The progress popup of the argument mode (designer name TForm6): a borderless box with
// the current entry's text and a stop button.
#pragma once

#include "toolkit/toolkit.h"

#include <string>

class ProgressPopup : public tk::Form {
public:
    explicit ProgressPopup(tk::Form* owner);

    tk::Panel frame;
    tk::Label messageText;
    tk::SpeedButton stopButton;

    // True once the stop button has been clicked.
    bool stopped = false;

    // Replaces the progress text, growing the popup to fit it.
    void setmessage(const std::string& text);
};
