// A backend without windows, for tests. It keeps no state of its own beyond what a test needs:
// the model holds every property, so a test reads a control's state from the control itself.
//
// Typical use:
//     tk::HeadlessBackend ui;                       // installs itself as the backend
//     ui.onfailure([](const std::string& m) { ADD_FAILURE() << m; });
//     ui.answer<WarningDialog>([](WarningDialog& f) { EXPECT_TRUE(ui.click(f.cancelButton)); });
//     ui.atpump(3, [&] { ui.click(form.stopButton); });
//     ui.drop(form, {"/tmp/x/a.txt"});
//     EXPECT_EQ(ui.messages(), std::vector<std::string>{"..."});
#pragma once

#include "toolkit/toolkit.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tk {

// Thrown for a headless failure when no failure handler is installed.
class HeadlessFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HeadlessBackend : public Backend {
public:
    // Installs itself as the application's backend (starting a fresh life: no termination
    // request); the destructor puts the built-in one back if this one is still installed.
    HeadlessBackend();
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // ---- The user's actions. Each returns whether it reached the model's handler: a click on
    // a disabled, hidden or blocked control, or on a form that is not shown, does nothing.
    bool click(Control& control) { return control.userclick(); }
    bool click(MenuItem& item) { return item.userclick(); }
    bool drop(Form& form, const std::vector<std::string>& paths) { return form.userdrop(paths); }
    bool closebutton(Form& form) { return form.userclose(); }

    // ---- Modal forms. Each modal form that appears takes the oldest queued answer, which runs
    // inside the modal loop and is expected to close the form (usually by clicking one of its
    // buttons). A modal form with no answer queued, an answer that leaves the form open, or a
    // typed answer that meets another class of form is reported through the failure handler
    // and the form is closed (mrCancel): never a hang.
    using Answer = std::function<void(Form&)>;
    void answer(Answer fn);
    // An answer for a form of class F: hb.answer<WarningDialog>([&](WarningDialog& f) { ... });
    template <class F, class Fn>
    void answer(Fn fn)
    {
        answer(Answer([this, fn](Form& form) mutable {
            if (auto* typed = dynamic_cast<F*>(&form))
                fn(*typed);
            else {
                form.close();
                fail("a modal form \"" + form.caption() + "\" appeared where another class was expected");
            }
        }));
    }
    std::size_t pendinganswers() const { return answers_.size(); }

    // Where failures go (a test installs ADD_FAILURE here). Without a handler a failure throws
    // HeadlessFailure after the form has been closed.
    void onfailure(std::function<void(const std::string&)> handler) { onfailure_ = std::move(handler); }

    // ---- The message pump. pumps() counts processmessages() calls since this backend was
    // made; atpump(n, fn) runs fn inside the n-th of them (n counted the same way, from 1), and
    // everypump(fn) runs fn in each. Modal loops dispatch (released forms go) without counting.
    int pumps() const { return pumps_; }
    void atpump(int n, std::function<void()> fn);
    void everypump(std::function<void()> fn);

    // ---- What was shown.
    struct MessageBox {
        std::string text;
        std::string caption;
    };
    const std::vector<MessageBox>& messageboxes() const { return messageboxes_; }
    std::vector<std::string> messages() const;  // the texts alone
    struct Showing {
        std::string caption;
        bool modal = false;
    };
    // Every show of a form, in order (caption at the time it was shown).
    const std::vector<Showing>& showings() const { return showings_; }
    // The text last put on the clipboard, as given ("" before any).
    const std::string& clipboard() const { return clipboard_; }
    // The user drags a form's frame to a new client size.
    void resize(Form& form, int width, int height) { form.userresize(width, height); }

    // The text metrics used here: a character of the font's pixel height h is h/2 + 1 pixels
    // wide when it is ASCII and h + 1 otherwise; a line is h + 2 pixels high.
    Size measure(const std::string& text, const Font& font) override;

    // Backend.
    void added(Form&) override {}
    void added(Control&) override {}
    void added(MenuItem&) override {}
    void removed(Form&) override {}
    void removed(Control&) override {}
    void removed(MenuItem&) override {}
    void changed(Form&, Prop) override {}
    void changed(Control&, Prop) override {}
    void changed(MenuItem&, Prop) override {}
    void show(Form& form) override;
    void hide(Form&) override {}
    void runmodal(Form& form) override;
    void endmodal(Form&) override {}
    void pump() override;
    void run() override;
    void terminate() override {}
    void postrelease() override {}
    void messagebox(const std::string& text, const std::string& caption) override;
    void titlechanged(const std::string&) override {}
    void setclipboard(const std::string& text) override { clipboard_ = text; }

private:
    friend class Application;
    struct Builtin {};
    explicit HeadlessBackend(Builtin);  // the application's fallback; installs nothing
    void fail(const std::string& message);

    std::deque<Answer> answers_;
    std::function<void(const std::string&)> onfailure_;
    int pumps_ = 0;
    std::multimap<int, std::function<void()>> atpumpactions_;
    std::vector<std::function<void()>> everypumpactions_;
    std::vector<MessageBox> messageboxes_;
    std::vector<Showing> showings_;
    std::string clipboard_;
};

}  // namespace tk
