/*
 * Turns a text/uri-list into local file paths kept as raw bytes. urilistpaths splits the text into
 * lines, drops blank and '#' lines, and hands each remaining line to localpath. localpath checks
 * the scheme and host with sameascii and decodes %XX escapes with hexdigit. No state is kept
 * between calls, and a rejected line is simply left out of the result.
 */
#include "toolkit/qt/urilist.h"

#include <optional>

namespace tk {

namespace {

// Gives the value 0–15 of one hex digit in either case, or -1, which the decoder treats as a
// malformed escape.
int hexdigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII only: a scheme and a host name compare without regard to case.
bool sameascii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The local path of one URI, or nothing where it names no local file or is malformed.
std::optional<std::string> localpath(std::string_view uri)
{
    constexpr std::string_view scheme = "file:";
    // A URI shorter than "file:" is rejected before substr; "FILE:/x" passes because the
    // comparison folds case.
    if (uri.size() < scheme.size() || !sameascii(uri.substr(0, scheme.size()), scheme)) return std::nullopt;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;  // a host and no path
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !sameascii(host, "localhost")) return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;  // "file:name" is no absolute path
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f || c == '?' || c == '#') return std::nullopt;
        if (c == '%') {
            // Two hex digits must follow the '%'. For "/a%4", i is 2 and the size is 4, so only 2
            // bytes remain and the line is rejected.
            if (rest.size() - i < 3) return std::nullopt;
            const int high = hexdigit(rest[i + 1]);
            const int low = hexdigit(rest[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%41" gives 4*16+1 = 65, and "%ff" gives the byte 0xff unchanged.
            c = static_cast<char>(high * 16 + low);
            if (c == '\0') return std::nullopt;
            i += 2;
        }
        path += c;
    }
    return path;
}

}  // namespace

std::vector<std::string> urilistpaths(std::string_view urilist)
{
    std::vector<std::string> paths;
    while (!urilist.empty()) {
        const std::size_t end = urilist.find('\n');
        std::string_view line = urilist.substr(0, end);
        // With no newline left, the whole remainder is consumed, so a last line without a
        // terminator is still parsed.
        urilist.remove_prefix(end == std::string_view::npos ? urilist.size() : end + 1);
        // Strips the CR of a CRLF ending so it never reaches localpath as a control byte.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty() || line.starts_with('#')) continue;
        if (auto path = localpath(line)) paths.push_back(std::move(*path));
    }
    return paths;
}

}  // namespace tk
