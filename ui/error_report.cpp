/*
 * A resizable error report: a count line, a memo listing each entry that was left with its reason,
 * advice chosen from those reasons, and copy and OK buttons. Each text setter re-runs layout,
 * which places everything from the current client size. The anchors keep the memo stretching and
 * the bottom row in place when the user resizes the window. showerrorreport builds the dialog,
 * fills it from the engine and blocks in showmodal.
 */
#include "ui/error_report.h"

#include "engine/report.h"

#include <algorithm>
#include <memory>

namespace {
constexpr int margin = 8;
constexpr int buttonheight = 25;
}  // namespace

ErrorReport::ErrorReport(tk::Form* owner)
    : tk::Form(owner), messageText(*this, "messageText"), listText(*this, "listText"),
      adviceText(*this, "adviceText"), copyButton(*this, "copyButton"), okButton(*this, "okButton") {
    setcaption("エラー報告");
    setborderstyle(tk::BorderStyle::Sizeable);
    setbordericons({false, false, false});
    // Wide enough for a path and its reason on one line, high enough for a few entries.
    setclientsize(560, 300);
    setposition(tk::Position::DesktopCenter);
    setstayontop(true);
    setcolor(tk::Color::ButtonFace);
    setfont(tk::Font{"Tahoma", -11, tk::Color::WindowText});

    messageText.setbounds(margin, 6, 0, 13);
    messageText.setautosize(true);

    listText.setcolor(tk::Color::Window);
    listText.setanchors({true, true, true, true});

    adviceText.setautosize(true);
    adviceText.setanchors({true, false, false, true});
    adviceText.setcaption(qv::unknowncause);

    copyButton.setcaption("一覧をコピー");
    copyButton.setanchors({true, false, false, true});
    copyButton.onclick = [this] { tk::app().copytoclipboard(copytext()); };

    okButton.setcaption("ＯＫ");
    okButton.setanchors({false, false, false, true});  // centred, at the bottom
    okButton.onclick = [this] { close(); };

    // The focus starts on ＯＫ, as before the list was there.
    okButton.settaborder(0);
    listText.settaborder(1);
    copyButton.settaborder(2);
    // The first layout uses the designed 560×300 size and the autosized heights of the texts so
    // far.
    layout();
}

void ErrorReport::setmessage(const std::string& text) {
    messageText.setcaption(text);
    layout();
}

void ErrorReport::setleftovers(const std::vector<qv::Leftover>& leftovers) {
    listText.setcaption(qv::leftoverlist(leftovers));
    adviceText.setcaption(qv::advicetext(leftovers));
    layout();
}

// Leading CR and LF characters are dropped from the count line, so the clipboard text starts with
// the count itself.
std::string ErrorReport::copytext() const {
    std::string count = messageText.caption();
    while (!count.empty() && (count.front() == '\r' || count.front() == '\n')) count.erase(0, 1);
    return count + "\r\n" + listText.caption();
}

// Example for 560×300 with 13 px texts: the buttons go at y 267 and OK at x 242. The advice goes
// at y 246 and the list starts at 25, so the list gets 246-6-25 = 215 px. The max keeps the list's
// height at 0 or more in a small window.
void ErrorReport::layout() {
    const int w = clientwidth();
    const int h = clientheight();
    const int buttons = h - margin - buttonheight;
    okButton.setbounds((w - 75) / 2, buttons, 75, buttonheight);
    copyButton.setbounds(margin, buttons, 110, buttonheight);
    const int advice = buttons - margin - adviceText.height();
    adviceText.setbounds(margin, advice, adviceText.width(), adviceText.height());
    const int top = messageText.top() + messageText.height() + 6;
    listText.setbounds(margin, top, w - 2 * margin, std::max(0, advice - 6 - top));
}

void showerrorreport(tk::Form* owner, const qv::Engine& engine) {
    // The dialog is owned by owner and destroyed when this function returns.
    const auto report = std::make_unique<ErrorReport>(owner);
    report->setmessage(qv::reporttext(engine.failcount));
    report->setleftovers(engine.leftovers());
    report->showmodal();
}
