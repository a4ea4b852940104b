// The rules the window backends share; see backendhelpers.h.
#include "toolkit/backendhelpers.h"

#include <algorithm>

namespace tk {

// Strict less-than, so two controls with the same tab order compare equal and neither precedes the
// other.
bool precedesintaborder(const Control* a, const Control* b) { return a->taborder() < b->taborder(); }

std::vector<Control*> focusorder(const Container& parent)
{
    std::vector<Control*> order;
    for (Control* c : parent.controls())
        if (c->focusable()) order.push_back(c);
    // The stable sort keeps declaration order among equal tab orders: children A(2), B(1), C(1)
    // come out as B, C, A.
    std::stable_sort(order.begin(), order.end(), precedesintaborder);
    return order;
}

ColorSource colorsource(Color color)
{
    using System = ColorSource::System;
    switch (color) {
    case Color::White: return {System::None, 255, 255, 255};
    case Color::Black: return {System::None, 0, 0, 0};
    case Color::Silver: return {System::None, 192, 192, 192};
    case Color::Window: return {System::Window};
    case Color::WindowText: return {System::WindowText};
    case Color::ButtonFace:
    case Color::Default: break;
    }
    // ButtonFace and Default both leave the switch and end here.
    return {System::ButtonFace};
}

std::string withlinebreaks(const std::string& text, const std::string& linebreak)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // A "\r\n" pair counts as one break, so its '\n' is skipped: "a\r\nb" gives "a"
            // linebreak "b", while "a\n\rb" gives two breaks.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += linebreak;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool forwardclick(Control& control, const std::function<Control*()>& findagain,
                  const std::function<void(const Control&)>& showchecked)
{
    const bool reached = control.userclick();
    // Looked up only after userclick() has returned, because the handler may have freed the
    // control.
    Control* still = findagain();
    if (still && still->kind() == Kind::CheckBox) showchecked(*still);
    return reached;
}

}  // namespace tk
