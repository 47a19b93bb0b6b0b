// What a web server's answer to a range request means for the head: the
// rules it must meet before its bytes are taken.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellorin::sources {

// The answer's status line and the headers that place its bytes.
struct RangeAnswerHeaders {
    long status = 0;
    std::optional<std::string_view> contentRange;
    std::optional<std::uint64_t> contentLength;
    // How the body is encoded ("gzip"), where the answer says.
    std::optional<std::string_view> contentEncoding;
};

// What the answer's body holds, when it may be taken.
struct RangeAnswer {
    // Why its bytes cannot be taken ("HTTP 404", "the server sent other
    // bytes than those asked for ..."); empty when they can.
    std::string failure;
    // The body is the whole file from its first byte (the server ignored
    // Range): the bytes asked for are read out of it.
    bool wholeFile = false;
    // The body holds no bytes: the file ends where the request began.
    bool atEnd = false;
    // How many bytes the body holds for the request (a 206's range; a
    // 200's Content-Length, where it says), and the file's size, where
    // the answer says it.
    std::optional<std::uint64_t> bodyBytes;
    std::optional<std::uint64_t> fileSize;
};

// Checks an answer to "Range: bytes=first-last": a 206 must name bytes from
// `first` to no further than `last` within its total, a 200 is the whole
// file, a 416 is the end of a file that ends at `first` (an empty file, for
// the first request), any other status is the failure "HTTP <status>". A
// body encoded for the transfer (Content-Encoding other than identity) holds
// other bytes than the file's, whatever its status.
[[nodiscard]] RangeAnswer CheckRangeAnswer(const RangeAnswerHeaders& headers, std::uint64_t first, std::uint64_t last);

// A server's words (a header, an error's text) fit for a message line: each
// control character a blank, so that none acts on the terminal.
[[nodiscard]] std::string PrintableWords(std::string_view text);

}  // namespace vellorin::sources
