/*
 * The error report dialog: setmessage puts the count text in the first label, the second label
 * carries fixed advice, and the button closes the window. Label1 autosizes from a width of 0,
 * while Label2 keeps its designed bounds.
 */
#include "ui/Unit7.h"

TForm7::TForm7(tk::Form* owner)
    : tk::Form(owner), Label1(*this, "Label1"), Label2(*this, "Label2"), Button1(*this, "Button1") {
    setcaption("エラー報告");
    setborderstyle(tk::BorderStyle::Dialog);
    setbordericons({false, false, false});
    setclientsize(342, 97);
    setposition(tk::Position::DesktopCenter);
    setstayontop(true);
    setcolor(tk::Color::ButtonFace);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    Label1.setbounds(8, 6, 0, 13);
    Label1.setautosize(true);

    Label2.setautosize(true);  // as designed; fits its text in any font
    Label2.setbounds(8, 38, 321, 13);
    Label2.setcaption("原因は不明ですが、もう一度行うと削除できることがあります。");

    Button1.setbounds(136, 65, 75, 25);
    Button1.setcaption("ＯＫ");
    Button1.settaborder(0);
    Button1.onclick = [this] { Button1Click(); };
}

void TForm7::setmessage(const std::string& text) { Label1.setcaption(text); }

// When shown with showmodal, this close is what lets the caller continue.
void TForm7::Button1Click() { close(); }
