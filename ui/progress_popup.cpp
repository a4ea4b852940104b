/*
 * Builds the borderless, always-on-top progress popup with its text and stop button, and widens it
 * when a new text outgrows it. Clicking stop only sets stopped, which nothing here reads or
 * clears.
 */
#include "ui/progress_popup.h"

ProgressPopup::ProgressPopup(tk::Form* owner)
    : tk::Form(owner), frame(*this, "frame"), messageText(frame, "messageText"), stopButton(frame, "stopButton") {
    setcaption("削除中・・・");
    setborderstyle(tk::BorderStyle::None);
    setbordericons({false, false, false});
    setclientsize(128, 65);
    setposition(tk::Position::ScreenCenter);
    setstayontop(true);
    setalphablend(true, 255);
    setcolor(tk::Color::White);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});
    setcursor(tk::Cursor::HourGlass);

    frame.setbounds(0, 0, 128, 65);
    frame.setcolor(tk::Color::Silver);
    frame.setborderwidth(5);
    frame.setcaption("");
    frame.settaborder(0);
    frame.setcursor(tk::Cursor::HourGlass);

    messageText.setbounds(13, 14, 0, 13);
    messageText.setautosize(true);

    stopButton.setbounds(42, 38, 47, 22);
    stopButton.setcaption("中止");
    stopButton.setcursor(tk::Cursor::Arrow);
    stopButton.onclick = [this] { stopped = true; };
}

void ProgressPopup::setmessage(const std::string& text) {
    messageText.setcaption(text);
    // A long file's percentage can make the text wider than the popup was designed for: the popup
    // grows, the stop button staying in the middle.
    const int needed = 2 * messageText.left() + messageText.width();
    // Never shrinks, so a later shorter text keeps the width reached.
    if (needed <= clientwidth()) return;
    setclientsize(needed, clientheight());
    frame.setwidth(needed);
    stopButton.setleft((needed - stopButton.width()) / 2);
}
