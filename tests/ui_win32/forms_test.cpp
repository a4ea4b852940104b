// The real forms on native windows under Wine: the windows as laid out, clicks and menu
// commands sent as window messages, drops as the shell hands them over, and the modal dialogs
// answered through their buttons from inside their modal loops.
#include "tests/support/faultfs.h"
#include "platform/win32/wide.h"
#include "settings/settings.h"
#include "tests/support/support.h"
#include "tests/support/win32support.h"
#include "toolkit/win32/win32backend.h"
#include "ui/main_window.h"
#include "ui/progress_popup.h"
#include "ui/error_report.h"
#include "ui/warning_dialog.h"

#include <algorithm>
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

namespace qv::test {
namespace {

using win32::towide;
using Wide = std::vector<std::wstring>;

// Runs a step from the thread's message loop (a modal loop, the pump) every `ms` until it
// returns true: how a test acts while a form's modal loop holds the thread.
class Every {
public:
    // Lets the system pick the timer id, since no window is given, and files this object under it
    // so that fire can find it. The step runs whenever any message loop on this thread dispatches
    // the timer, including the modal loop of a form opened by the code under test.
    Every(UINT ms, std::function<bool()> step) : step_(std::move(step)), id_(SetTimer(nullptr, 0, ms, fire)) {
        live()[id_] = this;
    }
    // Kills the timer and unregisters the object, so a WM_TIMER already queued for this id finds
    // no entry in fire and does nothing.
    ~Every() {
        KillTimer(nullptr, id_);
        live().erase(id_);
    }
    // Copies are refused because the live map holds this object's address under its timer id.
    Every(const Every&) = delete;
    Every& operator=(const Every&) = delete;
    bool done() const { return done_; }

private:
    // One map shared by every Every on the thread, from timer id to its object; fire is a plain
    // callback and has only the id to go by.
    static std::map<UINT_PTR, Every*>& live() {
        static std::map<UINT_PTR, Every*> timers;
        return timers;
    }
    // Ignores ids that are unknown or already done. Once the step returns true, it marks the
    // object done and kills the timer, so the step never runs again even if a tick is already
    // queued.
    static void CALLBACK fire(HWND, UINT, UINT_PTR id, DWORD) {
        const auto it = live().find(id);
        if (it == live().end() || it->second->done_) return;
        if (it->second->step_()) {
            it->second->done_ = true;
            KillTimer(nullptr, id);
        }
    }
    std::function<bool()> step_;
    UINT_PTR id_;
    bool done_ = false;
};

// A modal form or message box still open after this long is closed, so that a missed step
// fails the test instead of hanging it.
constexpr UINT watchdogms = 20000;


// The shell's drop of UTF-8 paths.
HGLOBAL makedrop(const std::vector<std::string>& paths) {
    // Converts each UTF-8 path to UTF-16 and hands the list to the support library's wide
    // overload, which builds the drop block.
    std::vector<std::wstring> wide;
    for (const auto& p : paths) wide.push_back(towide(p));
    return test::makedrop(wide);
}

// An entry counts as present when its attributes can be read; a path that does not resolve yields
// attr::invalid.
bool present(const std::string& path) { return nativefilesystem().getattributes(path) != attr::invalid; }

// Where a control's window lies in its parent, its text and font; width and height below 0
// for texts that size themselves; font 0 for a control that draws no text.
struct Place {
    // The toolkit control whose native window is checked; its name labels failures.
    const tk::Control* control;
    const wchar_t* text;
    int left, top, width, height;
    // The expected LOGFONT height; the place tables use -11 for most controls and -12 for the
    // warning's question.
    int font;
};

class Win32Forms : public ::testing::Test {
protected:
    Win32Forms() { tk::app().settitle("Quorvane"); }
    // The watchdog's step is done only once closeeverything has returned true on a tick. The
    // message reads that as a window having been closed by force, so any test that left a form
    // open fails here.
    void TearDown() override { EXPECT_FALSE(watchdog.done()) << "a window stayed open and was closed by force"; }

    // The backend's opaque handle for a form or control, cast to the native window handle.
    HWND hwnd(tk::Form& f) { return static_cast<HWND>(win.handle(f)); }
    HWND hwnd(const tk::Control& c) { return static_cast<HWND>(win.handle(c)); }

    // define.dat holds four bytes: a zero, the pass mode, the no-confirm flag, and
    // settings::checkvalue over those three.
    void settingsfile(std::uint8_t passmode, std::uint8_t noconfirm) {
        writefile(services.settingspath,
                  std::vector<std::uint8_t>{0, passmode, noconfirm,
                                            static_cast<std::uint8_t>(settings::checkvalue(0, passmode, noconfirm))});
    }

    // The main window as the launcher sets it up, shown without a modal loop so that the test
    // can send it messages.
    std::unique_ptr<MainWindow> openmain(std::uint8_t passmode, std::uint8_t noconfirm) {
        // The file must exist before loadsettings, which reads it into the menu check mark and the
        // check box.
        settingsfile(passmode, noconfirm);
        // The form gets the fixture's services, so every file operation it starts goes through
        // slow and faulty before reaching the native file system.
        auto form = std::make_unique<MainWindow>(nullptr, services);
        form->loadsettings();
        form->show();
        return form;
    }

    void drop(MainWindow& form, const std::vector<std::string>& paths) {
        // SendMessageW calls the window procedure directly, so the whole job has run by the time
        // drop returns. That includes any modal dialog it opens and its pumping. The checks after
        // each drop rely on this.
        SendMessageW(hwnd(form), WM_DROPFILES, reinterpret_cast<WPARAM>(makedrop(paths)), 0);
    }

    // The three status lines as their windows show them.
    Wide status(MainWindow& form) {
        // The order is progress line, note line and status line; for example, after a full job
        // this reads {ファイル:3個, フォルダ:2個, 正常終了}.
        return {text(hwnd(form.progressText)), text(hwnd(form.noteText)), text(hwnd(form.statusText))};
    }

    void expectplaced(const Place& p) {
        SCOPED_TRACE(p.control->name());
        HWND h = hwnd(*p.control);
        ASSERT_TRUE(h);
        EXPECT_EQ(text(h), p.text);
        RECT r{};
        // GetWindowRect gives screen coordinates. MapWindowPoints from the desktop treats the RECT
        // as two POINTs and turns both into the parent's client coordinates.
        GetWindowRect(h, &r);
        MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_EQ(r.left, p.left);
        EXPECT_EQ(r.top, p.top);
        // A negative width marks a label that sizes itself to its text, so only its position is
        // checked.
        if (p.width >= 0) {
            EXPECT_EQ(r.right - r.left, p.width);
            EXPECT_EQ(r.bottom - r.top, p.height);
        }
        LOGFONTW lf{};
        // WM_GETFONT returns the control's font handle. A negative lfHeight such as -11 gives the
        // character height rather than the cell height.
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)), sizeof lf, &lf);
        if (p.font != 0) {
            EXPECT_EQ(lf.lfHeight, p.font);
            EXPECT_EQ(std::wstring(lf.lfFaceName), L"Tahoma");
        }
    }

    // The innermost modal form of type F whose window is up, or nullptr.
    template <class F>
    F* showing() {
        // Walks from the innermost modal form outward. The visibility test skips a form of the
        // right type that is on the stack but has not shown its window yet.
        for (auto it = tk::app().modalstack().rbegin(); it != tk::app().modalstack().rend(); ++it) {
            if (auto* f = dynamic_cast<F*>(*it); f && IsWindowVisible(hwnd(*f))) return f;
        }
        return nullptr;
    }

    tk::Win32Backend win;
    TempDir dir;
    RecordingPause pause;
    // Members are built in declaration order, so each file system wraps the one declared before
    // it: services use slow, which uses faulty, which uses the native one.
    FaultyFileSystem faulty{nativefilesystem()};
    SlowDisk slow{faulty, pause};
    Services services{slow, pause, settings::definepath(dir.path() + "\\")};
    // Declared last, so it starts after the other members and its timer is killed first at
    // teardown.
    Every watchdog{watchdogms, closeeverything};
};

// The status lines before any job: empty progress, the drop prompt and the project line, as the
// layout test also shows.
const Wide fresh{L"", L"Drop file(s) here", L"Quorvane project"};

TEST_F(Win32Forms, MainWindowIsLaidOutAsDesigned) {
    auto form = openmain(1, 0);
    HWND h = hwnd(*form);
    EXPECT_EQ(text(h), L"Quorvane v1.0");
    RECT c{};
    GetClientRect(h, &c);
    EXPECT_EQ(c.right - c.left, 236);
    EXPECT_EQ(c.bottom - c.top, 112);
    // Single fixed border, a minimize box, no system menu (so no close box), a drop target.
    EXPECT_EQ(style(h) & (WS_CAPTION | WS_MINIMIZEBOX), static_cast<DWORD>(WS_CAPTION | WS_MINIMIZEBOX));
    // No system menu, no maximize box and no sizing frame on the main window.
    EXPECT_EQ(style(h) & (WS_SYSMENU | WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_EQ(exstyle(h) & WS_EX_ACCEPTFILES, static_cast<DWORD>(WS_EX_ACCEPTFILES));
    EXPECT_EQ(exstyle(h) & WS_EX_TOPMOST, 0u);

    // Self-sizing labels carry -1 sizes; every control here uses an 11-unit Tahoma font.
    const Place places[] = {
        {&form->confirmBox, L"削除前に確認", 8, 34, 101, 17, -11},
        {&form->exitButton, L"終了", 23, 82, 75, 22, -11},
        {&form->stopButton, L"中断", 135, 82, 75, 22, -11},
        {&form->progressText, L"", 123, 10, -1, -1, -11},
        {&form->noteText, L"Drop file(s) here", 123, 28, -1, -1, -11},
        {&form->statusText, L"Quorvane project", 123, 55, -1, -1, -11},
    };
    for (const Place& p : places) expectplaced(p);
    EXPECT_TRUE(IsWindowEnabled(hwnd(form->exitButton)));
    EXPECT_FALSE(IsWindowEnabled(hwnd(form->stopButton)));
    EXPECT_TRUE(IsWindowEnabled(hwnd(form->confirmBox)));

    // A single menu title whose submenu holds the six pass choices.
    HMENU bar = GetMenu(h);
    ASSERT_TRUE(bar);
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    // One 64-character buffer is reused for the title and then for each submenu item.
    wchar_t caption[64] = {};
    GetMenuStringW(bar, 0, caption, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(caption), L"上書き回数(&R)");
    HMENU sub = GetSubMenu(bar, 0);
    ASSERT_TRUE(sub);
    Wide items;
    for (int k = 0; k < GetMenuItemCount(sub); ++k) {
        GetMenuStringW(sub, static_cast<UINT>(k), caption, 64, MF_BYPOSITION);
        items.push_back(caption);
    }
    EXPECT_EQ(items, (Wide{L"1回", L"2回", L"3回", L"4回", L"5回", L"ゼロライト1回"}));
}

TEST_F(Win32Forms, SettingsChooseTheCheckMarkAndTheCheckBox) {
    struct Case {
        std::uint8_t passmode, noconfirm;
        int item;  // -1: no item checked
    };
    // Pass modes 1 to 6 check item mode−1; for example {4, 0, 3} checks the fourth item and leaves
    // the box ticked. Modes 0 and 7 lie outside that range, and no item is checked.
    const Case cases[] = {{1, 0, 0}, {4, 0, 3}, {5, 1, 4}, {6, 1, 5}, {0, 1, -1}, {7, 0, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "passmode " << int(k.passmode) << ", noconfirm " << int(k.noconfirm));
        auto form = openmain(k.passmode, k.noconfirm);
        HMENU bar = GetMenu(hwnd(*form));
        const tk::MenuItem* items[] = {&form->passItems[0], &form->passItems[1], &form->passItems[2],
                                       &form->passItems[3], &form->passItems[4], &form->passItems[5]};
        for (int i = 0; i < 6; ++i) {
            // Items are looked up by the command id the backend gave each toolkit menu item, not
            // by position.
            EXPECT_EQ((GetMenuState(bar, win.menuid(*items[i]), MF_BYCOMMAND) & MF_CHECKED) != 0, i == k.item)
                << "item " << i;
        }
        // The box shows the inverse of the stored flag: noconfirm 1 leaves it unticked.
        EXPECT_EQ(SendMessageW(hwnd(form->confirmBox), BM_GETCHECK, 0, 0), k.noconfirm ? BST_UNCHECKED : BST_CHECKED);
    }
}

TEST_F(Win32Forms, DialogsAreLaidOutAsDesigned) {
    struct Case {
        const char* name;
        // Builds a fresh form for each case; places gets that form because some expected positions
        // are read from it.
        std::function<std::unique_ptr<tk::Form>()> make;
        const wchar_t* caption;
        int width, height;
        DWORD present, absent, expresent;
        // Takes the built form, because the error report's list and advice positions come from its
        // own controls.
        std::function<std::vector<Place>(tk::Form&)> places;
    };
    // Each case lists the styles that must all be set, the styles that must all be clear, and the
    // extended styles that must be set.
    const Case cases[] = {
        {"progress popup", [] { return std::make_unique<ProgressPopup>(nullptr); }, L"削除中・・・", 128, 65, WS_POPUP,
         WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, WS_EX_TOPMOST | WS_EX_LAYERED,
         [](tk::Form& f) {
             auto& p = static_cast<ProgressPopup&>(f);
             // The frame draws no text, so its font is not checked (font 0).
             return std::vector<Place>{{&p.frame, L"", 0, 0, 128, 65, 0},
                                       {&p.messageText, L"", 13, 14, -1, -1, -11},
                                       {&p.stopButton, L"中止", 42, 38, 47, 22, -11}};
         }},
        {"error report", [] { return std::make_unique<ErrorReport>(nullptr); }, L"エラー報告", 560, 300,
         WS_CAPTION | WS_THICKFRAME, WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_TOPMOST,
         [](tk::Form& f) {
             auto& r = static_cast<ErrorReport&>(f);
             // The list's top and height are taken from the control itself, so only its left edge
             // and its 544 width are fixed here.
             return std::vector<Place>{
                 {&r.messageText, L"", 8, 6, -1, -1, -11},
                 {&r.listText, L"", 8, r.listText.top(), 544, r.listText.height(), -11},
                 {&r.adviceText, L"原因は不明ですが、もう一度行うと削除できることがあります。", 8, r.adviceText.top(), -1,
                  -1, -11},
                 {&r.copyButton, L"一覧をコピー", 8, 267, 110, 25, -11},
                 {&r.okButton, L"ＯＫ", 242, 267, 75, 25, -11}};
         }},
        {"warning", [] { return std::make_unique<WarningDialog>(nullptr); }, L"警告", 332, 68, WS_CAPTION,
         WS_SYSMENU | WS_THICKFRAME, WS_EX_TOPMOST,
         [](tk::Form& f) {
             auto& w = static_cast<WarningDialog&>(f);
             return std::vector<Place>{
                 {&w.questionText, L"完全削除を行います。復元できませんがよろしいですか？", 8, 8, -1, -1, -12},
                 {&w.deleteButton, L"削除", 48, 35, 75, 25, -11},
                 {&w.cancelButton, L"中止", 208, 35, 75, 25, -11}};
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Shown without a modal loop, so the window can be inspected and is destroyed with the
        // unique_ptr at the end of the iteration.
        const auto form = k.make();
        form->show();
        HWND h = hwnd(*form);
        ASSERT_TRUE(h);
        EXPECT_EQ(text(h), k.caption);
        RECT c{};
        GetClientRect(h, &c);
        EXPECT_EQ(c.right - c.left, k.width);
        EXPECT_EQ(c.bottom - c.top, k.height);
        // Masking with the expected bits and comparing to them requires every listed style to be
        // present.
        EXPECT_EQ(style(h) & k.present, k.present);
        EXPECT_EQ(style(h) & k.absent, 0u);
        EXPECT_EQ(exstyle(h) & k.expresent, k.expresent);
        for (const Place& p : k.places(*form)) expectplaced(p);
    }
}

TEST_F(Win32Forms, PopupIsOpaqueAndItsStopButtonSetsStopped) {
    ProgressPopup popup(nullptr);
    popup.show();
    BYTE alpha = 0;
    DWORD flags = 0;
    // A layered window reporting alpha 255 with LWA_ALPHA is fully opaque.
    ASSERT_TRUE(GetLayeredWindowAttributes(hwnd(popup), nullptr, &alpha, &flags));
    EXPECT_EQ(alpha, 255);
    EXPECT_TRUE(flags & LWA_ALPHA);
    popup.setmessage("上書き中 1/3");
    EXPECT_EQ(text(hwnd(popup.messageText)), L"上書き中 1/3");
    // Two clicks check that stopped stays true rather than toggling, and that clicking does not
    // hide the popup.
    SendMessageW(hwnd(popup.stopButton), BM_CLICK, 0, 0);
    SendMessageW(hwnd(popup.stopButton), BM_CLICK, 0, 0);
    EXPECT_EQ(popup.stopped, true);
    EXPECT_TRUE(IsWindowVisible(hwnd(popup)));
}

TEST_F(Win32Forms, MenuCommandsAndTheCheckBoxAreStoredByTheExitButton) {
    struct Case {
        const char* name;
        int index;  // of the pass item chosen
        bool toggle;  // click the check box once
        std::uint8_t passmode, noconfirm;
    };
    // Each case starts from mode 2 with the warning on. Choosing index k stores mode k+1, and one
    // click on the box stores noconfirm 1; for example, index 5 with a toggle gives bytes {0, 6,
    // 1, check}.
    const Case cases[] = {
        {"one pass, warning kept", 0, false, 1, 0},
        {"four passes", 3, false, 4, 0},
        {"five passes, no warning", 4, true, 5, 1},
        {"zero write, no warning", 5, true, 6, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto form = openmain(2, 0);
        HWND h = hwnd(*form);
        // A menu command has the item id in the low word and 0 in the high word.
        SendMessageW(h, WM_COMMAND, MAKEWPARAM(win.menuid(form->passItems[k.index]), 0), 0);
        for (int i = 0; i < 6; ++i) {
            // Only the chosen item stays checked; the check moves off the previous mode-2 item.
            EXPECT_EQ((GetMenuState(GetMenu(h), win.menuid(form->passItems[i]), MF_BYCOMMAND) & MF_CHECKED) != 0,
                      i == k.index)
                << "item " << i;
        }
        // BM_CLICK goes through the button's own handling, so the check box flips as if clicked.
        if (k.toggle) SendMessageW(hwnd(form->confirmBox), BM_CLICK, 0, 0);
        EXPECT_EQ(SendMessageW(hwnd(form->confirmBox), BM_GETCHECK, 0, 0), k.noconfirm ? BST_UNCHECKED : BST_CHECKED);

        // The exit click both hides the window and writes define.dat from the current menu and
        // box.
        SendMessageW(hwnd(form->exitButton), BM_CLICK, 0, 0);
        EXPECT_FALSE(IsWindowVisible(h));
        EXPECT_EQ(readfile(services.settingspath),
                  (std::vector<std::uint8_t>{0, k.passmode, k.noconfirm,
                                             static_cast<std::uint8_t>(settings::checkvalue(0, k.passmode, k.noconfirm))}));
    }
}

// A folder with Japanese names and a 1,000,000-byte file, and a file whose path is longer than
// MAX_PATH, beside a file that no drop names.
class Drops : public Win32Forms {
protected:
    // Builds the tree each Drops test uses: two files in 削除フォルダ, one in its subfolder サブ, and a
    // long-path file.
    Drops() {
        makefolder(folder);
        makefolder(folder + "\\サブ");
        writefile(folder + "\\日本語のファイル.txt", "秘密");
        writefile(folder + "\\サブ\\データ.bin", 1000000, 0x5a);
        for (const std::string& f : {outer, inner}) {
            EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + towide(f)).c_str(), nullptr)) << GetLastError();
        }
        // Creates deep through the native file system and writes the four bytes "deep".
        const FileSystem::Handle file = nativefilesystem().createalways(deep);
        EXPECT_NE(file, FileSystem::invalid_handle);
        EXPECT_TRUE(nativefilesystem().write(file, "deep", 4));
        nativefilesystem().close(file);
        // Confirms the setup really exceeds MAX_PATH, so the drop tests cover long paths.
        EXPECT_GT(towide(deep).size(), static_cast<std::size_t>(MAX_PATH));
        writefile(outside, "keep me");
    }

    // outside.txt is named by no drop, so every test must leave its seven bytes intact.
    void expectkept() { EXPECT_EQ(readfile(outside), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p', ' ', 'm', 'e'})); }

    const std::string folder = dir / "削除フォルダ";
    const std::string outer = dir / std::string(120, 'a');
    const std::string inner = outer + "\\" + std::string(120, 'b');
    const std::string deep = inner + "\\長い名前のファイル.txt";
    const std::string outside = dir / "outside.txt";
};

TEST_F(Drops, DroppedEntriesAreShreddedWithoutAWarning) {
    auto form = openmain(2, 1);
    // Three files go (two in the folder plus deep) and two folders go (削除フォルダ and サブ), hence the
    // counts checked below.
    drop(*form, {folder, deep});
    EXPECT_FALSE(present(folder));
    EXPECT_FALSE(present(deep));
    EXPECT_TRUE(present(inner));  // only the file was dropped, not its folder
    expectkept();
    EXPECT_EQ(status(*form), (Wide{L"ファイル:3個", L"フォルダ:2個", L"正常終了"}));
    EXPECT_TRUE(IsWindowEnabled(hwnd(form->exitButton)));
    EXPECT_FALSE(IsWindowEnabled(hwnd(form->stopButton)));
    EXPECT_EQ(pause.asked, (std::vector<std::uint32_t>{500, 500}));
}

TEST_F(Drops, AStopClickWaitingInTheQueueStopsTheJobAtItsFirstEntry) {
    auto form = openmain(1, 1);
    // Queued while 中断 is still disabled; the job enables it and then pumps.
    PostMessageW(hwnd(form->stopButton), BM_CLICK, 0, 0);
    // The click waits in the queue while the job runs inside this send; it is dispatched once the
    // job has enabled 中断 and pumps.
    drop(*form, {folder});
    EXPECT_EQ(status(*form), (Wide{L"", L"中断しました", L""}));
    const std::string secret = "秘密";
    EXPECT_EQ(readfile(folder + "\\日本語のファイル.txt"), std::vector<std::uint8_t>(secret.begin(), secret.end()));
    EXPECT_EQ(readfile(folder + "\\サブ\\データ.bin"), std::vector<std::uint8_t>(1000000, 0x5a));
    // Nothing was removed: both entries remain, with their contents as written.
    EXPECT_EQ(listfolder(folder), (std::vector<std::string>{"サブ", "日本語のファイル.txt"}));
    // 中断 is disabled again once the job ends.
    EXPECT_FALSE(IsWindowEnabled(hwnd(form->stopButton)));
}

// A click posted while a file is written is seen between its chunks: the file stays at its size,
// the chunks not yet written untouched, and nothing is removed.
TEST_F(Win32Forms, AStopClickPostedDuringAFileIsSeenBetweenItsChunks) {
    auto form = openmain(1, 1);
    const std::string big = dir / "big.bin";
    writefile(big, 5 * Engine::chunk, 0x5a);
    slow.perwrite = 200;
    // The callback gets the running write count; after the second write it posts a click for the
    // job's pumping to find.
    slow.afterwrite = [&](int n) {
        if (n == 2) PostMessageW(hwnd(form->stopButton), BM_CLICK, 0, 0);
    };
    drop(*form, {big});
    // Only two writes happened, so the engine stopped between chunks. With 5 chunks, bytes from
    // 2·chunk to the end, 3·chunk of them, must still be 0x5a.
    EXPECT_EQ(slow.writes, 2);
    const std::vector<std::uint8_t> bytes = readfile(big);
    ASSERT_EQ(bytes.size(), 5u * Engine::chunk);
    EXPECT_EQ(std::count(bytes.begin() + 2 * Engine::chunk, bytes.end(), 0x5a), 3 * Engine::chunk);
    EXPECT_EQ(status(*form), (Wide{L"", L"中断しました", L""}));
}

struct WarningCase {
    const char* name;
    // Which button of the warning the step clicks.
    bool remove;  // 削除, else 中止
};

// Lets gtest print a case by its name.
void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

// Gets the Drops tree and the warning fixture for each parameter row.
class Warning : public Drops, public ::testing::WithParamInterface<WarningCase> {};

TEST_P(Warning, IsAnsweredThroughItsButtons) {
    // noconfirm 0, so the drop opens the warning before anything is touched.
    auto form = openmain(1, 0);
    // setattributes returns 0 on success; the file is read-only so the abort case can check the
    // attribute is left untouched.
    ASSERT_EQ(nativefilesystem().setattributes(folder + "\\日本語のファイル.txt", attr::readonly), 0);
    HWND main = hwnd(*form);
    std::wstring clicked;
    bool ownedbymain = false, mainblocked = false;
    // Ticks every 20 ms until the warning's window is up. It records the owner and whether main is
    // disabled, then posts the click so that the dialog's own modal loop dispatches it after this
    // step returns.
    Every answer(20, [&] {
        WarningDialog* warning = showing<WarningDialog>();
        if (warning == nullptr) return false;
        ownedbymain = GetWindow(hwnd(*warning), GW_OWNER) == main;
        mainblocked = !IsWindowEnabled(main);
        HWND button = hwnd(GetParam().remove ? warning->deleteButton : warning->cancelButton);
        clicked = text(button);
        PostMessageW(button, BM_CLICK, 0, 0);
        return true;
    });
    // The send does not return until the warning is answered; the timer fires from inside the
    // warning's modal loop.
    drop(*form, {folder, deep});
    EXPECT_TRUE(answer.done());
    EXPECT_EQ(clicked, GetParam().remove ? L"削除" : L"中止");
    EXPECT_TRUE(ownedbymain);
    EXPECT_TRUE(mainblocked);
    // Main is enabled again once the dialog has closed.
    EXPECT_TRUE(IsWindowEnabled(main));
    expectkept();
    if (GetParam().remove) {
        EXPECT_FALSE(present(folder));
        EXPECT_FALSE(present(deep));
        EXPECT_EQ(status(*form), (Wide{L"ファイル:3個", L"フォルダ:2個", L"正常終了"}));
    } else {
        EXPECT_TRUE(present(deep));
        EXPECT_EQ(listfolder(folder), (std::vector<std::string>{"サブ", "日本語のファイル.txt"}));
        // Not collected, so its read-only mark stays.
        EXPECT_EQ(nativefilesystem().getattributes(folder + "\\日本語のファイル.txt") & attr::readonly, attr::readonly);
        EXPECT_EQ(status(*form), fresh);
        // Aborting requests no pauses at all.
        EXPECT_TRUE(pause.asked.empty());
    }
}

// Test names come from each row's name: Delete and Abort.
INSTANTIATE_TEST_SUITE_P(Buttons, Warning, ::testing::Values(WarningCase{"Delete", true}, WarningCase{"Abort", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Win32Forms, TheErrorReportIsClosedThroughItsOkButton) {
    auto form = openmain(1, 1);
    const std::string victim = dir / "秘密.txt";
    writefile(victim, "secret");
    // Injects a failing write, so overwriting the victim fails and the job opens the error report.
    faulty.failnth(FsOp::write, 1, true);
    HWND main = hwnd(*form);
    std::wstring report, clicked, list, advice;
    Wide during;
    bool ownedbymain = false;
    // Copy is sent synchronously, so the clipboard is filled before the step returns. The status
    // is captured while the report is still open, and then OK is posted for the report's modal
    // loop.
    Every answer(20, [&] {
        ErrorReport* dialog = showing<ErrorReport>();
        if (dialog == nullptr) return false;
        ownedbymain = GetWindow(hwnd(*dialog), GW_OWNER) == main;
        report = text(hwnd(dialog->messageText));
        list = text(hwnd(dialog->listText));
        advice = text(hwnd(dialog->adviceText));
        SendMessageW(hwnd(dialog->copyButton), BM_CLICK, 0, 0);
        during = status(*form);
        clicked = text(hwnd(dialog->okButton));
        PostMessageW(hwnd(dialog->okButton), BM_CLICK, 0, 0);
        return true;
    });
    drop(*form, {victim});
    EXPECT_TRUE(answer.done());
    EXPECT_TRUE(ownedbymain);
    EXPECT_EQ(clicked, L"ＯＫ");
    // The report's message starts with a line break; the clipboard copy below does not.
    EXPECT_EQ(report, L"\r\n1個のファイルまたはフォルダを削除できませんでした。");
    // The file, the step and the reason; what the user can do; the copy as the clipboard has it.
    const std::wstring entry = towide(victim) + L"\r\n　［上書き］アクセスが拒否されました（権限がありません）。\r\n";
    EXPECT_EQ(list, entry);
    EXPECT_EQ(advice, L"所有者か管理者に削除を依頼してください。");
    std::wstring copied;
    // Reads back the UTF-16 text that the copy button placed on the clipboard.
    if (OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
                copied = chars;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    EXPECT_EQ(copied, L"1個のファイルまたはフォルダを削除できませんでした。\r\n" + entry);
    // While the report is open, the counts are shown but the status line is still empty; 不完全終了
    // appears only after OK.
    EXPECT_EQ(during, (Wide{L"ファイル:1個", L"フォルダ:0個", L""}));
    EXPECT_EQ(status(*form), (Wide{L"ファイル:1個", L"フォルダ:0個", L"不完全終了"}));
    EXPECT_EQ(pause.asked, (std::vector<std::uint32_t>{500, 500, 5000}));
    // The entry that resisted stays where it was.
    EXPECT_TRUE(present(victim));
    // Main is usable again once the report has closed.
    EXPECT_TRUE(IsWindowEnabled(main));
}

}  // namespace
}  // namespace qv::test
