// The window toolkit the forms are written against: a small model of forms, controls and menus
// that holds every property itself, and a Backend that mirrors the model into real windows (Qt,
// Win32) or into nothing at all (headless, for tests). The model has no platform types in it.
//
// Ownership: a Form is created with new (or on the stack / in a unique_ptr when it is never
// released) and destroyed with delete ("free"); release() hands it to the Application, which
// deletes it with delete at the next dispatch of messages, so released forms must come from new.
// Controls and menu items are members of their form, constructed with their parent (the form,
// a Panel, a MainMenu or a MenuItem) and a name; they register with the parent in declaration
// order and unregister when destroyed.
//
// Texts are UTF-8. A caption may hold line breaks ("\r\n", "\r" or "\n" each break a line).
// Menu captions mark their access key with '&' ("上書き回数(&R)"); "&&" is a literal '&'.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tk {

class Backend;
class Container;
class Control;
class Form;
class MainMenu;
class MenuItem;

enum class Color {
    Default,     // a control: the parent's colour; a form: the button face
    White,       // #FFFFFF
    Black,       // #000000
    Silver,      // #C0C0C0
    Window,      // the system window colour
    ButtonFace,  // the system button-face colour
    WindowText,  // the system window-text colour
};

enum class Cursor {
    Default,    // a control: the parent's cursor; a form: the arrow
    Arrow,      // the ordinary pointer
    HourGlass,  // the busy pointer
};

// A font as the forms design it: a face, a height and a text colour.
struct Font {
    std::string name = "Tahoma";  // the face; backends fall back to another where it is missing
    // As the VCL gives it: negative is the character height in pixels (-11 is Tahoma 8 point
    // at 96 dpi), positive the cell height in pixels. 0 is treated as -11.
    int height = -11;
    Color color = Color::WindowText;  // the colour of the text drawn in this font
    // The character height in pixels that the backends draw with.
    int pixels() const;
    bool operator==(const Font&) const = default;  // every field equal
};

// A size in pixels.
struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;  // both equal
};

enum class BorderStyle {
    None,    // no border and no title bar
    Single,  // fixed-size window with a title bar
    Dialog,  // fixed-size dialog frame with a title bar
    Sizeable,  // a window with a title bar whose frame the user drags to resize it (userresize)
};

// Buttons of the title bar. Without the system menu the title bar has no close box either.
struct BorderIcons {
    bool systemmenu = true;  // the window menu and the close box
    bool minimize = true;    // a minimize box
    bool maximize = true;    // a maximize box
    bool operator==(const BorderIcons&) const = default;  // the same buttons
};

enum class Position {
    Designed,       // at left()/top()
    ScreenCenter,   // centred on the primary screen
    DesktopCenter,  // centred on the desktop (all screens; the primary one where they differ)
};

// The class of a control, one for each concrete control class below.
enum class Kind { SpeedButton, Button, CheckBox, StaticText, Label, Panel, Memo };

// The edges of the form's client area that a control placed directly on the form keeps its
// distance to when the client size changes: left and right both, it stretches; one of them, it
// moves with that edge; neither, it moves by half the change (stays centred). Likewise top and
// bottom.
struct Anchors {
    bool left = true;
    bool top = true;
    bool right = false;
    bool bottom = false;
    bool operator==(const Anchors&) const = default;  // the same edges
};

// Which property changed; handed to the backend with every change so that it can mirror it.
enum class Prop {
    // shared by forms, controls and menu items
    Caption,
    Enabled,
    Visible,
    Checked,  // check box, menu item
    Font,     // also sent to every control that inherits the font when a parent's font changes
    Color,
    Cursor,
    AutoSize,
    // controls
    Bounds,  // left, top, width, height
    TabOrder,
    BorderWidth,  // panel
    // forms
    ClientSize,
    Placement,  // left, top, position
    BorderStyle,
    BorderIcons,
    StayOnTop,
    AlphaBlend,  // alphablend(), alphablendvalue()
    TransparentColor,
    DropTarget,
    Menu,        // the form got or lost its main menu
    InputState,  // acceptsinput() may have changed (a modal form began or ended)
};

// Result of showmodal().
inline constexpr int mrNone = 0;    // no result yet: setmodalresult(mrNone) ends no loop
inline constexpr int mrOk = 1;      // the form was accepted
inline constexpr int mrCancel = 2;  // the form was closed without a result, or cancelled

// A handler of a user's action; may change or free anything, the sender included.
using Handler = std::function<void()>;
// Receives the full paths of a drop, in the shell's order.
using DropHandler = std::function<void(const std::vector<std::string>& paths)>;

// Something that holds controls: a Form or a Panel.
class Container {
public:
    Container(const Container&) = delete;             // children point at their container
    Container& operator=(const Container&) = delete;  // children point at their container

    // Direct children in declaration order.
    const std::vector<Control*>& controls() const { return controls_; }
    // The form this container belongs to (itself for a Form).
    virtual Form& form() = 0;
    virtual const Form& form() const = 0;
    // What children that inherit get.
    virtual const Font& font() const = 0;
    virtual Color effectivecolor() const = 0;
    virtual Cursor effectivecursor() const = 0;
    // Whether the container is shown and takes input (children are blocked when it is not).
    virtual bool showing() const = 0;
    virtual bool acceptsinput() const = 0;

protected:
    Container() = default;
    ~Container() = default;
    // A parent's font changed: tell every child that inherits it.
    void fontchanged();

private:
    friend class Control;
    std::vector<Control*> controls_;
};

// Base of every control. Construct through the concrete classes below.
class Control {
public:
    // Unregisters from the parent; the backend removes the control's window first.
    virtual ~Control();
    Control(const Control&) = delete;             // the parent lists the control by address
    Control& operator=(const Control&) = delete;  // the parent lists the control by address

    const std::string& name() const { return name_; }  // as given at construction
    Kind kind() const { return kind_; }                // the concrete class
    Container& parent() const { return parent_; }      // the form or panel it was made in
    Form& form() const;                                // the form of the parent

    // The text shown (a button's, a check box's, a label's); setting it sizes an autosized text.
    const std::string& caption() const { return caption_; }
    void setcaption(const std::string& text);

    // Bounds in pixels, relative to the parent's client area. Every setter is one change.
    int left() const { return left_; }
    int top() const { return top_; }
    int width() const { return width_; }
    int height() const { return height_; }
    void setbounds(int left, int top, int width, int height);
    void setleft(int v) { setbounds(v, top_, width_, height_); }
    void settop(int v) { setbounds(left_, v, width_, height_); }
    void setwidth(int v) { setbounds(left_, top_, v, height_); }
    void setheight(int v) { setbounds(left_, top_, width_, v); }
    // Which edges it follows when its form's client size changes (left and top by default).
    Anchors anchors() const { return anchors_; }
    void setanchors(Anchors a) { anchors_ = a; }

    // The control's own flag; whether it takes input also depends on its parents (acceptsinput).
    bool enabled() const { return enabled_; }
    void setenabled(bool on);
    // The control's own flag; whether it is seen also depends on its parents (showing).
    bool visible() const { return visible_; }
    void setvisible(bool on);
    // Meaningful for a check box; stored for every control. Setting it runs no handler.
    bool checked() const { return checked_; }
    void setchecked(bool on);

    // Labels and static texts size themselves to their text (on by default for them); the
    // backend measures the text. Left and top stay.
    bool autosize() const { return autosize_; }
    void setautosize(bool on);

    // The font in effect: the control's own, or its parent's while parentfont() is on.
    const Font& font() const;
    bool parentfont() const { return parentfont_; }  // whether font() is the parent's
    void setfont(const Font& font);  // also turns parentfont off
    // On: the parent's font from now on. Off: keeps a copy of the parent's font as its own.
    void setparentfont(bool on);

    Color color() const { return color_; }  // Default: the parent's
    Color effectivecolor() const;           // the colour drawn: the own one or the parent's
    void setcolor(Color c);

    Cursor cursor() const { return cursor_; }  // Default: the parent's
    Cursor effectivecursor() const;            // the cursor shown: the own one or the parent's
    void setcursor(Cursor c);

    // The place in the parent's focus order, lower first. Windowed controls are numbered in
    // the order they join their parent; labels and speed buttons have -1.
    int taborder() const { return taborder_; }
    void settaborder(int order);

    // Visible, with every parent visible and the form shown.
    bool showing() const;
    // Showing, enabled with every parent, and the form not blocked by a modal form.
    bool acceptsinput() const;
    // Whether the control can take the keyboard focus (speed buttons, labels and panels
    // cannot).
    bool focusable() const;

    // Runs when the user clicks the control (a check box after its state has flipped).
    Handler onclick;

    // A click by the user, forwarded by a backend or made by a test: does nothing and returns
    // false unless acceptsinput(); a check box flips its state; then onclick runs.
    bool userclick();

protected:
    Control(Container& parent, std::string name, Kind kind);

private:
    friend class Container;
    void notify(Prop p);
    void sizetotext();

    Container& parent_;
    std::string name_;
    Kind kind_;
    std::string caption_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    bool autosize_ = false;
    bool parentfont_ = true;
    Font font_;
    Color color_ = Color::Default;
    Cursor cursor_ = Cursor::Default;
    int taborder_ = -1;
    Anchors anchors_;
};

// A push button that takes no keyboard focus.
class SpeedButton : public Control {
public:
    SpeedButton(Container& parent, std::string name);
};

// A push button that takes the keyboard focus.
class Button : public Control {
public:
    Button(Container& parent, std::string name);
};

// A box with a check mark and a caption; a click by the user flips the mark.
class CheckBox : public Control {
public:
    CheckBox(Container& parent, std::string name);
};

// A text with an optional background, sized to its text (autosize on).
class StaticText : public Control {
public:
    StaticText(Container& parent, std::string name);
};

// A text without a frame, sized to its text (autosize on).
class Label : public Control {
public:
    Label(Container& parent, std::string name);
};

// A read-only text of many lines (its caption) in a sunken box, with scroll bars as its text
// needs them. The user may select and copy from it, never change it; it takes the focus.
class Memo : public Control {
public:
    Memo(Container& parent, std::string name);
};

// A rectangle holding controls, with a raised frame of borderwidth() pixels inside its bounds.
class Panel : public Control, public Container {
public:
    Panel(Container& parent, std::string name);

    int borderwidth() const { return borderwidth_; }  // of the frame, in pixels
    void setborderwidth(int w);

    // As a container, the panel answers with its own state as a control.
    Form& form() override { return Control::form(); }
    const Form& form() const override { return Control::form(); }
    const Font& font() const override { return Control::font(); }
    Color effectivecolor() const override { return Control::effectivecolor(); }
    Cursor effectivecursor() const override { return Control::effectivecursor(); }
    bool showing() const override { return Control::showing(); }
    bool acceptsinput() const override { return Control::acceptsinput(); }

private:
    int borderwidth_ = 0;
};

// Holds menu items: a MainMenu or a MenuItem with sub-items.
class MenuContainer {
public:
    MenuContainer(const MenuContainer&) = delete;             // items point at their container
    MenuContainer& operator=(const MenuContainer&) = delete;  // items point at their container
    // Direct sub-items in declaration order.
    const std::vector<MenuItem*>& items() const { return items_; }

protected:
    MenuContainer() = default;
    ~MenuContainer() = default;

private:
    friend class MenuItem;
    std::vector<MenuItem*> items_;
};

// The menu bar of a form; at most one a form. Its top-level items are constructed with it as
// parent. The menu bar lies above the client area, which keeps its size.
class MainMenu : public MenuContainer {
public:
    // Becomes the form's menu bar.
    MainMenu(Form& form, std::string name);
    // The form has no menu bar any more (unless another took its place meanwhile).
    ~MainMenu();
    const std::string& name() const { return name_; }  // as given at construction
    Form& form() const { return form_; }               // the form whose bar this is

private:
    Form& form_;
    std::string name_;
};

// A command of a menu; with sub-items it opens a menu of its own instead.
class MenuItem : public MenuContainer {
public:
    // A top-level item of the bar, after the items made before it.
    MenuItem(MainMenu& menu, std::string name, std::string caption = {});
    // A sub-item of parent, after the items made before it.
    MenuItem(MenuItem& parent, std::string name, std::string caption = {});
    // Unregisters from its parent; the backend removes the item first.
    ~MenuItem();

    const std::string& name() const { return name_; }     // as given at construction
    MainMenu& menu() const { return menu_; }              // the bar it belongs to
    MenuItem* parentitem() const { return parentitem_; }  // nullptr for a top-level item
    Form& form() const { return menu_.form(); }           // the form of its bar

    // The text shown, '&' marking the access key.
    const std::string& caption() const { return caption_; }
    void setcaption(const std::string& text);
    // A check mark beside the item; set by the program only, a choice does not flip it.
    bool checked() const { return checked_; }
    void setchecked(bool on);
    // The item's own flags; whether it can be chosen also depends on its parents.
    bool enabled() const { return enabled_; }
    void setenabled(bool on);
    bool visible() const { return visible_; }
    void setvisible(bool on);

    // Enabled and visible with every parent item, and the form takes input.
    bool acceptsinput() const;

    // Runs when the user chooses the item.
    Handler onclick;
    // A choice by the user: does nothing and returns false unless acceptsinput(); then onclick.
    bool userclick();

private:
    void notify(Prop p);

    MainMenu& menu_;
    MenuItem* parentitem_;
    std::string name_;
    std::string caption_;
    bool checked_ = false;
    bool enabled_ = true;
    bool visible_ = true;
};

class Form : public Container {
public:
    // owner: the form this one belongs to, or nullptr for the application.
    // Hidden until shown; joins app().forms().
    explicit Form(Form* owner = nullptr);
    // Ends its modal loop if one runs, leaves the application; forms it owned lose their owner.
    virtual ~Form();

    Form* owner() const { return owner_; }  // nullptr once the owner is gone

    // The title bar's text.
    const std::string& caption() const { return caption_; }
    void setcaption(const std::string& text);

    // Client area, below the menu bar.
    int clientwidth() const { return clientwidth_; }
    int clientheight() const { return clientheight_; }
    void setclientsize(int width, int height);
    void setclientwidth(int w) { setclientsize(w, clientheight_); }
    void setclientheight(int h) { setclientsize(clientwidth_, h); }

    // Placement: left/top are used with Position::Designed.
    int left() const { return left_; }
    int top() const { return top_; }
    Position position() const { return position_; }
    void setplacement(int left, int top);
    void setposition(Position p);

    BorderStyle borderstyle() const { return borderstyle_; }  // the frame (Single by default)
    void setborderstyle(BorderStyle s);
    BorderIcons bordericons() const { return bordericons_; }  // the title bar's buttons
    void setbordericons(BorderIcons icons);
    bool stayontop() const { return stayontop_; }  // above every window that is not on top
    void setstayontop(bool on);
    // Translucency: when on, the window is drawn with an opacity of alphablendvalue()/255.
    bool alphablend() const { return alphablend_; }
    int alphablendvalue() const { return alphablendvalue_; }
    void setalphablend(bool on, int value = 255);  // value clamped to 0..255

    Color color() const { return color_; }  // the client area's colour (Default: the button face)
    void setcolor(Color c);
    const Font& font() const override { return font_; }  // what controls with parentfont get
    void setfont(const Font& f);  // also reaches every control that inherits it
    Cursor cursor() const { return cursor_; }  // Default: the arrow
    void setcursor(Cursor c);
    bool autosize() const { return autosize_; }  // stored only
    void setautosize(bool on);
    Color transparentcolorvalue() const { return transparentcolorvalue_; }  // stored only
    void settransparentcolorvalue(Color c);

    // A drop target receives files dropped from the shell through ondrop.
    bool droptarget() const { return droptarget_; }
    void setdroptarget(bool on);

    MainMenu* menu() const { return menu_; }  // the menu bar; nullptr without one

    // Showing. show(): runs onshow, then makes the form visible, without a modal loop.
    // showmodal(): the same, then blocks the forms that exist at this moment and runs a modal
    // loop until close() (or setmodalresult with a non-zero value, or terminate()); hides the
    // form and returns its modal result (mrCancel when closed without one).
    // close(): ends the modal loop of a modal form; hides a modeless one.
    // release(): deletes the form (with delete) at the next dispatch of messages.
    void show();
    int showmodal();
    void close();
    void release();

    bool visible() const { return visible_; }      // shown, modal or not
    bool modal() const { return modal_; }          // its modal loop runs
    bool released() const { return released_; }    // release() was called: it goes soon
    int modalresult() const { return modalresult_; }  // mrNone until a result is set
    // Sets the result; a non-zero result also ends the form's modal loop when one runs.
    void setmodalresult(int result);

    // Shown and not blocked by a modal form.
    bool acceptsinput() const override;
    bool showing() const override { return visible_; }  // the same as visible()
    Form& form() override { return *this; }
    const Form& form() const override { return *this; }
    Color effectivecolor() const override;    // color(), Default giving the button face
    Cursor effectivecursor() const override;  // cursor(), Default giving the arrow

    // Runs each time the form is shown, before it becomes visible.
    Handler onshow;
    // Receives the paths dropped on a drop target, full and in the shell's order.
    DropHandler ondrop;
    // Asked when the user closes the window from its frame (close box, system command). Returns
    // whether to close; without a handler the form closes when it has a system menu and
    // refuses otherwise (it offers no way to be closed then).
    std::function<bool()> oncloserequest;

    // Actions of the user, forwarded by a backend or made by a test.
    // A drop: false and nothing delivered unless the form is a drop target, takes input and
    // has an ondrop handler.
    bool userdrop(const std::vector<std::string>& paths);
    // The frame's close command: close() when allowed; returns whether it closed.
    bool userclose();
    // The user dragged a Sizeable frame to a client area of width x height: the client size
    // is set (the controls follow their anchors). Ignored for other borders or sizes below 1.
    void userresize(int width, int height);

private:
    friend class MainMenu;
    friend class Application;
    void notify(Prop p);

    Form* owner_;
    std::string caption_;
    int clientwidth_ = 0, clientheight_ = 0;
    int left_ = 0, top_ = 0;
    Position position_ = Position::Designed;
    BorderStyle borderstyle_ = BorderStyle::Single;
    BorderIcons bordericons_;
    bool stayontop_ = false;
    bool alphablend_ = false;
    int alphablendvalue_ = 255;
    Color color_ = Color::ButtonFace;
    Font font_;
    Cursor cursor_ = Cursor::Default;
    bool autosize_ = false;
    Color transparentcolorvalue_ = Color::Default;
    bool droptarget_ = false;
    MainMenu* menu_ = nullptr;
    bool visible_ = false;
    bool modal_ = false;
    bool released_ = false;
    int modalresult_ = mrNone;
    int blocked_ = 0;  // number of modal loops that block this form
};

// What a backend implements. The model calls it after every change; the backend mirrors the
// model and forwards the user's actions back through Control::userclick, MenuItem::userclick,
// Form::userdrop and Form::userclose. A backend may create its windows lazily (when a form is
// first shown) by reading the whole model then; changes to objects without a window can be
// ignored. added() runs from the base constructors, before the derived object is complete: read
// nothing but the base's state there. removed() runs before the object goes.
class Backend {
public:
    virtual ~Backend() = default;

    // An object joined the model (from its base constructor).
    virtual void added(Form& form) = 0;
    virtual void added(Control& control) = 0;
    virtual void added(MenuItem& item) = 0;
    // An object is about to leave the model; its window, if any, must go.
    virtual void removed(Form& form) = 0;
    virtual void removed(Control& control) = 0;
    virtual void removed(MenuItem& item) = 0;
    // A property of an object changed to the value the model now holds.
    virtual void changed(Form& form, Prop what) = 0;
    virtual void changed(Control& control, Prop what) = 0;
    virtual void changed(MenuItem& item, Prop what) = 0;

    // The form became visible (form.modal() says whether as a modal form) / was hidden.
    virtual void show(Form& form) = 0;
    virtual void hide(Form& form) = 0;
    // The modal loop: dispatch messages until form.modal() is false or the application is
    // terminated. endmodal() is called when the model ends the modal state, to wake the loop.
    virtual void runmodal(Form& form) = 0;
    virtual void endmodal(Form& form) = 0;

    // Dispatch every pending message and return.
    virtual void pump() = 0;
    // The application's event loop: until app().terminated(). terminate() wakes it.
    virtual void run() = 0;
    virtual void terminate() = 0;
    // A form was released: arrange for app().deletereleased() at the next dispatch of messages
    // (in pump(), in a modal loop, in run()).
    virtual void postrelease() = 0;

    // A plain modal message box with an OK button.
    virtual void messagebox(const std::string& text, const std::string& caption) = 0;
    // The application title changed.
    virtual void titlechanged(const std::string& title) = 0;
    // Size of a text drawn in a font, every line included (no extra margins).
    virtual Size measure(const std::string& text, const Font& font) = 0;
    // Puts a UTF-8 text on the system clipboard as plain text, its line breaks as the system
    // writes them.
    virtual void setclipboard(const std::string& text) = 0;
};

class Application {
public:
    Application(const Application&) = delete;             // one application: app()
    Application& operator=(const Application&) = delete;  // one application: app()

    // The program's name: the caption of its message boxes.
    const std::string& title() const { return title_; }
    void settitle(const std::string& title);

    // The backend in use (a built-in headless one until one is set). Set it before creating
    // forms; setting one also clears the termination request, starting a fresh life.
    Backend& backend() const { return *backend_; }
    void setbackend(Backend* backend);  // nullptr: the built-in headless one

    // The message pump: dispatches every pending message (released forms are deleted) and
    // returns.
    void processmessages();
    // A plain message box: the text, an OK button, the title as caption; returns when closed.
    void messagebox(const std::string& text);
    // Puts a text on the clipboard, as the user's copy command would (see Backend::setclipboard).
    void copytoclipboard(const std::string& text);

    // Asks the event loop and every modal loop to end; they return as soon as they see it.
    void terminate();
    bool terminated() const { return terminated_; }  // termination was asked for

    // Shows the main form (which runs its onshow) and then runs the event loop until
    // terminate() was requested; returns at once if it was requested during the showing.
    void run(Form& mainform);
    Form* mainform() const { return mainform_; }  // the form given to run(); nullptr before

    // Forms alive, in order of creation.
    const std::vector<Form*>& forms() const { return forms_; }
    bool alive(const Form* form) const;  // whether form is among forms()
    // The modal forms whose loops run, innermost last.
    const std::vector<Form*>& modalstack() const { return modalstack_; }

    // Deletes the forms released so far; backends call this when they dispatch messages.
    void deletereleased();

private:
    friend Application& app();
    friend class Form;
    Application();
    ~Application();

    std::string title_;
    Backend* backend_;
    bool terminated_ = false;
    Form* mainform_ = nullptr;
    std::vector<Form*> forms_;
    std::vector<Form*> released_;
    std::vector<Form*> modalstack_;
};

// The one application object.
Application& app();

}  // namespace tk
