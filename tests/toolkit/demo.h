// A small form used by the toolkit's tests: a few of every kind of control and a menu.
#pragma once

#include "toolkit/toolkit.h"

#include <string>
#include <vector>

namespace tktest {

class DemoForm : public tk::Form {
public:
    // When destroyed is given, the destructor sets it to true, so a test can see the exact moment
    // a released form is really deleted; owner goes on to tk::Form.
    explicit DemoForm(tk::Form* owner = nullptr, bool* destroyed = nullptr)
        : tk::Form(owner), destroyed_(destroyed)
    {
        setcaption("デモ");
        setclientsize(236, 112);
        setcolor(tk::Color::White);
        setposition(tk::Position::ScreenCenter);
        Go.setbounds(23, 82, 75, 22);
        Go.setcaption("終了");
        // Every handler only counts or records, so the tests read what reached them from the
        // public fields below.
        Go.onclick = [this] { ++goclicks; };
        Ok.setbounds(135, 82, 75, 25);
        Ok.setcaption("ＯＫ");
        // Ok closes the form without setting a modal result, which is why showmodal gives mrCancel
        // in the tests that click it.
        Ok.onclick = [this] { close(); };
        Check.setbounds(8, 34, 101, 17);
        Check.setcaption("削除前に確認");
        // Records the state the handler sees, which shows whether a click flipped the box before
        // the handler ran.
        Check.onclick = [this] { checkseen.push_back(Check.checked()); };
        Text.setbounds(123, 10, 59, 17);
        Box.setbounds(0, 60, 20, 20);
        Inner.setbounds(1, 1, 10, 10);
        Inner.onclick = [this] { ++innerclicks; };
        Head.setcaption("上書き回数(&R)");
        One.setcaption("1回");
        One.onclick = [this] { menuseen.push_back("1"); };
        Zero.setcaption("ゼロライト1回");
        Zero.onclick = [this] { menuseen.push_back("0"); };
        ondrop = [this](const std::vector<std::string>& paths) { drops.push_back(paths); };
        onshow = [this] { ++shows; };
    }
    ~DemoForm() override
    {
        if (destroyed_) *destroyed_ = true;
    }

    // Members are built in declaration order, and the tests expect the controls to register as the
    // form's children in that order: Go, Ok, Check, Text, Box.
    tk::SpeedButton Go{*this, "Go"};
    tk::Button Ok{*this, "Ok"};
    tk::CheckBox Check{*this, "Check"};
    tk::Label Text{*this, "Text"};
    tk::Panel Box{*this, "Box"};
    // Inner's parent is Box, so disabling or hiding Box blocks Inner as well.
    tk::SpeedButton Inner{Box, "Inner"};
    tk::MainMenu Menu{*this, "Menu"};
    tk::MenuItem Head{Menu, "Head"};
    tk::MenuItem One{Head, "One"};
    tk::MenuItem Zero{Head, "Zero"};

    int goclicks = 0;
    int innerclicks = 0;
    int shows = 0;
    std::vector<bool> checkseen;
    std::vector<std::string> menuseen;
    std::vector<std::vector<std::string>> drops;

private:
    bool* destroyed_;
};

// A sizeable form with a list that follows its size and buttons that keep to its edges.
class ListForm : public tk::Form {
public:
    ListForm()
    {
        setcaption("一覧");
        setborderstyle(tk::BorderStyle::Sizeable);
        setclientsize(300, 200);
        List.setbounds(8, 8, 284, 150);
        List.setcolor(tk::Color::Window);
        // Anchors are given as left, top, right, bottom, as the resize test bears out: List keeps
        // all four edges and stretches, Copy keeps left and bottom, Ok keeps only the bottom and
        // so stays centred across, and Corner follows the bottom right corner.
        List.setanchors({true, true, true, true});
        Copy.setbounds(8, 166, 100, 25);
        Copy.setcaption("コピー");
        Copy.setanchors({true, false, false, true});
        Ok.setbounds(112, 166, 75, 25);
        Ok.setcaption("ＯＫ");
        Ok.setanchors({false, false, false, true});
        Ok.onclick = [this] { close(); };
        Corner.setbounds(250, 170, 40, 20);
        Corner.setanchors({false, false, true, true});
    }

    tk::Memo List{*this, "List"};
    tk::Button Copy{*this, "Copy"};
    tk::Button Ok{*this, "Ok"};
    tk::Label Corner{*this, "Corner"};
};

}  // namespace tktest
