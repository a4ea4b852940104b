// Win32 backend. Each form gets a top-level window of our class "QuorvaneForm" whose client
// area has the form's client size (the menu bar, when there is one, lies above it); controls
// are native BUTTON and STATIC child windows at their model geometry, panels child windows of
// our class "QuorvanePanel". Windows are made when a form is first shown (or a test asks for
// its handle) from the whole model; later changes are mirrored property by property.
#include "toolkit/win32/win32backend.h"

#include "platform/win32/wide.h"
#include "toolkit/backendhelpers.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tk {

using qv::win32::toutf8;
using qv::win32::towide;

namespace {

constexpr wchar_t formclass[] = L"QuorvaneForm";
constexpr wchar_t panelclass[] = L"QuorvanePanel";
constexpr UINT firstcontrolid = 100;   // below: room for IDOK/IDCANCEL that dialogs send
constexpr UINT firstmenuid = 0x4000;   // menu commands, apart from control ids
constexpr UINT_PTR speedbuttonsubclassid = 1;

LRESULT CALLBACK windowproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK speedbuttonproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR);

HINSTANCE instance() { return GetModuleHandleW(nullptr); }

COLORREF colorref(Color c)
{
    const ColorSource source = colorsource(c);
    switch (source.system) {
    case ColorSource::System::None: return RGB(source.red, source.green, source.blue);
    case ColorSource::System::Window: return GetSysColor(COLOR_WINDOW);
    case ColorSource::System::WindowText: return GetSysColor(COLOR_WINDOWTEXT);
    case ColorSource::System::ButtonFace: break;
    }
    return GetSysColor(COLOR_BTNFACE);
}

// A text with every line break as Windows draws it ("\r\n"), in UTF-16.
std::wstring widewithcrlf(const std::string& text) { return towide(withlinebreaks(text, "\r\n")); }

DWORD formstyle(const Form& f)
{
    DWORD s = WS_CLIPCHILDREN;
    switch (f.borderstyle()) {
    case BorderStyle::None: return s | WS_POPUP;
    case BorderStyle::Single: s |= WS_OVERLAPPED | WS_CAPTION; break;
    case BorderStyle::Dialog: s |= WS_POPUP | WS_CAPTION; break;
    case BorderStyle::Sizeable: s |= WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME; break;
    }
    const BorderIcons icons = f.bordericons();
    if (icons.systemmenu) s |= WS_SYSMENU;
    // A dialog frame never takes minimize or maximize boxes: maximizing a fixed dialog (a
    // double click on its title bar would do it) only breaks its layout.
    if (f.borderstyle() == BorderStyle::Single || f.borderstyle() == BorderStyle::Sizeable) {
        if (icons.minimize) s |= WS_MINIMIZEBOX;
        if (icons.maximize) s |= WS_MAXIMIZEBOX;
    }
    return s;
}

DWORD formexstyle(const Form& f)
{
    DWORD s = 0;
    if (f.borderstyle() == BorderStyle::Dialog) s |= WS_EX_DLGMODALFRAME;
    if (f.stayontop()) s |= WS_EX_TOPMOST;
    if (f.alphablend()) s |= WS_EX_LAYERED;
    if (f.droptarget()) s |= WS_EX_ACCEPTFILES;
    return s;
}

}  // namespace

struct Win32Backend::Impl {
    Win32Backend* self = nullptr;

    std::unordered_map<const Form*, HWND> formwindows;
    std::unordered_map<HWND, Form*> formbywindow;
    std::unordered_map<const Control*, HWND> controlwindows;
    std::unordered_map<HWND, Control*> controlbywindow;

    // Menu items: a stable command id for each, and where the item sits in the built menus.
    std::unordered_map<const MenuItem*, UINT> menuids;
    std::unordered_map<UINT, MenuItem*> itembycommand;
    struct MenuSlot {
        HMENU menu;
        UINT position;
    };
    std::unordered_map<const MenuItem*, MenuSlot> menuslots;
    UINT nextmenuid = firstmenuid;
    bool fitting = false;  // inside fitclientsize: its WM_SIZE messages are not the user's
    UINT nextcontrolid = firstcontrolid;

    std::map<std::pair<std::wstring, int>, HFONT> fonts;
    std::map<COLORREF, HBRUSH> brushes;

    HWND find(const Form& form) const
    {
        auto it = formwindows.find(&form);
        return it == formwindows.end() ? nullptr : it->second;
    }
    HWND find(const Control& control) const
    {
        auto it = controlwindows.find(&control);
        return it == controlwindows.end() ? nullptr : it->second;
    }

    HFONT font(const Font& f);
    HBRUSH brush(COLORREF c);

    HWND ensurewindow(Form& form);
    void build(Container& parent, HWND into);
    void makewindow(Control& c, HWND into);
    void applyfocusorder(Container& parent);
    void mirrorcontrol(Control& c, Prop what);
    void mirrorform(Form& form, Prop what);
    void restyle(Form& form);
    void fitclientsize(Form& form);
    void placewindow(Form& form);
    void buildmenu(Form& form, const MenuItem* skip = nullptr);
    void appendmenuitem(HMENU into, MenuItem& item, const MenuItem* skip);
    void forgetwindow(HWND hwnd);
    void dispatch(MSG& msg);
    void destroycontrol(const Control& control);

    LRESULT handlemessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

namespace {

// The installed backend, whose windows the window procedure serves (one at a time).
Win32Backend::Impl* activeimpl = nullptr;

void registerclasses()
{
    static bool done = false;
    if (done) return;
    done = true;
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&icc);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = windowproc;
    wc.hInstance = instance();
    wc.hCursor = nullptr;  // WM_SETCURSOR picks the model's cursor
    wc.hbrBackground = nullptr;  // WM_ERASEBKGND paints the model's colour
    // The program's icon when its resources carry one.
    wc.hIcon = LoadIconW(instance(), L"MAINICON");
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance(), L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    wc.lpszClassName = formclass;
    RegisterClassExW(&wc);

    wc.hIcon = nullptr;
    wc.hIconSm = nullptr;
    wc.lpszClassName = panelclass;
    RegisterClassExW(&wc);
}

LRESULT CALLBACK windowproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (activeimpl) return activeimpl->handlemessage(hwnd, msg, wp, lp);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Speed buttons never take the keyboard focus: the mouse press is tracked here instead of by
// the button itself (which would focus itself), and a focus that arrives anyway goes back.
LRESULT CALLBACK speedbuttonproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR)
{
    auto inside = [hwnd](LPARAM pos) {
        RECT r;
        GetClientRect(hwnd, &r);
        const POINT p{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
        return PtInRect(&r, p) != FALSE;
    };
    auto notify = [hwnd] {
        if (!IsWindowEnabled(hwnd)) return;
        const auto id = static_cast<WORD>(GetDlgCtrlID(hwnd));
        SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
    };
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetCapture(hwnd);
        SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
        return 0;
    case WM_MOUSEMOVE:
        if (GetCapture() == hwnd) SendMessageW(hwnd, BM_SETSTATE, inside(lp) ? TRUE : FALSE, 0);
        return 0;
    case WM_LBUTTONUP:
        if (GetCapture() == hwnd) {
            const bool click = inside(lp);
            ReleaseCapture();
            SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
            if (click) notify();
        }
        return 0;
    case WM_CAPTURECHANGED:
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
        return 0;
    case BM_CLICK:
        notify();
        return 0;
    case WM_SETFOCUS: {
        HWND previous = reinterpret_cast<HWND>(wp);
        SetFocus(previous && IsWindow(previous) ? previous : GetAncestor(hwnd, GA_ROOT));
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    default: break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace

// ---- Fonts and brushes, kept for the backend's life

HFONT Win32Backend::Impl::font(const Font& f)
{
    const int height = f.height == 0 ? -11 : f.height;
    const std::wstring name = towide(f.name.empty() ? std::string("Tahoma") : f.name);
    auto key = std::make_pair(name, height);
    if (auto it = fonts.find(key); it != fonts.end()) return it->second;
    HFONT h = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name.c_str());
    if (!h) h = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    fonts.emplace(key, h);
    return h;
}

HBRUSH Win32Backend::Impl::brush(COLORREF c)
{
    if (auto it = brushes.find(c); it != brushes.end()) return it->second;
    HBRUSH b = CreateSolidBrush(c);
    brushes.emplace(c, b);
    return b;
}

// ---- Windows and controls

HWND Win32Backend::Impl::ensurewindow(Form& form)
{
    if (HWND h = find(form)) return h;
    registerclasses();
    // The owner's window when it has one; windows of owned forms stay above their owner and
    // take no taskbar button of their own.
    HWND owner = form.owner() ? find(*form.owner()) : nullptr;
    HWND h = CreateWindowExW(formexstyle(form), formclass, towide(form.caption()).c_str(), formstyle(form),
                             CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, owner, nullptr, instance(), nullptr);
    if (!h) return nullptr;
    formwindows[&form] = h;
    formbywindow[h] = &form;
    if (form.alphablend()) SetLayeredWindowAttributes(h, 0, static_cast<BYTE>(form.alphablendvalue()), LWA_ALPHA);
    if (form.droptarget()) DragAcceptFiles(h, TRUE);
    build(form, h);
    buildmenu(form);
    fitclientsize(form);
    return h;
}

void Win32Backend::Impl::build(Container& parent, HWND into)
{
    for (Control* c : parent.controls()) {
        makewindow(*c, into);
        if (auto* panel = dynamic_cast<Panel*>(c))
            if (HWND ph = find(*c)) build(*panel, ph);
    }
    applyfocusorder(parent);
}

void Win32Backend::Impl::makewindow(Control& c, HWND into)
{
    const wchar_t* cls = L"BUTTON";
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
    std::wstring text = towide(c.caption());
    switch (c.kind()) {
    case Kind::SpeedButton: style |= BS_PUSHBUTTON; break;
    case Kind::Button: style |= BS_PUSHBUTTON | WS_TABSTOP; break;
    case Kind::CheckBox: style |= BS_AUTOCHECKBOX | WS_TABSTOP; break;
    case Kind::StaticText:
    case Kind::Label:
        // Texts are shown as given ('&' included) and on one line each, as measured.
        cls = L"STATIC";
        style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
        text = widewithcrlf(c.caption());
        break;
    case Kind::Panel:
        cls = panelclass;
        style |= WS_CLIPCHILDREN;
        text.clear();
        break;
    case Kind::Memo:
        cls = L"EDIT";
        style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP;
        text = widewithcrlf(c.caption());
        break;
    }
    if (c.visible()) style |= WS_VISIBLE;
    if (!c.enabled()) style |= WS_DISABLED;
    const UINT id = nextcontrolid++;
    const DWORD exstyle = c.kind() == Kind::Memo ? WS_EX_CLIENTEDGE : 0;
    HWND h = CreateWindowExW(exstyle, cls, text.c_str(), style, c.left(), c.top(), c.width(), c.height(), into,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), instance(), nullptr);
    if (!h) return;
    controlwindows[&c] = h;
    controlbywindow[h] = &c;
    if (c.kind() == Kind::SpeedButton) SetWindowSubclass(h, speedbuttonproc, speedbuttonsubclassid, 0);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font(c.font())), FALSE);
    if (c.kind() == Kind::CheckBox) SendMessageW(h, BM_SETCHECK, c.checked() ? BST_CHECKED : BST_UNCHECKED, 0);
}

void Win32Backend::Impl::applyfocusorder(Container& parent)
{
    // Tab moves through the focusable children in the order of their windows.
    HWND after = HWND_TOP;
    for (Control* c : focusorder(parent)) {
        HWND h = find(*c);
        if (!h) continue;
        SetWindowPos(h, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = h;
    }
}

void Win32Backend::Impl::mirrorcontrol(Control& c, Prop what)
{
    HWND h = find(c);
    if (!h) return;
    switch (what) {
    case Prop::Caption:
        if (c.kind() == Kind::StaticText || c.kind() == Kind::Label || c.kind() == Kind::Memo)
            SetWindowTextW(h, widewithcrlf(c.caption()).c_str());
        else if (c.kind() != Kind::Panel)
            SetWindowTextW(h, towide(c.caption()).c_str());
        break;
    case Prop::Bounds:
        SetWindowPos(h, nullptr, c.left(), c.top(), c.width(), c.height(), SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(h, nullptr, TRUE);
        break;
    case Prop::Enabled: EnableWindow(h, c.enabled() ? TRUE : FALSE); break;
    case Prop::Visible: ShowWindow(h, c.visible() ? SW_SHOWNA : SW_HIDE); break;
    case Prop::Checked:
        if (c.kind() == Kind::CheckBox) SendMessageW(h, BM_SETCHECK, c.checked() ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    case Prop::Font:
        SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font(c.font())), TRUE);
        InvalidateRect(h, nullptr, TRUE);
        break;
    case Prop::Color:
    case Prop::BorderWidth:
        InvalidateRect(h, nullptr, TRUE);
        // Children that take the panel's colour repaint with it.
        if (c.kind() == Kind::Panel) RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        break;
    case Prop::TabOrder: applyfocusorder(c.parent()); break;
    default: break;
    }
}

void Win32Backend::Impl::restyle(Form& form)
{
    HWND h = find(form);
    if (!h) return;
    const auto keep = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & (WS_VISIBLE | WS_DISABLED | WS_MINIMIZE);
    SetWindowLongPtrW(h, GWL_STYLE, static_cast<LONG_PTR>(formstyle(form) | keep));
    const DWORD ex = formexstyle(form);
    SetWindowLongPtrW(h, GWL_EXSTYLE, static_cast<LONG_PTR>(ex & ~static_cast<DWORD>(WS_EX_TOPMOST)));
    if (form.alphablend()) SetLayeredWindowAttributes(h, 0, static_cast<BYTE>(form.alphablendvalue()), LWA_ALPHA);
    SetWindowPos(h, form.stayontop() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    fitclientsize(form);
}

void Win32Backend::Impl::fitclientsize(Form& form)
{
    // The outer size that gives exactly the model's client size, menu bar included.
    HWND h = find(form);
    if (!h) return;
    const int cw = form.clientwidth();
    const int ch = form.clientheight();
    RECT r{0, 0, cw, ch};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)), GetMenu(h) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE)));
    int w = r.right - r.left;
    int ht = r.bottom - r.top;
    const UINT flags = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    const bool outer = fitting;
    fitting = true;
    SetWindowPos(h, nullptr, 0, 0, w, ht, flags);
    // A menu bar that wraps onto more lines than the calculation assumed: correct by the
    // difference that is actually there.
    RECT client;
    GetClientRect(h, &client);
    const int dw = cw - (client.right - client.left);
    const int dh = ch - (client.bottom - client.top);
    if (dw != 0 || dh != 0) SetWindowPos(h, nullptr, 0, 0, w + dw, ht + dh, flags);
    fitting = outer;
}

void Win32Backend::Impl::placewindow(Form& form)
{
    HWND h = find(form);
    if (!h) return;
    RECT r;
    GetWindowRect(h, &r);
    const int w = r.right - r.left;
    const int ht = r.bottom - r.top;
    int x = form.left();
    int y = form.top();
    if (form.position() == Position::ScreenCenter) {
        x = (GetSystemMetrics(SM_CXSCREEN) - w) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - ht) / 2;
    } else if (form.position() == Position::DesktopCenter) {
        x = GetSystemMetrics(SM_XVIRTUALSCREEN) + (GetSystemMetrics(SM_CXVIRTUALSCREEN) - w) / 2;
        y = GetSystemMetrics(SM_YVIRTUALSCREEN) + (GetSystemMetrics(SM_CYVIRTUALSCREEN) - ht) / 2;
    }
    SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Backend::Impl::mirrorform(Form& form, Prop what)
{
    HWND h = find(form);
    if (!h) return;
    switch (what) {
    case Prop::Caption: SetWindowTextW(h, towide(form.caption()).c_str()); break;
    case Prop::ClientSize: fitclientsize(form); break;
    case Prop::Menu: buildmenu(form); break;
    case Prop::BorderStyle:
    case Prop::BorderIcons:
    case Prop::StayOnTop:
    case Prop::AlphaBlend: restyle(form); break;
    case Prop::Color:
        RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        break;
    case Prop::DropTarget: DragAcceptFiles(h, form.droptarget() ? TRUE : FALSE); break;
    case Prop::Placement:
        if (IsWindowVisible(h)) placewindow(form);
        break;
    default: break;
    }
}

// ---- Menus

void Win32Backend::Impl::appendmenuitem(HMENU into, MenuItem& item, const MenuItem* skip)
{
    if (&item == skip || !item.visible()) return;
    UINT flags = MF_STRING;
    if (item.checked()) flags |= MF_CHECKED;
    if (!item.enabled()) flags |= MF_GRAYED;
    const std::wstring text = towide(item.caption());
    const auto position = static_cast<UINT>(GetMenuItemCount(into));
    if (!item.items().empty()) {
        HMENU sub = CreatePopupMenu();
        for (MenuItem* child : item.items()) appendmenuitem(sub, *child, skip);
        AppendMenuW(into, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), text.c_str());
    } else {
        UINT& id = menuids[&item];
        if (id == 0) {
            id = nextmenuid++;
            itembycommand[id] = &item;
        }
        AppendMenuW(into, flags, id, text.c_str());
    }
    menuslots[&item] = {into, position};
}

void Win32Backend::Impl::buildmenu(Form& form, const MenuItem* skip)
{
    HWND h = find(form);
    if (!h) return;
    // Only the items in the new bar have a place in it.
    for (auto it = menuslots.begin(); it != menuslots.end();)
        it = &it->first->form() == &form ? menuslots.erase(it) : std::next(it);
    HMENU old = GetMenu(h);
    HMENU bar = nullptr;
    if (MainMenu* menu = form.menu()) {
        bar = CreateMenu();
        for (MenuItem* item : menu->items()) appendmenuitem(bar, *item, skip);
    }
    SetMenu(h, bar);
    if (old) DestroyMenu(old);
    DrawMenuBar(h);
    fitclientsize(form);
}

// ---- Messages

void Win32Backend::Impl::forgetwindow(HWND hwnd)
{
    if (auto it = formbywindow.find(hwnd); it != formbywindow.end()) {
        formwindows.erase(it->second);
        formbywindow.erase(it);
    }
    if (auto it = controlbywindow.find(hwnd); it != controlbywindow.end()) {
        controlwindows.erase(it->second);
        controlbywindow.erase(it);
    }
}

void Win32Backend::Impl::dispatch(MSG& msg)
{
    // Tab, the space bar on a focused button and the arrow keys move as in a dialog.
    if (msg.hwnd) {
        HWND root = GetAncestor(msg.hwnd, GA_ROOT);
        if (root && formbywindow.count(root) && IsDialogMessageW(root, &msg)) return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

LRESULT Win32Backend::Impl::handlemessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    Form* form = nullptr;
    Control* panel = nullptr;
    if (auto it = formbywindow.find(hwnd); it != formbywindow.end()) form = it->second;
    if (auto it = controlbywindow.find(hwnd); it != controlbywindow.end()) panel = it->second;
    if (!form && !panel) return DefWindowProcW(hwnd, msg, wp, lp);

    switch (msg) {
    case WM_ERASEBKGND: {
        RECT r;
        GetClientRect(hwnd, &r);
        const Color c = form ? form->effectivecolor() : panel->effectivecolor();
        FillRect(reinterpret_cast<HDC>(wp), &r, brush(colorref(c)));
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (panel) {
            // A raised bevel at the edge; the rest of the border is the panel's own colour.
            auto* p = static_cast<Panel*>(panel);
            RECT r;
            GetClientRect(hwnd, &r);
            if (p->borderwidth() >= 0) DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(wp);
        auto it = controlbywindow.find(reinterpret_cast<HWND>(lp));
        if (it == controlbywindow.end()) break;
        Control* c = it->second;
        const COLORREF back = colorref(c->effectivecolor());
        SetTextColor(dc, colorref(c->font().color));
        SetBkColor(dc, back);
        SetBkMode(dc, OPAQUE);
        return reinterpret_cast<LRESULT>(brush(back));
    }
    case WM_COMMAND: {
        if (lp != 0) {
            HWND from = reinterpret_cast<HWND>(lp);
            auto it = controlbywindow.find(from);
            if (it == controlbywindow.end() || HIWORD(wp) != BN_CLICKED) break;
            forwardclick(
                *it->second,
                [this, from]() -> Control* {
                    auto again = controlbywindow.find(from);
                    return again == controlbywindow.end() ? nullptr : again->second;
                },
                [from](const Control& c) {
                    SendMessageW(from, BM_SETCHECK, c.checked() ? BST_CHECKED : BST_UNCHECKED, 0);
                });
            return 0;
        }
        if (HIWORD(wp) == 0) {
            auto it = itembycommand.find(LOWORD(wp));
            if (it != itembycommand.end()) it->second->userclick();
            return 0;
        }
        break;
    }
    case WM_DROPFILES: {
        HDROP drop = reinterpret_cast<HDROP>(wp);
        std::vector<std::string> paths;
        const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // Ask for the length first, so that no path is cut, however long.
            const UINT length = DragQueryFileW(drop, i, nullptr, 0);
            std::wstring path(length + 1, L'\0');
            const UINT got = DragQueryFileW(drop, i, path.data(), length + 1);
            path.resize(std::min(got, length));
            if (!path.empty()) paths.push_back(toutf8(path));
        }
        DragFinish(drop);
        if (form && !paths.empty()) form->userdrop(paths);
        return 0;
    }
    case WM_SIZE:
        // The user dragged a sizeable frame; sizes the backend sets itself are the model's already.
        if (form && !fitting && wp != SIZE_MINIMIZED) form->userresize(LOWORD(lp), HIWORD(lp));
        break;
    case WM_CLOSE:
        // The model decides; it hides the window itself when it agrees.
        if (form) form->userclose();
        return 0;
    case WM_SETCURSOR:
        if (LOWORD(lp) == HTCLIENT) {
            HWND under = reinterpret_cast<HWND>(wp);
            Cursor cur = Cursor::Arrow;
            if (auto it = controlbywindow.find(under); it != controlbywindow.end())
                cur = it->second->effectivecursor();
            else if (auto f = formbywindow.find(under); f != formbywindow.end())
                cur = f->second->effectivecursor();
            else
                break;
            SetCursor(LoadCursorW(nullptr, cur == Cursor::HourGlass ? IDC_WAIT : IDC_ARROW));
            return TRUE;
        }
        break;
    case WM_NCDESTROY: forgetwindow(hwnd); break;
    default: break;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- The backend

Win32Backend::Win32Backend() : d_(std::make_unique<Impl>())
{
    d_->self = this;
    activeimpl = d_.get();
    registerclasses();
    app().setbackend(this);
}

Win32Backend::~Win32Backend()
{
    // Controls first, then the forms' windows (which would take their children along anyway).
    std::vector<HWND> windows;
    for (auto& [c, h] : d_->controlwindows) windows.push_back(h);
    for (HWND h : windows)
        if (IsWindow(h)) DestroyWindow(h);
    windows.clear();
    for (auto& [f, h] : d_->formwindows) windows.push_back(h);
    for (HWND h : windows)
        if (IsWindow(h)) {
            SetWindowLongPtrW(h, GWLP_HWNDPARENT, 0);
            DestroyWindow(h);
        }
    for (auto& [key, f] : d_->fonts) DeleteObject(f);
    for (auto& [key, b] : d_->brushes) DeleteObject(b);
    if (activeimpl == d_.get()) activeimpl = nullptr;
    if (&app().backend() == this) app().setbackend(nullptr);
}

void* Win32Backend::handle(Form& form) { return d_->ensurewindow(form); }
void* Win32Backend::handle(const Control& control) const { return d_->find(control); }

unsigned Win32Backend::menuid(const MenuItem& item) const
{
    auto it = d_->menuids.find(&item);
    return it == d_->menuids.end() ? 0u : it->second;
}

void Win32Backend::added(Form&) {}

void Win32Backend::added(Control& control)
{
    // Only a control added to a form whose window exists needs its own window now.
    Container& parent = control.parent();
    HWND into = nullptr;
    if (auto* panel = dynamic_cast<Panel*>(&parent))
        into = d_->find(*panel);
    else
        into = d_->find(control.form());
    if (into) d_->makewindow(control, into);
}

void Win32Backend::added(MenuItem& item) { d_->buildmenu(item.form()); }

void Win32Backend::removed(Form& form)
{
    HWND h = d_->find(form);
    if (!h) return;
    // Windows would destroy the windows this one owns along with it: they belong to forms of
    // their own, which outlive their owner.
    for (auto& [f, other] : d_->formwindows)
        if (other != h && GetWindow(other, GW_OWNER) == h) SetWindowLongPtrW(other, GWLP_HWNDPARENT, 0);
    // Destroying a disabled owner's modal window must not leave the owner behind disabled.
    DestroyWindow(h);
    d_->forgetwindow(h);
}

void Win32Backend::Impl::destroycontrol(const Control& control)
{
    HWND h = find(control);
    if (!h) return;
    if (GetFocus() == h) SetFocus(GetAncestor(h, GA_ROOT));
    DestroyWindow(h);
    forgetwindow(h);
}

void Win32Backend::removed(Control& control) { d_->destroycontrol(control); }

void Win32Backend::removed(MenuItem& item)
{
    // The item is still listed by its parent here: rebuild without it.
    Form& form = item.form();
    if (auto it = d_->menuids.find(&item); it != d_->menuids.end()) {
        d_->itembycommand.erase(it->second);
        d_->menuids.erase(it);
    }
    d_->menuslots.erase(&item);
    d_->buildmenu(form, &item);
}

void Win32Backend::changed(Form& form, Prop what) { d_->mirrorform(form, what); }

void Win32Backend::changed(Control& control, Prop what) { d_->mirrorcontrol(control, what); }

void Win32Backend::changed(MenuItem& item, Prop what)
{
    HWND h = d_->find(item.form());
    if (!h) return;
    auto slot = d_->menuslots.find(&item);
    switch (what) {
    case Prop::Checked:
        if (slot == d_->menuslots.end()) return;
        CheckMenuItem(slot->second.menu, slot->second.position,
                      MF_BYPOSITION | (item.checked() ? MF_CHECKED : MF_UNCHECKED));
        break;
    case Prop::Enabled:
        if (slot == d_->menuslots.end()) return;
        // On an item of the bar this greys the whole menu beneath it.
        EnableMenuItem(slot->second.menu, slot->second.position,
                       MF_BYPOSITION | (item.enabled() ? MF_ENABLED : MF_GRAYED));
        break;
    default: d_->buildmenu(item.form()); return;
    }
    if (slot->second.menu == GetMenu(h)) DrawMenuBar(h);
}

// ---- Showing, loops and the pump

void Win32Backend::show(Form& form)
{
    HWND h = d_->ensurewindow(form);
    if (!h) return;
    d_->fitclientsize(form);
    d_->placewindow(form);
    ShowWindow(h, SW_SHOW);
    UpdateWindow(h);
    // The focusable control first in the tab order takes the focus.
    std::vector<Control*> order;
    std::vector<Container*> todo{&form};
    while (!todo.empty()) {
        Container* c = todo.back();
        todo.pop_back();
        for (Control* ctl : c->controls()) {
            if (ctl->focusable() && ctl->acceptsinput()) order.push_back(ctl);
            if (auto* p = dynamic_cast<Panel*>(ctl)) todo.push_back(p);
        }
    }
    if (!order.empty()) {
        Control* first = *std::min_element(order.begin(), order.end(), precedesintaborder);
        if (HWND fh = d_->find(*first)) SetFocus(fh);
    }
}

void Win32Backend::hide(Form& form)
{
    if (HWND h = d_->find(form)) ShowWindow(h, SW_HIDE);
}

void Win32Backend::runmodal(Form& form)
{
    HWND self = d_->ensurewindow(form);
    // Every other form's window takes no input while the loop runs.
    std::vector<HWND> disabled;
    for (auto& [f, h] : d_->formwindows)
        if (h != self && IsWindowEnabled(h)) disabled.push_back(h);
    for (HWND h : disabled) EnableWindow(h, FALSE);

    while (app().alive(&form) && form.modal() && !app().terminated()) {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT: end the application; the outer loops see it too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            app().terminate();
            break;
        }
        if (got < 0) break;
        d_->dispatch(msg);
        app().deletereleased();
    }

    // Enabled again before the modal window is hidden, so that activation returns to them.
    for (HWND h : disabled)
        if (IsWindow(h) && d_->formbywindow.count(h)) EnableWindow(h, TRUE);
}

void Win32Backend::endmodal(Form&)
{
    // Wake a loop waiting in GetMessage.
    PostMessageW(nullptr, WM_NULL, 0, 0);
}

void Win32Backend::pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            app().terminate();
            break;
        }
        d_->dispatch(msg);
    }
    app().deletereleased();
}

void Win32Backend::run()
{
    while (!app().terminated()) {
        MSG msg;
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            app().terminate();
            break;
        }
        if (got < 0) break;
        d_->dispatch(msg);
        app().deletereleased();
    }
}

void Win32Backend::terminate() { PostMessageW(nullptr, WM_NULL, 0, 0); }

void Win32Backend::postrelease() { PostMessageW(nullptr, WM_NULL, 0, 0); }

void Win32Backend::messagebox(const std::string& text, const std::string& caption)
{
    // Owned by the active form's window, or the innermost modal form's, so that it stays on
    // top of it and blocks it.
    HWND owner = GetActiveWindow();
    if (owner && !d_->formbywindow.count(owner)) owner = nullptr;
    if (!owner && !app().modalstack().empty()) owner = d_->find(*app().modalstack().back());
    MessageBoxW(owner, widewithcrlf(text).c_str(), towide(caption).c_str(), MB_OK);
    // The message box ran a modal loop, which dispatches messages.
    app().deletereleased();
}

void Win32Backend::setclipboard(const std::string& text)
{
    const std::wstring wide = widewithcrlf(text);
    const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return;
    void* into = GlobalLock(memory);
    if (!into) {
        GlobalFree(memory);
        return;
    }
    std::memcpy(into, wide.c_str(), bytes);
    GlobalUnlock(memory);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(memory);
        return;
    }
    EmptyClipboard();
    // Once set, the clipboard owns the memory.
    if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
    CloseClipboard();
}

// Message boxes take their caption from the model; windows need nothing else.
void Win32Backend::titlechanged(const std::string&) {}

Size Win32Backend::measure(const std::string& text, const Font& font)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, d_->font(font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    const std::wstring all = widewithcrlf(text);
    int width = 0;
    int count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = all.find(L"\r\n", start);
        const std::wstring line = all.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        SIZE s{0, 0};
        if (!line.empty()) GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &s);
        width = std::max(width, static_cast<int>(s.cx));
        ++count;
        if (end == std::wstring::npos) break;
        start = end + 2;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {width, count * static_cast<int>(tm.tmHeight)};
}

}  // namespace tk
