// The words of the error report: each entry left, the step that refused it and why, and what the
// user can do about it. Written once for both front-ends; the backends only sort their error
// codes into reasons (platform/platform.h).
#pragma once

#include "engine/engine.h"

#include <string>
#include <vector>

namespace qv {

// Why a step failed, in a sentence: our own words for the reasons we know, else the system's
// message with its code, else 「原因は不明です。」.
std::string reasontext(std::int32_t error);
// The report's list: each entry on a line of its own, its current name (when it stands under its
// random name) and its step with the reason on indented lines beneath it. Lines end in "\r\n".
std::string leftoverlist(const std::vector<Leftover>& leftovers);
// The line under the count: what the user can do, one line a reason, when every reason is known;
// else 「原因は不明ですが、もう一度行うと削除できることがあります。」.
std::string advicetext(const std::vector<Leftover>& leftovers);
extern const char* const unknowncause;

}  // namespace qv
