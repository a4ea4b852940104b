// Dropped file names as the bytes they are. A drop on Linux carries a text/uri-list
// (RFC 2483): one URI a line, CRLF-terminated, lines starting with '#' are comments. A local
// file is a file: URI whose path is percent-encoded bytes, which need not be UTF-8 and so
// must never go through QString (QUrl::toLocalFile turns the byte 0xFF into U+FFFD, and the
// program would then act on a different path). No Qt in here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tk {

// The local paths of a text/uri-list, as bytes, in the list's order (duplicates kept).
// Lines end in CRLF or a lone LF. A line is taken when it is a file: URI (any case of
// "file") with an empty or "localhost" host, or no authority at all ("file:/path"), whose
// path is absolute; every %XX in the path becomes the byte 0xXX (no locale, no UTF-8), and
// other bytes are taken as they stand. Skipped, rather than guessed at: other schemes and
// hosts, a malformed escape ('%' not followed by two hex digits), a path that would hold a
// NUL byte (it would name a shorter path to the system), a query or fragment ('?' or '#':
// an unescaped one in a file name would otherwise cut the name short), and raw control
// characters (not a URI).
std::vector<std::string> urilistpaths(std::string_view urilist);

}  // namespace tk
