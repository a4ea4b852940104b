#include "ui/error_report.h"

ErrorReport::ErrorReport(tk::Form* owner)
    : tk::Form(owner), messageText(*this, "messageText"), adviceText(*this, "adviceText"), okButton(*this, "okButton") {
    setcaption("エラー報告");
    setborderstyle(tk::BorderStyle::Dialog);
    setbordericons({false, false, false});
    setclientsize(342, 97);
    setposition(tk::Position::DesktopCenter);
    setstayontop(true);
    setcolor(tk::Color::ButtonFace);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    messageText.setbounds(8, 6, 0, 13);
    messageText.setautosize(true);

    adviceText.setautosize(true);  // as designed; fits its text in any font
    adviceText.setbounds(8, 38, 321, 13);
    adviceText.setcaption("原因は不明ですが、もう一度行うと削除できることがあります。");

    okButton.setbounds(136, 65, 75, 25);
    okButton.setcaption("ＯＫ");
    okButton.settaborder(0);
    okButton.onclick = [this] { close(); };
}

void ErrorReport::setmessage(const std::string& text) { messageText.setcaption(text); }
