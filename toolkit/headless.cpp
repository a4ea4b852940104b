// The headless backend: no windows; modal forms are answered by the test's scripted answers
// and the message pump runs the test's scheduled actions.
#include "toolkit/headless.h"

#include <algorithm>
#include <utility>

namespace tk {

HeadlessBackend::HeadlessBackend() { app().setbackend(this); }

HeadlessBackend::HeadlessBackend(Builtin) {}

HeadlessBackend::~HeadlessBackend()
{
    if (&app().backend() == this) app().setbackend(nullptr);
}

void HeadlessBackend::answer(Answer fn) { answers_.push_back(std::move(fn)); }

void HeadlessBackend::fail(const std::string& message)
{
    if (onfailure_)
        onfailure_(message);
    else
        throw HeadlessFailure(message);
}

void HeadlessBackend::atpump(int n, std::function<void()> fn) { atpumpactions_.emplace(n, std::move(fn)); }

void HeadlessBackend::everypump(std::function<void()> fn) { everypumpactions_.push_back(std::move(fn)); }

std::vector<std::string> HeadlessBackend::messages() const
{
    std::vector<std::string> texts;
    for (const MessageBox& m : messageboxes_) texts.push_back(m.text);
    return texts;
}

Size HeadlessBackend::measure(const std::string& text, const Font& font)
{
    const int h = font.pixels();
    const int narrow = h / 2 + 1;
    const int wide = h + 1;
    int lines = 1;
    int line = 0;
    int widest = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            ++lines;
            widest = std::max(widest, line);
            line = 0;
        } else if (c < 0x80) {
            line += narrow;
        } else if (c >= 0xC0) {  // the lead byte of a multi-byte character
            line += wide;
        }
    }
    widest = std::max(widest, line);
    return {widest, lines * (h + 2)};
}

void HeadlessBackend::show(Form& form) { showings_.push_back({form.caption(), form.modal()}); }

void HeadlessBackend::runmodal(Form& form)
{
    // Entering a modal loop dispatches messages: released forms go.
    app().deletereleased();
    if (answers_.empty()) {
        form.close();
        fail("a modal form \"" + form.caption() + "\" appeared with no answer queued");
        return;
    }
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    try {
        answer(form);
    } catch (...) {
        if (app().alive(&form) && form.modal()) form.close();
        throw;
    }
    app().deletereleased();
    if (form.modal() && !app().terminated()) {
        form.close();
        fail("the answer left the modal form \"" + form.caption() + "\" open");
    }
}

void HeadlessBackend::pump()
{
    ++pumps_;
    std::vector<std::function<void()>> now;
    auto range = atpumpactions_.equal_range(pumps_);
    for (auto it = range.first; it != range.second; ++it) now.push_back(std::move(it->second));
    atpumpactions_.erase(range.first, range.second);
    for (auto& fn : now) fn();
    const auto every = everypumpactions_;
    for (const auto& fn : every) fn();
}

void HeadlessBackend::run()
{
    // Without a user nothing happens but what the test scheduled; when nothing is left and no
    // termination was requested, a real loop would wait for ever.
    constexpr int limit = 1'000'000;
    for (int n = 0; !app().terminated(); ++n) {
        const bool scheduled = !everypumpactions_.empty() || atpumpactions_.upper_bound(pumps_) != atpumpactions_.end();
        if (!scheduled || n == limit) {
            fail("the event loop would wait for ever: no termination was requested");
            return;
        }
        app().processmessages();
    }
}

void HeadlessBackend::messagebox(const std::string& text, const std::string& caption)
{
    messageboxes_.push_back({text, caption});
    // A message box runs a modal loop, which dispatches messages.
    app().deletereleased();
}

}  // namespace tk
