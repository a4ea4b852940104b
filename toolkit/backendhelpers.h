// What the backends that mirror the model into real windows (Qt, Win32) decide alike: the
// focus order, the colours, the line breaks of a text and the check mark after a click. Kept
// here, free of platform types, so that the backends cannot drift apart and the headless suite
// can test the rules once.
#pragma once

#include "toolkit/toolkit.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tk {

// Whether a comes before b when the keyboard focus moves: the lower tab order first.
bool precedesintaborder(const Control* a, const Control* b);

// The focusable children of a container in the order the focus moves through them: by tab
// order, children with equal tab orders in declaration order.
std::vector<Control*> focusorder(const Container& parent);

// Where a model colour comes from: a fixed red-green-blue value, or a colour of the system,
// which each backend reads from its platform. Default gives the button face, as on a form.
struct ColorSource {
    enum class System { None, Window, WindowText, ButtonFace };
    System system = System::None;  // None: the fixed value below
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};
ColorSource colorsource(Color color);

// The text with every line break the model knows ("\r\n", a lone "\r", a lone "\n") replaced
// by linebreak; nothing else changes.
std::string withlinebreaks(const std::string& text, const std::string& linebreak);

// A user's click on a control's native window, forwarded to the model: userclick(), and then,
// since only the model flips a check box and it may refuse the click, the native check mark is
// put back to the model's state. The handler may free the control, so findagain() looks it up
// again (nullptr when it is gone) before showchecked() gets the control that is still there.
// Returns userclick()'s result.
bool forwardclick(Control& control, const std::function<Control*()>& findagain,
                  const std::function<void(const Control&)>& showchecked);

}  // namespace tk
