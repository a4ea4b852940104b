/*
 * The warning asked before a job. Each button stores its answer in choice and closes, and the
 * caller reads choice once showmodal returns. setweakfiles optionally adds a second label and
 * regrows the dialog around it.
 */
#include "ui/Unit8.h"

#include <algorithm>

TForm8::TForm8(tk::Form* owner)
    : tk::Form(owner), Label1(*this, "Label1"), Button1(*this, "Button1"), Button2(*this, "Button2"),
      Label2(*this, "Label2") {
    setcaption("警告");
    setborderstyle(tk::BorderStyle::Dialog);
    setbordericons({false, true, true});
    setclientsize(332, 68);
    setposition(tk::Position::DesktopCenter);
    setstayontop(true);
    setcolor(tk::Color::ButtonFace);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    Label1.setautosize(true);  // as designed; fits its text in any font
    Label1.setbounds(8, 8, 297, 14);
    Label1.setfont(tk::Font{"Tahoma", -12, tk::Color::WindowText});
    Label1.setcaption("完全削除を行います。復元できませんがよろしいですか？");

    Button1.setbounds(48, 35, 75, 25);
    Button1.setcaption("削除");
    Button1.settaborder(0);
    Button1.onclick = [this] { Button1Click(); };

    Button2.setbounds(208, 35, 75, 25);
    Button2.setcaption("中止");
    Button2.settaborder(1);
    Button2.onclick = [this] { Button2Click(); };

    Label2.setbounds(8, 30, 0, 14);
    Label2.setfont(tk::Font{"Tahoma", -12, tk::Color::WindowText});
    Label2.setvisible(false);
}

// Example, if autosize leaves Label1 at 8,8 with 297×14 and Label2 comes out 400×28: Label2's top
// is 30 and right is 416, so width is 416 and shift is 42. The buttons keep their 13 px gap, so
// top is 71 and Button1 moves to x 90. The client area becomes 416×104.
void TForm8::setweakfiles(const std::string& text) {
    if (text.empty()) return;
    constexpr int margin = 8;
    Label2.setcaption(text);
    Label2.settop(Label1.top() + Label1.height() + margin);
    Label2.setvisible(true);
    // The buttons keep their spacing below the text and their place about the middle.
    const int right = std::max(Label1.left() + Label1.width(), Label2.left() + Label2.width()) + margin;
    // The dialog only grows, and never becomes narrower than designed.
    const int width = std::max(clientwidth(), right);
    // Half the extra width moves each button, so the pair stays centred.
    const int shift = (width - clientwidth()) / 2;
    const int top = Label2.top() + Label2.height() + (Button1.top() - (Label1.top() + Label1.height()));
    Button1.setbounds(Button1.left() + shift, top, Button1.width(), Button1.height());
    Button2.setbounds(Button2.left() + shift, top, Button2.width(), Button2.height());
    setclientsize(width, top + Button1.height() + margin);
}

void TForm8::Button1Click() {
    choice = 0;
    close();
}

void TForm8::Button2Click() {
    choice = 1;
    close();
}
