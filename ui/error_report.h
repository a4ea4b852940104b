// The error report (designer name TForm7): how many entries were left, each of them with the
// step that refused it and why, and what the user can do; shown modally until "ＯＫ". The
// dialog can be resized, and its list follows.
#pragma once

#include "engine/engine.h"
#include "toolkit/toolkit.h"

#include <string>
#include <vector>

class ErrorReport : public tk::Form {
public:
    explicit ErrorReport(tk::Form* owner);

    tk::Label messageText;
    tk::Memo listText;
    tk::Label adviceText;
    tk::Button copyButton;
    tk::Button okButton;

    // Shows the count line (Engine's reporttext).
    void setmessage(const std::string& text);
    // Shows the entries left (Engine::leftovers) and the line under them that fits their reasons.
    void setleftovers(const std::vector<qv::Leftover>& leftovers);
    // What the copy button puts on the clipboard: the count line, then the list.
    std::string copytext() const;

private:
    // Places the list between the count line and the advice, and the buttons at the bottom, for
    // the current client size and texts.
    void layout();
};

// Shows the report of the job that `engine` has just finished, owned by `owner`, and returns
// once the user has closed it. Both front-ends report through here.
void showerrorreport(tk::Form* owner, const qv::Engine& engine);
