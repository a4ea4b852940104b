// The warning asked before a job (designer name TForm8): "削除" goes ahead, "中止" gives
// up, and so does closing it any other way.
#pragma once

#include "toolkit/toolkit.h"

#include <string>

class WarningDialog : public tk::Form {
public:
    explicit WarningDialog(tk::Form* owner);

    tk::Label questionText;
    tk::Button deleteButton;
    tk::Button cancelButton;
    // Below the question: the files whose old data an overwrite may not reach; hidden when none.
    tk::Label weakFilesText;

    // True once "削除" was clicked; the only answer that lets a job touch anything.
    bool goahead = false;

    // Shows `text` (Engine's weakwarningtext) below the question and grows the dialog to fit
    // it, the buttons moving below it; an empty text leaves the dialog as designed.
    void setweakfiles(const std::string& text);
};
