// The Win32 backend: mirrors the model into native windows and controls (wide-character calls
// only) and forwards the user's clicks, menu choices, drops and close commands back into the
// model. Only the .cpp file includes <windows.h>; handles cross this header as void*.
//
//     tk::Win32Backend win;               // installs itself as the application's backend
//     tk::app().settitle("Quorvane");
//     Launcher launcher;
//     tk::app().run(launcher);
//
// Layout is in pixels at 96 dpi and is never scaled: the program runs DPI-unaware and lets
// the system scale its windows on denser screens.
#pragma once

#include "toolkit/toolkit.h"

#include <memory>
#include <string>

namespace tk {

class Win32Backend : public Backend {
public:
    // Installs itself; the destructor destroys every window it made and puts the built-in
    // backend back if this one is still installed. One at a time.
    Win32Backend();
    ~Win32Backend() override;
    Win32Backend(const Win32Backend&) = delete;
    Win32Backend& operator=(const Win32Backend&) = delete;

    // The native objects behind the model, for tests and screenshots. handle(Form&) makes the
    // form's window on first use (HWND); a control's window (HWND) exists once its form's does
    // (nullptr before). menuid() is the WM_COMMAND id of a menu item without sub-items, once the
    // form's menu bar exists (0 otherwise).
    void* handle(Form& form);
    void* handle(const Control& control) const;
    unsigned menuid(const MenuItem& item) const;

    void added(Form& form) override;
    void added(Control& control) override;
    void added(MenuItem& item) override;
    void removed(Form& form) override;
    void removed(Control& control) override;
    void removed(MenuItem& item) override;
    void changed(Form& form, Prop what) override;
    void changed(Control& control, Prop what) override;
    void changed(MenuItem& item, Prop what) override;
    void show(Form& form) override;
    void hide(Form& form) override;
    void runmodal(Form& form) override;
    void endmodal(Form& form) override;
    void pump() override;
    void run() override;
    void terminate() override;
    void postrelease() override;
    void messagebox(const std::string& text, const std::string& caption) override;
    void titlechanged(const std::string& title) override;
    Size measure(const std::string& text, const Font& font) override;
    void setclipboard(const std::string& text) override;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

}  // namespace tk
