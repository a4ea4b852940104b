/*
 * The progress popup: a borderless, always-on-top box that shows a message and carries a stop
 * button. The button only sets stopped to 1, nothing here sets it back, and whoever shows the
 * popup reads the flag.
 */
#include "ui/Unit6.h"

TForm6::TForm6(tk::Form* owner)
    : tk::Form(owner), Panel1(*this, "Panel1"), Label1(Panel1, "Label1"), SpeedButton1(Panel1, "SpeedButton1") {
    setcaption("削除中・・・");
    setborderstyle(tk::BorderStyle::None);
    setbordericons({false, false, false});
    setclientsize(128, 65);
    setposition(tk::Position::ScreenCenter);
    setstayontop(true);
    // An alpha of 255 keeps the window fully opaque.
    setalphablend(true, 255);
    setcolor(tk::Color::White);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});
    setcursor(tk::Cursor::HourGlass);

    Panel1.setbounds(0, 0, 128, 65);
    Panel1.setcolor(tk::Color::Silver);
    Panel1.setborderwidth(5);
    Panel1.setcaption("");
    Panel1.settaborder(0);
    Panel1.setcursor(tk::Cursor::HourGlass);

    // The width starts at 0 and autosize grows it to fit each caption.
    Label1.setbounds(13, 14, 0, 13);
    Label1.setautosize(true);

    SpeedButton1.setbounds(42, 38, 47, 22);
    SpeedButton1.setcaption("中止");
    SpeedButton1.setcursor(tk::Cursor::Arrow);
    SpeedButton1.onclick = [this] { SpeedButton1Click(); };
}

void TForm6::setmessage(const std::string& text) { Label1.setcaption(text); }

void TForm6::SpeedButton1Click() { stopped = 1; }
