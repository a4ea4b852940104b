// The model: properties, parent/child bookkeeping, showing and the modal state. Every change is
// handed to the current backend, which mirrors it.
#include "toolkit/toolkit.h"

#include "toolkit/headless.h"

#include <algorithm>
#include <stdexcept>

namespace tk {

namespace {

// Looked up on every call, because setbackend can swap the backend at any time.
Backend& backend() { return app().backend(); }

template <class T>
void removeall(std::vector<T*>& list, const T* item)
{
    // The erase-remove idiom drops every occurrence of the item, not just the first.
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Set by Application's constructor; setbackend(nullptr) falls back to it.
HeadlessBackend* builtinbackend = nullptr;

}  // namespace

// A negative height is a pixel size, so -12 gives 12. Zero gives 11. A positive height loses a
// sixth for leading: 18 gives 18-3 = 15, and 1 gives max(1, 1-0) = 1.
int Font::pixels() const
{
    if (height < 0) return -height;
    if (height == 0) return 11;
    // A positive height is the cell height, internal leading included.
    return std::max(1, height - height / 6);
}

// ---- Container

void Container::fontchanged()
{
    // Only controls that inherit the parent's font are re-notified and re-measured. Panels then
    // pass the change on to their own children, so it reaches the whole subtree.
    for (Control* c : controls_) {
        if (!c->parentfont_) continue;
        c->notify(Prop::Font);
        c->sizetotext();
        if (auto* panel = dynamic_cast<Panel*>(c)) panel->fontchanged();
    }
}

// ---- Control

Control::Control(Container& parent, std::string name, Kind kind)
    : parent_(parent), name_(std::move(name)), kind_(kind)
{
    autosize_ = kind == Kind::Label || kind == Kind::StaticText;
    // Windowed controls are numbered in the order they join their parent.
    if (kind != Kind::Label && kind != Kind::SpeedButton) {
        // The new control gets one past the highest tab order among its siblings: siblings at 0
        // and 2 give 3, and a first child gets 0.
        int order = 0;
        for (const Control* c : parent_.controls_)
            if (c->taborder_ >= 0) order = std::max(order, c->taborder_ + 1);
        taborder_ = order;
    }
    // The control joins its parent's list before the backend hears of it, and the destructor tells
    // the backend before it leaves that list.
    parent_.controls_.push_back(this);
    backend().added(*this);
}

Control::~Control()
{
    backend().removed(*this);
    removeall(parent_.controls_, this);
}

Form& Control::form() const { return parent_.form(); }

void Control::notify(Prop p) { backend().changed(*this, p); }

void Control::sizetotext()
{
    // Only autosized labels and static text resize. The size comes from the backend's measure, and
    // Bounds is sent only when the size actually changes.
    if (!autosize_ || (kind_ != Kind::Label && kind_ != Kind::StaticText)) return;
    const Size s = backend().measure(caption_, font());
    if (s.width == width_ && s.height == height_) return;
    width_ = s.width;
    height_ = s.height;
    notify(Prop::Bounds);
}

void Control::setcaption(const std::string& text)
{
    // Like every setter here, an unchanged value returns early, so the backend gets no redundant
    // notification.
    if (text == caption_) return;
    caption_ = text;
    notify(Prop::Caption);
    // Resizing follows the caption notification, so the backend already holds the new text when
    // the Bounds change arrives.
    sizetotext();
}

void Control::setbounds(int left, int top, int width, int height)
{
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    notify(Prop::Bounds);
}

void Control::setenabled(bool on)
{
    if (on == enabled_) return;
    enabled_ = on;
    notify(Prop::Enabled);
}

void Control::setvisible(bool on)
{
    if (on == visible_) return;
    visible_ = on;
    notify(Prop::Visible);
}

void Control::setchecked(bool on)
{
    if (on == checked_) return;
    checked_ = on;
    notify(Prop::Checked);
}

void Control::setautosize(bool on)
{
    if (on == autosize_) return;
    autosize_ = on;
    notify(Prop::AutoSize);
    sizetotext();
}

// While inheriting, the parent's font is read live and font_ is left as it was.
const Font& Control::font() const { return parentfont_ ? parent_.font() : font_; }

void Control::setfont(const Font& f)
{
    // While inheriting, font_ may not be the shown font, so even an equal font is applied; setting
    // a font always ends inheritance.
    if (!parentfont_ && f == font_) return;
    font_ = f;
    parentfont_ = false;
    notify(Prop::Font);
    sizetotext();
    if (auto* panel = dynamic_cast<Panel*>(this)) panel->fontchanged();
}

void Control::setparentfont(bool on)
{
    if (on == parentfont_) return;
    // Turning inheritance off copies the parent's current font, so the control keeps its look.
    if (!on) font_ = parent_.font();
    parentfont_ = on;
    notify(Prop::Font);
    sizetotext();
    if (auto* panel = dynamic_cast<Panel*>(this)) panel->fontchanged();
}

Color Control::effectivecolor() const
{
    // Default defers up the parent chain until a form resolves it.
    return color_ != Color::Default ? color_ : parent_.effectivecolor();
}

void Control::setcolor(Color c)
{
    if (c == color_) return;
    color_ = c;
    notify(Prop::Color);
}

Cursor Control::effectivecursor() const
{
    return cursor_ != Cursor::Default ? cursor_ : parent_.effectivecursor();
}

void Control::setcursor(Cursor c)
{
    if (c == cursor_) return;
    cursor_ = c;
    notify(Prop::Cursor);
}

void Control::settaborder(int order)
{
    if (order == taborder_) return;
    taborder_ = order;
    notify(Prop::TabOrder);
}

// A control shows only while it and every ancestor up to the form are visible.
bool Control::showing() const { return visible_ && parent_.showing(); }

bool Control::acceptsinput() const { return enabled_ && visible_ && parent_.acceptsinput(); }

bool Control::focusable() const { return kind_ == Kind::Button || kind_ == Kind::CheckBox || kind_ == Kind::Memo; }

bool Control::userclick()
{
    if (!acceptsinput()) return false;
    // The checkbox toggles before the handler runs, so the handler reads the new state.
    if (kind_ == Kind::CheckBox) {
        checked_ = !checked_;
        notify(Prop::Checked);
    }
    // The handler may change or free anything, this control included: run a copy.
    if (Handler h = onclick) h();
    // True means the click was accepted, even when no handler is set.
    return true;
}

SpeedButton::SpeedButton(Container& parent, std::string name) : Control(parent, std::move(name), Kind::SpeedButton) {}
Button::Button(Container& parent, std::string name) : Control(parent, std::move(name), Kind::Button) {}
CheckBox::CheckBox(Container& parent, std::string name) : Control(parent, std::move(name), Kind::CheckBox) {}
StaticText::StaticText(Container& parent, std::string name) : Control(parent, std::move(name), Kind::StaticText) {}
Label::Label(Container& parent, std::string name) : Control(parent, std::move(name), Kind::Label) {}
Panel::Panel(Container& parent, std::string name) : Control(parent, std::move(name), Kind::Panel) {}
Memo::Memo(Container& parent, std::string name) : Control(parent, std::move(name), Kind::Memo) {}

void Panel::setborderwidth(int w)
{
    if (w == borderwidth_) return;
    borderwidth_ = w;
    backend().changed(*this, Prop::BorderWidth);
}

// ---- Menus

MainMenu::MainMenu(Form& form, std::string name) : form_(form), name_(std::move(name))
{
    // Constructing a menu makes it the form's menu and replaces any earlier one. The destructor
    // clears the form's menu only if it is still the current one.
    form_.menu_ = this;
    form_.notify(Prop::Menu);
}

MainMenu::~MainMenu()
{
    if (form_.menu_ == this) {
        form_.menu_ = nullptr;
        form_.notify(Prop::Menu);
    }
}

MenuItem::MenuItem(MainMenu& menu, std::string name, std::string caption)
    : menu_(menu), parentitem_(nullptr), name_(std::move(name)), caption_(std::move(caption))
{
    menu_.items_.push_back(this);
    backend().added(*this);
}

MenuItem::MenuItem(MenuItem& parent, std::string name, std::string caption)
    : menu_(parent.menu_), parentitem_(&parent), name_(std::move(name)), caption_(std::move(caption))
{
    // A sub-item lists under its parent item and a top-level item under the menu; the destructor
    // unlinks it from the same list.
    parent.items_.push_back(this);
    backend().added(*this);
}

MenuItem::~MenuItem()
{
    backend().removed(*this);
    if (parentitem_)
        removeall(parentitem_->items_, this);
    else
        removeall(menu_.items_, this);
}

void MenuItem::notify(Prop p) { backend().changed(*this, p); }

void MenuItem::setcaption(const std::string& text)
{
    if (text == caption_) return;
    caption_ = text;
    notify(Prop::Caption);
}

void MenuItem::setchecked(bool on)
{
    if (on == checked_) return;
    checked_ = on;
    notify(Prop::Checked);
}

void MenuItem::setenabled(bool on)
{
    if (on == enabled_) return;
    enabled_ = on;
    notify(Prop::Enabled);
}

void MenuItem::setvisible(bool on)
{
    if (on == visible_) return;
    visible_ = on;
    notify(Prop::Visible);
}

// Walks up through the parent items. A top-level item accepts clicks only while its menu is still
// the form's menu and the form accepts input, so the items of a replaced menu stay inert.
bool MenuItem::acceptsinput() const
{
    if (!enabled_ || !visible_) return false;
    if (parentitem_) return parentitem_->acceptsinput();
    return form().menu() == &menu_ && form().acceptsinput();
}

bool MenuItem::userclick()
{
    if (!acceptsinput()) return false;
    if (Handler h = onclick) h();
    return true;
}

// ---- Form

Form::Form(Form* owner) : owner_(owner)
{
    app().forms_.push_back(this);
    backend().added(*this);
}

Form::~Form()
{
    Application& a = app();
    // A running modal loop is ended first, so the backend leaves its loop before the window is
    // removed.
    if (modal_) {
        modal_ = false;
        backend().endmodal(*this);
    }
    backend().removed(*this);
    // The form is dropped from every application list so deletereleased never reaches it again,
    // and forms it owned lose their owner.
    removeall(a.forms_, this);
    removeall(a.released_, this);
    removeall(a.modalstack_, this);
    if (a.mainform_ == this) a.mainform_ = nullptr;
    for (Form* f : a.forms_)
        if (f->owner_ == this) f->owner_ = nullptr;
}

void Form::notify(Prop p) { backend().changed(*this, p); }

void Form::setcaption(const std::string& text)
{
    if (text == caption_) return;
    caption_ = text;
    notify(Prop::Caption);
}

namespace {

// Where one edge pair of an anchored control goes when its parent grows by `change`.
void follow(bool near, bool far, int change, int& start, int& length)
{
    // Both anchors stretch the length, clamped at 0; only the far anchor moves the start; no
    // anchor centres the control by moving half the change (with a change of -7, start moves by
    // -3); a near anchor alone leaves it in place.
    if (near && far)
        length = std::max(0, length + change);
    else if (far)
        start += change;
    else if (!near)
        start += change / 2;
}

}  // namespace

void Form::setclientsize(int width, int height)
{
    if (width == clientwidth_ && height == clientheight_) return;
    const int dw = width - clientwidth_;
    const int dh = height - clientheight_;
    clientwidth_ = width;
    clientheight_ = height;
    notify(Prop::ClientSize);
    for (Control* c : controls()) {
        const Anchors a = c->anchors();
        // Unanchored controls stay put. Only the form's own control list is walked, so children of
        // panels are not moved here.
        if (a == Anchors{}) continue;
        int left = c->left(), top = c->top(), w = c->width(), h = c->height();
        follow(a.left, a.right, dw, left, w);
        follow(a.top, a.bottom, dh, top, h);
        c->setbounds(left, top, w, h);
    }
}

void Form::userresize(int width, int height)
{
    // Only sizeable forms take user resizes, and sizes below 1 are ignored.
    if (borderstyle_ != BorderStyle::Sizeable || width < 1 || height < 1) return;
    setclientsize(width, height);
}

void Form::setplacement(int left, int top)
{
    if (left == left_ && top == top_) return;
    left_ = left;
    top_ = top;
    notify(Prop::Placement);
}

void Form::setposition(Position p)
{
    if (p == position_) return;
    position_ = p;
    notify(Prop::Placement);
}

void Form::setborderstyle(BorderStyle s)
{
    if (s == borderstyle_) return;
    borderstyle_ = s;
    notify(Prop::BorderStyle);
}

void Form::setbordericons(BorderIcons icons)
{
    if (icons == bordericons_) return;
    bordericons_ = icons;
    notify(Prop::BorderIcons);
}

void Form::setstayontop(bool on)
{
    if (on == stayontop_) return;
    stayontop_ = on;
    notify(Prop::StayOnTop);
}

void Form::setalphablend(bool on, int value)
{
    // The value is clamped before comparing, so setting 300 after 255 causes no notification.
    value = std::clamp(value, 0, 255);
    if (on == alphablend_ && value == alphablendvalue_) return;
    alphablend_ = on;
    alphablendvalue_ = value;
    notify(Prop::AlphaBlend);
}

void Form::setcolor(Color c)
{
    if (c == color_) return;
    color_ = c;
    notify(Prop::Color);
}

void Form::setfont(const Font& f)
{
    if (f == font_) return;
    font_ = f;
    notify(Prop::Font);
    fontchanged();
}

void Form::setcursor(Cursor c)
{
    if (c == cursor_) return;
    cursor_ = c;
    notify(Prop::Cursor);
}

void Form::setautosize(bool on)
{
    if (on == autosize_) return;
    autosize_ = on;
    notify(Prop::AutoSize);
}

void Form::settransparentcolorvalue(Color c)
{
    if (c == transparentcolorvalue_) return;
    transparentcolorvalue_ = c;
    notify(Prop::TransparentColor);
}

void Form::setdroptarget(bool on)
{
    if (on == droptarget_) return;
    droptarget_ = on;
    notify(Prop::DropTarget);
}

// Default ends here as ButtonFace and, below, the Default cursor as Arrow, closing the chains that
// controls walk up.
Color Form::effectivecolor() const { return color_ == Color::Default ? Color::ButtonFace : color_; }

Cursor Form::effectivecursor() const { return cursor_ == Cursor::Default ? Cursor::Arrow : cursor_; }

// blocked_ counts the modal loops blocking this form; nested dialogs each add one.
bool Form::acceptsinput() const { return visible_ && blocked_ == 0; }

void Form::show()
{
    if (visible_) return;
    // As in the toolkit the forms were designed for, the show handler runs first, before the
    // window appears (and before any event loop when this is the main form).
    if (Handler h = onshow) h();
    // A show handler that ended the program (the launcher's) leaves nothing to show.
    if (visible_ || app().terminated()) return;
    visible_ = true;
    backend().show(*this);
}

int Form::showmodal()
{
    // A form already shown, or already in a modal loop, cannot start another.
    if (visible_ || modal_) throw std::logic_error("showmodal: the form is already shown");
    Application& a = app();

    // Every form that exists now takes no input until this loop ends.
    struct Guard {
        Form& self;
        std::vector<Form*> blocked;
        // Runs on every exit, including an exception from the handler or the backend. Forms
        // deleted during the loop are skipped through alive, and the dialog is hidden if it was
        // shown.
        ~Guard()
        {
            Application& ap = app();
            self.modal_ = false;
            removeall(ap.modalstack_, &self);
            for (Form* f : blocked) {
                if (!ap.alive(f)) continue;
                --f->blocked_;
                f->notify(Prop::InputState);
            }
            if (self.visible_) {
                self.visible_ = false;
                backend().hide(self);
            }
        }
    } guard{*this, {}};
    // Every other form existing at this moment is blocked, hidden ones included; forms created
    // during the loop are not.
    for (Form* f : a.forms_) {
        if (f == this) continue;
        ++f->blocked_;
        guard.blocked.push_back(f);
        f->notify(Prop::InputState);
    }
    modalresult_ = mrNone;
    modal_ = true;
    a.modalstack_.push_back(this);

    if (Handler h = onshow) h();
    // The show handler may already have ended the dialog or the program; then no window appears
    // and the result is returned at once.
    if (modal_ && !a.terminated()) {
        visible_ = true;
        backend().show(*this);
        backend().runmodal(*this);
    }
    // A loop that ends without a result, for example through close, reports mrCancel.
    if (modalresult_ == mrNone) modalresult_ = mrCancel;
    return modalresult_;
}

void Form::close()
{
    // On a modal form, close only ends the loop; the guard in showmodal hides the window.
    if (modal_) {
        modal_ = false;
        if (modalresult_ == mrNone) modalresult_ = mrCancel;
        backend().endmodal(*this);
        return;
    }
    if (visible_) {
        visible_ = false;
        backend().hide(*this);
    }
    // Closing the main form ends the application.
    if (app().mainform() == this) app().terminate();
}

void Form::setmodalresult(int result)
{
    modalresult_ = result;
    // Setting mrNone is stored but leaves the loop running.
    if (modal_ && result != mrNone) {
        modal_ = false;
        backend().endmodal(*this);
    }
}

void Form::release()
{
    // Deletion is deferred to deletereleased, which runs from processmessages and after run;
    // postrelease lets the backend schedule that.
    if (released_) return;
    released_ = true;
    app().released_.push_back(this);
    backend().postrelease();
}

bool Form::userdrop(const std::vector<std::string>& paths)
{
    if (!droptarget_ || !acceptsinput() || !ondrop) return false;
    DropHandler h = ondrop;
    h(paths);
    return true;
}

bool Form::userclose()
{
    if (!acceptsinput()) return false;
    bool allow = false;
    // The request handler decides. Without one, the form closes only if it has a system menu and a
    // border.
    if (oncloserequest)
        allow = std::function<bool()>(oncloserequest)();
    else
        allow = bordericons_.systemmenu && borderstyle_ != BorderStyle::None;
    if (allow) close();
    return allow;
}

// ---- Application

Application::Application()
{
    // The built-in headless backend is a function-local static that lives for the whole program,
    // so the fallback pointer never dangles.
    static HeadlessBackend builtin{HeadlessBackend::Builtin{}};
    builtinbackend = &builtin;
    backend_ = builtinbackend;
}

Application::~Application() = default;

Application& app()
{
    static Application instance;
    return instance;
}

void Application::settitle(const std::string& title)
{
    if (title == title_) return;
    title_ = title;
    backend_->titlechanged(title_);
}

void Application::setbackend(Backend* b)
{
    // Clearing terminated_ lets a newly installed backend run after an earlier terminate.
    backend_ = b ? b : builtinbackend;
    terminated_ = false;
}

void Application::processmessages()
{
    // Released forms are deleted before and after the pump, so forms released by handlers during
    // the pump are gone when this returns.
    deletereleased();
    backend_->pump();
    deletereleased();
}

void Application::messagebox(const std::string& text) { backend_->messagebox(text, title_); }

void Application::copytoclipboard(const std::string& text) { backend_->setclipboard(text); }

void Application::terminate()
{
    terminated_ = true;
    backend_->terminate();
}

void Application::run(Form& mainform)
{
    mainform_ = &mainform;
    mainform.show();
    // If the main form's show handler has already terminated the program, no event loop runs.
    if (!terminated_) backend_->run();
    deletereleased();
}

bool Application::alive(const Form* form) const
{
    return std::find(forms_.begin(), forms_.end(), form) != forms_.end();
}

void Application::deletereleased()
{
    // A form whose modal loop still runs goes once the loop has ended.
    for (std::size_t i = 0; i < released_.size();) {
        Form* f = released_[i];
        // A form still in a modal loop, or still on the modal stack, is kept until that loop's
        // guard has unwound.
        if (f->modal_ || std::find(modalstack_.begin(), modalstack_.end(), f) != modalstack_.end()) {
            ++i;
            continue;
        }
        released_.erase(released_.begin() + static_cast<std::ptrdiff_t>(i));
        delete f;
        // Deleting a form can release or destroy other forms, so the scan restarts from the front.
        i = 0;  // the destructor may have changed the list
    }
}

}  // namespace tk
