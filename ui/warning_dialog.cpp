/*
 * Builds the confirmation dialog, whose delete button sets goahead before closing while every
 * other way out leaves it false. setweakfiles, called before the dialog is shown, reveals the
 * hidden second label under the question and lays the buttons and client size out around it.
 */
#include "ui/warning_dialog.h"

#include <algorithm>

WarningDialog::WarningDialog(tk::Form* owner)
    : tk::Form(owner), questionText(*this, "questionText"), deleteButton(*this, "deleteButton"),
      cancelButton(*this, "cancelButton"), weakFilesText(*this, "weakFilesText") {
    setcaption("警告");
    setborderstyle(tk::BorderStyle::Dialog);
    setbordericons({false, true, true});
    setclientsize(332, 68);
    setposition(tk::Position::DesktopCenter);
    setstayontop(true);
    setcolor(tk::Color::ButtonFace);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    questionText.setautosize(true);  // as designed; fits its text in any font
    questionText.setbounds(8, 8, 297, 14);
    questionText.setfont(tk::Font{"Tahoma", -12, tk::Color::WindowText});
    questionText.setcaption("完全削除を行います。復元できませんがよろしいですか？");

    deleteButton.setbounds(48, 35, 75, 25);
    deleteButton.setcaption("削除");
    deleteButton.settaborder(0);
    deleteButton.onclick = [this] {
        goahead = true;
        close();
    };

    cancelButton.setbounds(208, 35, 75, 25);
    cancelButton.setcaption("中止");
    cancelButton.settaborder(1);
    cancelButton.onclick = [this] { close(); };

    weakFilesText.setbounds(8, 30, 0, 14);
    weakFilesText.setfont(tk::Font{"Tahoma", -12, tk::Color::WindowText});
    weakFilesText.setvisible(false);
}

void WarningDialog::setweakfiles(const std::string& text) {
    if (text.empty()) return;
    constexpr int margin = 8;
    weakFilesText.setcaption(text);
    weakFilesText.settop(questionText.top() + questionText.height() + margin);
    weakFilesText.setvisible(true);
    // The buttons keep their spacing below the text and their place about the middle.
    const int right =
        std::max(questionText.left() + questionText.width(), weakFilesText.left() + weakFilesText.width()) + margin;
    // Never narrower than designed; the extra width is split evenly, keeping the buttons about the
    // middle.
    const int width = std::max(clientwidth(), right);
    const int shift = (width - clientwidth()) / 2;
    // Keeps the designed gap between question and buttons (35 - 22 = 13) below the new text: text
    // from 30 to 44 puts the buttons at 57 and the height at 57 + 25 + 8 = 90. The gap is read
    // from the buttons' current top, so it must be taken before they move.
    const int top = weakFilesText.top() + weakFilesText.height() +
                    (deleteButton.top() - (questionText.top() + questionText.height()));
    deleteButton.setbounds(deleteButton.left() + shift, top, deleteButton.width(), deleteButton.height());
    cancelButton.setbounds(cancelButton.left() + shift, top, cancelButton.width(), cancelButton.height());
    setclientsize(width, top + deleteButton.height() + margin);
}
