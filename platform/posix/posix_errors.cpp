// errno values sorted into the reasons the report words, and their system messages.
#include "platform/platform.h"

#include <cerrno>
#include <cstring>

namespace qv {

Reason systemreason(std::int32_t error) {
    switch (error) {
        case EACCES:
        case EPERM: return Reason::denied;
        case EBUSY:
        case ETXTBSY: return Reason::inuse;
        case EROFS: return Reason::readonly;
        case ENOENT:
        case ENOTDIR: return Reason::notfound;
        case ENOSPC:
        case EDQUOT: return Reason::nospace;
        case ENAMETOOLONG: return Reason::toolong;
        case EXDEV: return Reason::otherfs;
        // Beneath a selection nothing follows a link: one met on the way was put there meanwhile.
        case ELOOP: return Reason::changed;
        case ENOTEMPTY: return Reason::notempty;
        default: return Reason::other;
    }
}

std::string systemmessage(std::int32_t error) {
    if (error <= 0) return {};
    char buffer[256] = {};
    // The GNU strerror_r, which may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace qv
