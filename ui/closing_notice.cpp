/*
 * The same notice as TForm9 under plain member names. setmessage sets the message, moves the
 * advice label under it and regrows the client area, never below 342 wide. The button is centred
 * under both labels, and the OK button closes the window through its lambda with no separate
 * handler.
 */
#include "ui/closing_notice.h"

#include <algorithm>

namespace {

constexpr int margin = 8;
constexpr int designedwidth = 342;

}  // namespace

ClosingNotice::ClosingNotice(tk::Form* owner)
    : tk::Form(owner), messageText(*this, "messageText"), adviceText(*this, "adviceText"),
      okButton(*this, "okButton") {
    setcaption("注意");
    setborderstyle(tk::BorderStyle::Dialog);
    setbordericons({false, false, false});
    setclientsize(designedwidth, 97);
    setposition(tk::Position::DesktopCenter);
    setstayontop(true);
    setcolor(tk::Color::ButtonFace);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    messageText.setbounds(margin, margin, 0, 13);
    messageText.setautosize(true);

    adviceText.setautosize(true);
    adviceText.setbounds(margin, 38, 0, 13);
    adviceText.setcaption("空き領域の消去か、ディスク全体の暗号化をお勧めします。");

    okButton.setbounds(134, 65, 75, 25);
    okButton.setcaption("ＯＫ");
    okButton.settaborder(0);
    okButton.onclick = [this] { close(); };
}

void ClosingNotice::setmessage(const std::string& text) {
    messageText.setcaption(text);
    // The advice label must move before the widths are read, because the button's top depends on
    // where it ends up.
    adviceText.settop(messageText.top() + messageText.height() + margin);
    const int width = std::max({designedwidth, messageText.left() + messageText.width() + margin,
                                adviceText.left() + adviceText.width() + margin});
    // Example: with the message at top 8 and 13 high, the advice lands at 29, the button at
    // 29+13+16 = 58, and the client height at 58+25+8 = 91.
    const int top = adviceText.top() + adviceText.height() + 2 * margin;
    okButton.setbounds((width - okButton.width()) / 2, top, okButton.width(), okButton.height());
    setclientsize(width, top + okButton.height() + margin);
}
