/*
 * The closing notice after a job: setmessage puts the text in the first label and then lays out
 * again. The advice label moves below it, the width grows to the wider label plus margin but never
 * below 342, and the OK button is centred one double margin under the advice.
 */
#include "ui/Unit9.h"

#include <algorithm>

namespace {

constexpr int margin = 8;
constexpr int designedwidth = 342;

}  // namespace

TForm9::TForm9(tk::Form* owner)
    : tk::Form(owner), Label1(*this, "Label1"), Label2(*this, "Label2"), Button1(*this, "Button1") {
    setcaption("注意");
    setborderstyle(tk::BorderStyle::Dialog);
    setbordericons({false, false, false});
    setclientsize(designedwidth, 97);
    setposition(tk::Position::DesktopCenter);
    setstayontop(true);
    setcolor(tk::Color::ButtonFace);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    Label1.setbounds(margin, margin, 0, 13);
    Label1.setautosize(true);

    Label2.setautosize(true);
    Label2.setbounds(margin, 38, 0, 13);
    Label2.setcaption("空き領域の消去か、ディスク全体の暗号化をお勧めします。");

    Button1.setbounds(134, 65, 75, 25);
    Button1.setcaption("ＯＫ");
    Button1.settaborder(0);
    Button1.onclick = [this] { Button1Click(); };
}

void TForm9::setmessage(const std::string& text) {
    Label1.setcaption(text);
    Label2.settop(Label1.top() + Label1.height() + margin);
    // For example, a 500 px message gives max(342, 8+500+8) = 516, and the button's x becomes
    // (516-75)/2 = 220.
    const int width = std::max({designedwidth, Label1.left() + Label1.width() + margin,
                                Label2.left() + Label2.width() + margin});
    // The button sits 16 px under the advice, and the client height adds its 25 plus a margin.
    const int top = Label2.top() + Label2.height() + 2 * margin;
    Button1.setbounds((width - Button1.width()) / 2, top, Button1.width(), Button1.height());
    setclientsize(width, top + Button1.height() + margin);
}

void TForm9::Button1Click() { close(); }
