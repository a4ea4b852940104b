#include "ui/Unit8.h"

TForm8::TForm8(tk::Form* owner)
    : tk::Form(owner), Label1(*this, "Label1"), Button1(*this, "Button1"), Button2(*this, "Button2") {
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
}

void TForm8::Button1Click() {
    choice = 0;
    close();
}

void TForm8::Button2Click() {
    choice = 1;
    close();
}
