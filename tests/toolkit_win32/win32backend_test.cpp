// The Win32 backend on real windows under Wine: the windows mirror the model, and real window
// messages (button clicks, menu commands, drops, close commands) reach the model's handlers.
#include "tests/support/win32support.h"
#include "tests/toolkit/demo.h"
#include "toolkit/win32/win32backend.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qv::test::exstyle;
using qv::test::makedrop;
using qv::test::style;
using qv::test::text;

// Enough of every kind of control, a panel with a child and a menu with an access key.
class DemoForm : public tk::Form {
public:
    // Controls are built as members before this body runs, so the body only sets the bounds,
    // captions and handlers the tests compare against. The handlers only count or record, so each
    // test can see which messages reached the model. When destroyed is given, the destructor sets
    // it.
    explicit DemoForm(tk::Form* owner = nullptr, bool* destroyed = nullptr) : tk::Form(owner), destroyed_(destroyed)
    {
        setcaption("デモ v1.0");
        setclientsize(236, 112);
        setcolor(tk::Color::White);
        setposition(tk::Position::ScreenCenter);
        setbordericons({false, true, false});
        // Go is a speed button, so the table below expects it to have no tab stop, unlike the push
        // button Ok.
        Go.setbounds(23, 82, 75, 22);
        Go.setcaption("終了");
        Go.onclick = [this] { ++goclicks; };
        Ok.setbounds(135, 82, 75, 25);
        Ok.setcaption("ＯＫ");
        Ok.onclick = [this] { ++okclicks; };
        Check.setbounds(8, 34, 101, 17);
        Check.setcaption("削除前に確認");
        // Starts checked, so the first test reads BST_CHECKED and the first click records false.
        Check.setchecked(true);
        Check.onclick = [this] { checkseen.push_back(Check.checked()); };
        Text.setbounds(123, 10, 59, 17);
        Text.setcaption("Drop file(s) here");
        Big.setbounds(8, 4, 10, 10);
        // A tk::Font with only its height changed; its window should then report lfHeight -12,
        // while controls left on the default font report -11.
        tk::Font big;
        big.height = -12;
        Big.setfont(big);
        Big.setcaption("完全削除");
        Box.setbounds(0, 60, 20, 20);
        Box.setborderwidth(5);
        Box.setcolor(tk::Color::Silver);
        Inner.setbounds(1, 1, 10, 10);
        Inner.onclick = [this] { ++innerclicks; };
        // The (&R) in the caption is the menu access key; the menu bar's string keeps it
        // unchanged.
        Head.setcaption("上書き回数(&R)");
        One.setcaption("1回");
        // Both pass items go through pick, so selecting one clears the mark on the other.
        One.onclick = [this] { pick(One); };
        Zero.setcaption("ゼロライト1回");
        Zero.onclick = [this] { pick(Zero); };
        // Each drop becomes one entry holding all of its paths, so a test can check both the
        // number of drops and the order of paths within one.
        ondrop = [this](const std::vector<std::string>& paths) { drops.push_back(paths); };
    }
    ~DemoForm() override
    {
        // destroyed_ may be null for forms that nobody watches.
        if (destroyed_) *destroyed_ = true;
    }
    // Exactly one pass item is checked, as the settings menu keeps it.
    void pick(tk::MenuItem& item)
    {
        // Compares addresses, not names, so exactly the picked item ends up checked.
        One.setchecked(&item == &One);
        Zero.setchecked(&item == &Zero);
        // Records the order of menu commands that reached the model, so the test can see ignored
        // commands as a missing entry.
        menuseen.push_back(item.name());
    }

    // Declaration order matters: a parent must come before its children so it is built first. Box
    // comes before Inner, and Menu comes before Head, which comes before One and Zero.
    tk::SpeedButton Go{*this, "Go"};
    tk::Button Ok{*this, "Ok"};
    tk::CheckBox Check{*this, "Check"};
    tk::StaticText Text{*this, "Text"};
    tk::Label Big{*this, "Big"};
    tk::Panel Box{*this, "Box"};
    tk::SpeedButton Inner{Box, "Inner"};
    tk::MainMenu Menu{*this, "Menu"};
    tk::MenuItem Head{Menu, "Head"};
    tk::MenuItem One{Head, "One"};
    tk::MenuItem Zero{Head, "Zero"};

    // Public counters and logs that the tests read after sending window messages.
    int goclicks = 0;
    int okclicks = 0;
    int innerclicks = 0;
    std::vector<bool> checkseen;
    std::vector<std::string> menuseen;
    std::vector<std::vector<std::string>> drops;

private:
    // May be null; only written by the destructor.
    bool* destroyed_;
};

// A dialog with one button that closes it.
class AskForm : public tk::Form {
public:
    // A stay-on-top dialog owned by owner, centred on the whole desktop rather than on one screen.
    explicit AskForm(tk::Form* owner) : tk::Form(owner)
    {
        setcaption("警告");
        setborderstyle(tk::BorderStyle::Dialog);
        setbordericons({false, true, true});
        setclientsize(332, 68);
        setposition(tk::Position::DesktopCenter);
        setstayontop(true);
        Yes.setbounds(48, 35, 75, 25);
        Yes.setcaption("削除");
        // onanswer runs before close(), so a test can look at the windows while the dialog is
        // still shown and its owner is still blocked.
        Yes.onclick = [this] {
            choice = 0;
            if (onanswer) onanswer();
            close();
        };
    }
    tk::Button Yes{*this, "Yes"};
    // Starts at 1, so reading 0 proves that the Yes handler ran.
    int choice = 1;
    std::function<void()> onanswer;
};

// Closes every modal form and message box still open after a few seconds, so that a missed
// step fails the test instead of hanging it.
class Watchdog {
public:
    // A thread timer with no window: SetTimer returns a fresh id and calls fire on expiry. fired_
    // is reset on each construction, so a firing in an earlier test does not leak into a later
    // one.
    explicit Watchdog(UINT ms = 5000) : timer_(SetTimer(nullptr, 0, ms, fire)) { fired_ = false; }
    // Also runs after fire has already killed the timer; the second KillTimer then simply fails.
    ~Watchdog() { KillTimer(nullptr, timer_); }
    static bool fired() { return fired_; }

private:
    // Kills its own timer first, so it fires only once even if closeeverything runs nested message
    // loops that would dispatch WM_TIMER again.
    static void CALLBACK fire(HWND, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(nullptr, id);
        fired_ = true;
        qv::test::closeeverything();
    }
    UINT_PTR timer_;
    // Static so the static callback can set it; this assumes only one Watchdog is alive at a time.
    static inline bool fired_ = false;
};

// GetClientRect always reports left and top as 0, so right and bottom are the client width and
// height.
RECT client(HWND h)
{
    RECT r{};
    GetClientRect(h, &r);
    return r;
}

// A child's rectangle in its parent's client coordinates.
RECT inparent(HWND h)
{
    RECT r{};
    GetWindowRect(h, &r);
    // Maps from screen coordinates (nullptr source) to the parent's client area; the RECT is
    // treated as its two corner POINTs.
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

LOGFONTW fontof(HWND h)
{
    LOGFONTW lf{};
    // If the control reports no font, GetObjectW fails and the zeroed LOGFONTW is returned, so the
    // height and face checks fail instead of crashing.
    auto f = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
    GetObjectW(f, sizeof(lf), &lf);
    return lf;
}

class Win32Toolkit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh backend for each test, so no windows or ids carry over between tests.
        win = std::make_unique<tk::Win32Backend>();
        // The title is set here because the message box test expects it as the box caption.
        tk::app().settitle("Quorvane");
    }
    void TearDown() override { win.reset(); }

    // The backend hands out opaque handles; these helpers only cast them to HWND.
    HWND hwnd(tk::Form& f) { return static_cast<HWND>(win->handle(f)); }
    HWND hwnd(const tk::Control& c) { return static_cast<HWND>(win->handle(c)); }

    std::unique_ptr<tk::Win32Backend> win;
};

TEST_F(Win32Toolkit, WindowsAndControlsMirrorTheModel)
{
    DemoForm form;
    form.show();
    HWND h = hwnd(form);
    ASSERT_TRUE(h);
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(text(h), L"デモ v1.0");

    // The client area keeps its size below the menu bar.
    const RECT c = client(h);
    // 236 x 112, as set in DemoForm, even though a menu bar sits above the client area.
    EXPECT_EQ(c.right - c.left, 236);
    EXPECT_EQ(c.bottom - c.top, 112);
    EXPECT_TRUE(GetMenu(h));

    // Single fixed border, minimize only and no system menu (hence no close box).
    EXPECT_EQ(style(h) & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    EXPECT_FALSE(style(h) & WS_THICKFRAME);
    EXPECT_FALSE(style(h) & WS_SYSMENU);
    EXPECT_TRUE(style(h) & WS_MINIMIZEBOX);
    EXPECT_FALSE(style(h) & WS_MAXIMIZEBOX);

    // Centred on the screen.
    RECT w{};
    GetWindowRect(h, &w);
    // A tolerance of 1 absorbs integer halving, e.g. an odd window width whose centre falls
    // between two pixels.
    EXPECT_NEAR((w.left + w.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((w.top + w.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

    struct Expect {
        const tk::Control* control;
        const wchar_t* cls;
        const wchar_t* text;
        bool tabstop;
    };
    // Only the focusable controls (Ok and Check) expect WS_TABSTOP; the speed buttons and static
    // texts do not.
    const Expect table[] = {
        {&form.Go, L"Button", L"終了", false},
        {&form.Ok, L"Button", L"ＯＫ", true},
        {&form.Check, L"Button", L"削除前に確認", true},
        {&form.Text, L"Static", L"Drop file(s) here", false},
        {&form.Big, L"Static", L"完全削除", false},
        {&form.Inner, L"Button", L"", false},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE(e.control->name());
        HWND ch = hwnd(*e.control);
        ASSERT_TRUE(ch);
        wchar_t cls[32] = {};
        GetClassNameW(ch, cls, 32);
        // Compares with case ignored, since window class names are matched case-insensitively and
        // may come back as "Button" or "BUTTON".
        EXPECT_EQ(CompareStringOrdinal(cls, -1, e.cls, -1, TRUE), CSTR_EQUAL) << "class";
        EXPECT_EQ(text(ch), e.text);
        EXPECT_EQ((style(ch) & WS_TABSTOP) != 0, e.tabstop);
        // Each window's rectangle in its parent must equal the model's left, top, width and height
        // exactly.
        const RECT r = inparent(ch);
        EXPECT_EQ(r.left, e.control->left());
        EXPECT_EQ(r.top, e.control->top());
        EXPECT_EQ(r.right - r.left, e.control->width());
        EXPECT_EQ(r.bottom - r.top, e.control->height());
        const LOGFONTW lf = fontof(ch);
        EXPECT_EQ(lf.lfHeight, e.control->font().height);
        EXPECT_EQ(std::wstring(lf.lfFaceName), L"Tahoma");
    }
    // Big's explicit -12 against Go's -11 shows that a per-control font reaches its window while
    // the others keep the default.
    EXPECT_EQ(fontof(hwnd(form.Big)).lfHeight, -12);
    EXPECT_EQ(fontof(hwnd(form.Go)).lfHeight, -11);
    // The panel's child lies in the panel.
    EXPECT_EQ(GetParent(hwnd(form.Inner)), hwnd(form.Box));
    EXPECT_EQ(GetParent(hwnd(form.Box)), h);
    EXPECT_EQ(SendMessageW(hwnd(form.Check), BM_GETCHECK, 0, 0), BST_CHECKED);

    // Texts size themselves to what the backend measures.
    const tk::Size s = win->measure("Drop file(s) here", form.Text.font());
    EXPECT_GT(s.width, 0);
    EXPECT_EQ(form.Text.width(), s.width);
    EXPECT_EQ(form.Text.height(), s.height);

    // Later changes reach the windows.
    form.Text.setcaption("ファイル数 12");
    EXPECT_EQ(text(hwnd(form.Text)), L"ファイル数 12");
    // A caption change re-measures the text, so the window's width follows the new text.
    EXPECT_EQ(inparent(hwnd(form.Text)).right - inparent(hwnd(form.Text)).left, form.Text.width());
    form.Go.setenabled(false);
    EXPECT_FALSE(IsWindowEnabled(hwnd(form.Go)));
    form.Check.setchecked(false);
    EXPECT_EQ(SendMessageW(hwnd(form.Check), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    form.setclientsize(300, 90);
    // client() starts at 0, so right and bottom are the new width 300 and height 90.
    EXPECT_EQ(client(h).right, 300);
    EXPECT_EQ(client(h).bottom, 90);
    form.Text.setvisible(false);
    EXPECT_FALSE(IsWindowVisible(hwnd(form.Text)));
}

TEST_F(Win32Toolkit, WindowKindsMirrorTheForm)
{
    struct Case {
        const char* name;
        tk::BorderStyle border;
        tk::BorderIcons icons;
        bool ontop;
        bool alpha;
        int width, height;
        tk::Position position;
        DWORD present, absent, expresent, exabsent;
    };
    // present and absent are masks checked against the style; expresent and exabsent against the
    // extended style. Only the borderless popup should get WS_POPUP, and only the alpha-blended
    // form WS_EX_LAYERED.
    const Case cases[] = {
        {"main window", tk::BorderStyle::Single, {false, true, false}, false, false, 236, 112,
         tk::Position::ScreenCenter, WS_CAPTION | WS_MINIMIZEBOX, WS_SYSMENU | WS_THICKFRAME | WS_POPUP, 0,
         WS_EX_TOPMOST | WS_EX_LAYERED},
        {"warning", tk::BorderStyle::Dialog, {false, true, true}, true, false, 332, 68, tk::Position::DesktopCenter,
         WS_CAPTION, WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_TOPMOST | WS_EX_DLGMODALFRAME,
         WS_EX_LAYERED},
        {"error report", tk::BorderStyle::Dialog, {false, false, false}, true, false, 342, 97,
         tk::Position::DesktopCenter, WS_CAPTION, WS_SYSMENU | WS_THICKFRAME, WS_EX_TOPMOST, WS_EX_LAYERED},
        {"popup", tk::BorderStyle::None, {false, false, false}, true, true, 128, 65, tk::Position::ScreenCenter,
         WS_POPUP, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_TOPMOST | WS_EX_LAYERED, 0},
        {"with system menu", tk::BorderStyle::Single, {true, true, true}, false, false, 200, 50,
         tk::Position::ScreenCenter, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_THICKFRAME, 0,
         WS_EX_TOPMOST},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tk::Form form;
        form.setcaption(k.name);
        form.setborderstyle(k.border);
        form.setbordericons(k.icons);
        form.setstayontop(k.ontop);
        // Alpha 255 is fully opaque, but blending is on, so the window must still be layered with
        // LWA_ALPHA.
        form.setalphablend(k.alpha, 255);
        form.setclientsize(k.width, k.height);
        form.setposition(k.position);
        form.show();
        HWND h = hwnd(form);
        ASSERT_TRUE(h);
        EXPECT_EQ(style(h) & k.present, k.present);
        EXPECT_EQ(style(h) & k.absent, 0u);
        EXPECT_EQ(exstyle(h) & k.expresent, k.expresent);
        EXPECT_EQ(exstyle(h) & k.exabsent, 0u);
        EXPECT_EQ(client(h).right, k.width);
        EXPECT_EQ(client(h).bottom, k.height);
        if (k.alpha) {
            BYTE alpha = 0;
            DWORD flags = 0;
            ASSERT_TRUE(GetLayeredWindowAttributes(h, nullptr, &alpha, &flags));
            EXPECT_EQ(alpha, 255);
            EXPECT_TRUE(flags & LWA_ALPHA);
        }
        RECT w{};
        GetWindowRect(h, &w);
        // ScreenCenter centres on the primary screen; DesktopCenter uses the virtual screen
        // spanning all monitors. Example: one 1024-wide monitor gives 0 + 1024 / 2 = 512 either
        // way.
        const int cx = k.position == tk::Position::ScreenCenter
                           ? GetSystemMetrics(SM_CXSCREEN) / 2
                           : GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN) / 2;
        EXPECT_NEAR((w.left + w.right) / 2, cx, 1);
        // The frame's close command obeys the system menu: refused without one.
        SendMessageW(h, WM_CLOSE, 0, 0);
        // Only the last case has a system menu, so only it is expected to be hidden after
        // WM_CLOSE. The other four, including the borderless popup, stay visible.
        EXPECT_EQ(form.visible(), !k.icons.systemmenu || k.border == tk::BorderStyle::None);
        EXPECT_EQ(IsWindowVisible(h) != FALSE, form.visible());
    }
}

TEST_F(Win32Toolkit, ButtonMessagesReachHandlersOnlyWhenEnabled)
{
    DemoForm form;
    form.show();
    HWND go = hwnd(form.Go);
    HWND ok = hwnd(form.Ok);
    HWND check = hwnd(form.Check);

    // BM_CLICK is sent directly, so each handler runs before SendMessageW returns.
    SendMessageW(go, BM_CLICK, 0, 0);
    SendMessageW(ok, BM_CLICK, 0, 0);
    SendMessageW(hwnd(form.Inner), BM_CLICK, 0, 0);
    EXPECT_EQ(form.goclicks, 1);
    EXPECT_EQ(form.okclicks, 1);
    EXPECT_EQ(form.innerclicks, 1);

    // The check box flips in the model, and the box shows the model's state.
    SendMessageW(check, BM_CLICK, 0, 0);
    SendMessageW(check, BM_CLICK, 0, 0);
    EXPECT_EQ(form.checkseen, (std::vector<bool>{false, true}));
    EXPECT_TRUE(form.Check.checked());
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);

    // A click posted to the queue arrives through the pump.
    PostMessageW(go, BM_CLICK, 0, 0);
    tk::app().processmessages();
    EXPECT_EQ(form.goclicks, 2);

    // Disabled controls do nothing, even when the message is sent straight to them.
    form.Go.setenabled(false);
    form.Check.setenabled(false);
    // Disabling Box should also block its child Inner.
    form.Box.setenabled(false);
    SendMessageW(go, BM_CLICK, 0, 0);
    SendMessageW(check, BM_CLICK, 0, 0);
    SendMessageW(hwnd(form.Inner), BM_CLICK, 0, 0);
    // A BN_CLICKED notification sent straight to the form, bypassing the button, must also be
    // dropped while Go is disabled.
    SendMessageW(hwnd(form), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(go), BN_CLICKED), reinterpret_cast<LPARAM>(go));
    EXPECT_EQ(form.goclicks, 2);
    EXPECT_EQ(form.innerclicks, 1);
    EXPECT_EQ(form.checkseen.size(), 2u);
    EXPECT_TRUE(form.Check.checked());
    EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(Win32Toolkit, SpeedButtonsTakeNoFocus)
{
    DemoForm form;
    form.show();
    HWND go = hwnd(form.Go);
    SetFocus(hwnd(form.Ok));
    ASSERT_EQ(GetFocus(), hwnd(form.Ok));

    // A mouse click as the system delivers it: pressed and released inside the button.
    SendMessageW(go, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(go, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(form.goclicks, 1);
    EXPECT_EQ(GetFocus(), hwnd(form.Ok));

    // Released outside: no click.
    SendMessageW(go, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(go, WM_LBUTTONUP, 0, MAKELPARAM(200, 5));
    EXPECT_EQ(form.goclicks, 1);

    // Focus given to it goes straight back.
    SetFocus(go);
    EXPECT_NE(GetFocus(), go);
}

TEST_F(Win32Toolkit, MenuCommandsReachHandlersAndCheckMarksFollowTheModel)
{
    DemoForm form;
    form.show();
    HWND h = hwnd(form);
    HMENU bar = GetMenu(h);
    ASSERT_TRUE(bar);
    // One top-level item, Head, whose submenu holds One and Zero.
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    wchar_t caption[64] = {};
    GetMenuStringW(bar, 0, caption, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(caption), L"上書き回数(&R)");
    HMENU sub = GetSubMenu(bar, 0);
    ASSERT_TRUE(sub);
    EXPECT_EQ(GetMenuItemCount(sub), 2);

    // Ids come from the backend; 0 would mean the item has no command id.
    const UINT one = win->menuid(form.One);
    const UINT zero = win->menuid(form.Zero);
    ASSERT_NE(one, 0u);
    ASSERT_NE(zero, 0u);
    // Fetches GetMenu(h) on each call, because a caption change rebuilds the menu and an HMENU
    // taken earlier may no longer be the bar.
    auto checked = [&](UINT id) { return (GetMenuState(GetMenu(h), id, MF_BYCOMMAND) & MF_CHECKED) != 0; };
    EXPECT_FALSE(checked(one));
    EXPECT_FALSE(checked(zero));

    // A menu command carries the item id in LOWORD and 0 in HIWORD, with no control handle.
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(one, 0), 0);
    EXPECT_TRUE(checked(one));
    EXPECT_FALSE(checked(zero));
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(zero, 0), 0);
    EXPECT_FALSE(checked(one));
    EXPECT_TRUE(checked(zero));
    EXPECT_EQ(form.menuseen, (std::vector<std::string>{"One", "Zero"}));

    // A disabled item, or a disabled menu above it, takes no command; the bar greys the menu.
    form.One.setenabled(false);
    EXPECT_TRUE(GetMenuState(GetMenu(h), one, MF_BYCOMMAND) & MF_GRAYED);
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(one, 0), 0);
    form.Head.setenabled(false);
    EXPECT_TRUE(GetMenuState(GetMenu(h), 0, MF_BYPOSITION) & MF_GRAYED);
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(zero, 0), 0);
    // Both commands after the disables were dropped, so the log still holds only One and Zero.
    EXPECT_EQ(form.menuseen.size(), 2u);
    form.Head.setenabled(true);
    EXPECT_FALSE(GetMenuState(GetMenu(h), 0, MF_BYPOSITION) & MF_GRAYED);

    // A caption change rebuilds the menu; the marks and the client size stay.
    form.Zero.setcaption("ゼロ");
    // The id is asked for again after the rebuild, since the item may get a new one.
    EXPECT_TRUE(checked(win->menuid(form.Zero)));
    // 112 as before: rebuilding the bar must not shrink the client area.
    EXPECT_EQ(client(h).bottom, 112);
}

TEST_F(Win32Toolkit, ModalFormAnsweredByItsButtonDisablesTheOwnerMeanwhile)
{
    // Declared first so it is destroyed last, guarding everything up to the end of the test,
    // including showmodal.
    Watchdog dog;
    DemoForm form;
    form.show();
    HWND owner = hwnd(form);
    AskForm ask(&form);
    // The dialog's handle is taken before the modal loop, so the click can be posted to its Yes
    // button in advance.
    HWND dialog = hwnd(ask);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
    bool ownerdisabled = false;
    bool dialogshown = false;
    // Runs inside the Yes handler, i.e. during the modal loop, and records what the loop looked
    // like at that moment.
    ask.onanswer = [&] {
        ownerdisabled = !IsWindowEnabled(owner);
        dialogshown = IsWindowVisible(dialog) != FALSE;
    };
    // The click waits in the queue until the modal loop dispatches it.
    PostMessageW(hwnd(ask.Yes), BM_CLICK, 0, 0);
    // Yes only sets choice and closes the form, and the expected result of showmodal is mrCancel.
    EXPECT_EQ(ask.showmodal(), tk::mrCancel);
    EXPECT_FALSE(Watchdog::fired());
    EXPECT_EQ(ask.choice, 0);
    EXPECT_TRUE(ownerdisabled);
    EXPECT_TRUE(dialogshown);
    // Once the loop ends, the owner is enabled again and the dialog is hidden.
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindowVisible(dialog));
    // While the modal loop ran, the blocked form's controls took no clicks.
    EXPECT_EQ(form.goclicks, 0);
}

TEST_F(Win32Toolkit, ClicksOnABlockedFormDoNothing)
{
    Watchdog dog;
    DemoForm form;
    form.show();
    AskForm ask(&form);
    // Only the handle is needed here, before the clicks below are posted to its button.
    hwnd(ask);
    PostMessageW(hwnd(form.Go), BM_CLICK, 0, 0);  // dispatched first, while the owner is blocked
    PostMessageW(hwnd(ask.Yes), BM_CLICK, 0, 0);
    ask.showmodal();
    EXPECT_FALSE(Watchdog::fired());
    EXPECT_EQ(form.goclicks, 0);
    // With the modal loop over, the same click now reaches the handler.
    SendMessageW(hwnd(form.Go), BM_CLICK, 0, 0);
    EXPECT_EQ(form.goclicks, 1);
}

TEST_F(Win32Toolkit, ReleasedFormGoesAtTheNextDispatch)
{
    bool destroyed = false;
    // Allocated with new because release() hands the deletion to the toolkit; the test never
    // deletes it.
    auto* form = new DemoForm(nullptr, &destroyed);
    form->show();
    HWND h = hwnd(*form);
    // release() defers: the form and its window survive until the next message dispatch.
    form->release();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(IsWindow(h));
    tk::app().processmessages();
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(IsWindow(h));
}

TEST_F(Win32Toolkit, OwnedWindowOutlivesItsOwner)
{
    auto owner = std::make_unique<DemoForm>();
    owner->show();
    AskForm ask(owner.get());
    ask.show();
    HWND dialog = hwnd(ask);
    // The owner is destroyed while the owned dialog is shown; the dialog's window and its button
    // must keep working.
    owner.reset();
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(hwnd(ask.Yes) != nullptr, true);
    SendMessageW(hwnd(ask.Yes), BM_CLICK, 0, 0);
    EXPECT_EQ(ask.choice, 0);
}

TEST_F(Win32Toolkit, DropsDeliverFullUtf8PathsInOrder)
{
    DemoForm form;
    form.setdroptarget(true);
    form.show();
    HWND h = hwnd(form);
    EXPECT_TRUE(exstyle(h) & WS_EX_ACCEPTFILES);

    // Starting at 5 characters and adding 16 per segment until the size passes 300 gives 19
    // segments (309 characters). The final file name adds 12, for 321, beyond the 260 of MAX_PATH.
    std::wstring longpath = L"C:\\深い";
    while (longpath.size() <= 300) longpath += L"\\フォルダ_abcdefghij";
    longpath += L"\\最後のファイル.txt";
    const std::vector<std::wstring> wide = {L"C:\\テスト\\削除するファイル.txt", longpath, L"D:\\plain.bin"};
    // makedrop builds the drop handle from the wide paths; the message goes straight to the form's
    // window.
    SendMessageW(h, WM_DROPFILES, reinterpret_cast<WPARAM>(makedrop(wide)), 0);

    ASSERT_EQ(form.drops.size(), 1u);
    ASSERT_EQ(form.drops[0].size(), 3u);
    EXPECT_EQ(form.drops[0][0], "C:\\テスト\\削除するファイル.txt");
    EXPECT_EQ(form.drops[0][2], "D:\\plain.bin");
    // The long one arrives whole: the same characters, converted to UTF-8.
    const std::string& got = form.drops[0][1];
    EXPECT_GT(longpath.size(), 260u);
    EXPECT_TRUE(got.starts_with("C:\\深い\\フォルダ_abcdefghij")) << got;
    EXPECT_TRUE(got.ends_with("\\最後のファイル.txt")) << got;
    // Counting the segments on both sides (19 each here) shows that no part of the middle of the
    // path was cut.
    std::size_t segments = 0;
    for (std::size_t at = got.find("\\フォルダ_abcdefghij"); at != std::string::npos;
         at = got.find("\\フォルダ_abcdefghij", at + 1))
        ++segments;
    std::size_t widesegments = 0;
    for (std::size_t at = longpath.find(L"\\フォルダ_abcdefghij"); at != std::wstring::npos;
         at = longpath.find(L"\\フォルダ_abcdefghij", at + 1))
        ++widesegments;
    EXPECT_EQ(segments, widesegments);

    // A form that is no drop target takes nothing (and the handle is still released).
    form.setdroptarget(false);
    EXPECT_FALSE(exstyle(h) & WS_EX_ACCEPTFILES);
    // The form is no longer a drop target, so drops stays at 1.
    SendMessageW(h, WM_DROPFILES, reinterpret_cast<WPARAM>(makedrop({L"C:\\x"})), 0);
    EXPECT_EQ(form.drops.size(), 1u);
}

TEST_F(Win32Toolkit, MessageBoxHasTheApplicationTitle)
{
    DemoForm form;
    form.show();
    struct Seen {
        std::wstring caption, text;
        HWND owner = nullptr;
    };
    // Static so the captureless lambdas below, which become plain callback pointers, can write to
    // it.
    static Seen seen;
    seen = {};
    // Read the box once it is up, then answer it with its OK button.
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        EnumThreadWindows(GetCurrentThreadId(), [](HWND box, LPARAM tid) -> BOOL {
            wchar_t cls[32] = {};
            GetClassNameW(box, cls, 32);
            // #32770 is the dialog class; hidden dialogs are skipped, so only a message box that
            // is already up is read.
            if (std::wstring(cls) != L"#32770" || !IsWindowVisible(box)) return TRUE;
            seen.caption = text(box);
            seen.text = text(GetDlgItem(box, 0xFFFF));
            seen.owner = GetWindow(box, GW_OWNER);
            KillTimer(nullptr, static_cast<UINT_PTR>(tid));
            // Posting IDOK answers the box; returning FALSE stops the enumeration after the first
            // match.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            return FALSE;
        }, static_cast<LPARAM>(id));
    });
    Watchdog dog;
    tk::app().messagebox("C:\\は指定できません");
    // Kills the timer again in case the box never showed and the callback never ran.
    KillTimer(nullptr, timer);
    EXPECT_FALSE(Watchdog::fired());
    EXPECT_EQ(seen.caption, L"Quorvane");
    EXPECT_EQ(seen.text, L"C:\\は指定できません");
    // The message box is expected to be owned by the visible form.
    EXPECT_EQ(seen.owner, hwnd(form));
}

TEST_F(Win32Toolkit, MemoIsAReadOnlyScrollingEdit)
{
    tktest::ListForm form;
    form.List.setcaption("一行目\n二行目");
    form.show();
    HWND list = hwnd(form.List);
    ASSERT_TRUE(list);
    wchar_t cls[16] = {};
    GetClassNameW(list, cls, 16);
    EXPECT_EQ(std::wstring(cls), L"Edit");
    EXPECT_TRUE(style(list) & ES_READONLY);
    EXPECT_TRUE(style(list) & ES_MULTILINE);
    EXPECT_TRUE(style(list) & WS_VSCROLL);
    EXPECT_TRUE(style(list) & WS_TABSTOP);
    // A lone \n in the model becomes \r\n in the edit control, which needs CRLF to break lines.
    EXPECT_EQ(text(list), L"一行目\r\n二行目");
    form.List.setcaption("a\rb");
    // A lone \r is also turned into \r\n.
    EXPECT_EQ(text(list), L"a\r\nb");
    // A key typed into it changes nothing.
    SendMessageW(list, WM_CHAR, L'z', 0);
    EXPECT_EQ(text(list), L"a\r\nb");
}

TEST_F(Win32Toolkit, SizeableFrameTellsTheModelItsNewSize)
{
    tktest::ListForm form;
    form.show();
    HWND h = hwnd(form);
    EXPECT_TRUE(style(h) & WS_THICKFRAME);
    // The starting client width is 300; the client heights below imply a starting height of 200.
    EXPECT_EQ(client(h).right, 300);
    // The user drags the frame 100 pixels wider and 60 taller.
    RECT outer{};
    GetWindowRect(h, &outer);
    // The outer size grows by 100 x 60, so the client becomes 400 x 260. The expected list size
    // equals the client size minus 16 across and minus 50 down.
    SetWindowPos(h, nullptr, 0, 0, outer.right - outer.left + 100, outer.bottom - outer.top + 60,
                 SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(form.clientwidth(), 400);
    EXPECT_EQ(form.clientheight(), 260);
    const RECT list = inparent(hwnd(form.List));
    EXPECT_EQ(list.right - list.left, 384);
    EXPECT_EQ(list.bottom - list.top, 210);
    EXPECT_EQ(inparent(hwnd(form.Ok)).left, 162);
    EXPECT_EQ(inparent(hwnd(form.Ok)).top, 226);
    // The model's own size reaches the window; a fixed frame has no sizing border.
    form.setclientsize(320, 220);
    EXPECT_EQ(client(h).right, 320);
    EXPECT_EQ(client(h).bottom, 220);
    // Switching to a dialog border must remove the sizing frame from the existing window.
    form.setborderstyle(tk::BorderStyle::Dialog);
    EXPECT_FALSE(style(h) & WS_THICKFRAME);
}

TEST_F(Win32Toolkit, ClipboardTakesUnicodeTextWithCrlf)
{
    // The model's \n must reach the clipboard as \r\n, with the full-width characters kept.
    tk::app().copytoclipboard("C:\\d\\a.txt\n　［削除］理由");
    ASSERT_TRUE(OpenClipboard(nullptr));
    std::wstring got;
    // If there is no Unicode text or the lock fails, got stays empty and the comparison fails.
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            got = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    EXPECT_EQ(got, L"C:\\d\\a.txt\r\n　［削除］理由");
}

TEST_F(Win32Toolkit, MeasureCountsEveryLine)
{
    // A default tk::Font.
    tk::Font f;
    const tk::Size one = win->measure("abc", f);
    const tk::Size two = win->measure("abc\r\nabcdef", f);
    const tk::Size empty = win->measure("", f);
    EXPECT_GT(one.width, 0);
    EXPECT_GT(one.height, 0);
    // Two lines are twice as tall as one, and the width is that of the longer line "abcdef".
    EXPECT_EQ(two.height, 2 * one.height);
    EXPECT_GT(two.width, one.width);
    EXPECT_EQ(empty.width, 0);
    // An empty string measures 0 wide but still one line tall.
    EXPECT_EQ(empty.height, one.height);
    tk::Font big = f;
    big.height = -24;
    EXPECT_GT(win->measure("abc", big).width, one.width);
}

}  // namespace
