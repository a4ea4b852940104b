// The Qt 6 Widgets backend: mirrors the model into real windows and forwards the user's clicks,
// menu choices, drops and close commands back into the model. Only this backend and the
// program's main() include Qt.
//
//     QApplication qapp(argc, argv);
//     tk::QtBackend qt;                    // installs itself as the application's backend
//     tk::app().settitle("Quorvane");
//     Launcher launcher;
//     tk::app().run(launcher);
#pragma once

#include "toolkit/toolkit.h"

#include <memory>

class QAction;
class QFont;
class QMenuBar;
class QWidget;

namespace tk {

class QtBackend : public Backend {
public:
    // A QApplication must exist. Installs itself; the destructor puts the built-in backend back.
    QtBackend();
    ~QtBackend() override;
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    // The real widgets behind the model, for tests and screenshots. A form's window is made on
    // first use; a control's widget, a menu item's action and the menu bar exist once the
    // form's window does (nullptr before).
    QWidget* window(Form& form);
    QWidget* client(Form& form);  // the client area below the menu bar
    QMenuBar* menubar(Form& form);
    QWidget* widget(const Control& control) const;
    QAction* action(const MenuItem& item) const;

    // The Qt font used for a model font: the family with a CJK fallback, the pixel size.
    static QFont qfont(const Font& font);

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

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace tk
