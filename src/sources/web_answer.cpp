#include "sources/web_answer.h"

#include <charconv>

namespace vellorin::sources {
namespace {

// A number of digits only, the whole of `text`.
std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "bytes FIRST-LAST/TOTAL", "bytes FIRST-LAST/*" or "bytes */TOTAL".
struct ContentRange {
    std::optional<std::uint64_t> first, last, total;
};
std::optional<ContentRange> ParseContentRange(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    constexpr std::string_view kUnit = "bytes ";
    if (text.substr(0, kUnit.size()) != kUnit) return std::nullopt;
    text.remove_prefix(kUnit.size());
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    ContentRange range;
    const std::string_view bytes = text.substr(0, slash);
    const std::string_view total = text.substr(slash + 1);
    if (total != "*" && !(range.total = Number(total))) return std::nullopt;
    if (bytes == "*") return range.total ? std::optional(range) : std::nullopt;
    const std::size_t dash = bytes.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    range.first = Number(bytes.substr(0, dash));
    range.last = Number(bytes.substr(dash + 1));
    if (!range.first || !range.last || *range.last < *range.first) return std::nullopt;
    if (range.total && *range.last >= *range.total) return std::nullopt;
    return range;
}

}  // namespace

std::string PrintableWords(std::string_view text) {
    std::string printable(text);
    for (char& c : printable) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return printable;
}

RangeAnswer CheckRangeAnswer(const RangeAnswerHeaders& headers, std::uint64_t first, std::uint64_t last) {
    RangeAnswer answer;
    const auto otherBytes = [&] {
        answer.failure = "the server sent other bytes than those asked for (Content-Range: " +
                         PrintableWords(headers.contentRange.value_or("none")) + ")";
        return answer;
    };
    const bool success = headers.status == 200 || headers.status == 206;
    if (success && headers.contentEncoding && !headers.contentEncoding->empty() &&
        *headers.contentEncoding != "identity") {
        answer.failure = "the server sent the file encoded (Content-Encoding: " +
                         PrintableWords(*headers.contentEncoding) + "), not its own bytes";
        return answer;
    }
    switch (headers.status) {
    case 200:
        answer.wholeFile = true;
        answer.fileSize = headers.contentLength;
        answer.bodyBytes = headers.contentLength;
        return answer;
    case 206: {
        const auto range = headers.contentRange ? ParseContentRange(*headers.contentRange) : std::nullopt;
        if (!range || !range->first || *range->first != first || *range->last > last) return otherBytes();
        answer.bodyBytes = *range->last - *range->first + 1;
        answer.fileSize = range->total;
        return answer;
    }
    case 416: {
        // Nothing from `first` on: the file ends there, as its total says;
        // nothing from the first byte on is an empty file, which an object
        // store says without a total.
        const auto range = headers.contentRange ? ParseContentRange(*headers.contentRange) : std::nullopt;
        if ((range && !range->first && range->total == first) || (!headers.contentRange && first == 0)) {
            answer.atEnd = true;
            answer.bodyBytes = 0;
            answer.fileSize = first;
            return answer;
        }
        break;
    }
    default: break;
    }
    answer.failure = "HTTP " + std::to_string(headers.status);
    return answer;
}

}  // namespace vellorin::sources
