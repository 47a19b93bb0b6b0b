#include "sources/web_address.h"

#include <algorithm>
#include <array>

namespace vellorin::sources {
namespace {

bool StartsCaseBlind(std::string_view text, std::string_view start) {
    return text.size() >= start.size() &&
           std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(a) == lower(b);
           });
}

bool EqualCaseBlind(std::string_view a, std::string_view b) { return a.size() == b.size() && StartsCaseBlind(a, b); }

// The query parameters whose values are credentials.
constexpr std::array<std::string_view, 3> kSecretParameters = {"X-Amz-Signature", "X-Amz-Credential",
                                                               "X-Amz-Security-Token"};

}  // namespace

bool IsWebAddress(std::string_view name) { return StartsCaseBlind(name, "http://") || StartsCaseBlind(name, "https://"); }

std::string ShownWebAddress(std::string_view url) {
    std::string shown;
    shown.reserve(url.size());
    // The authority runs from after "//" to the first '/', '?' or '#'; its
    // user information ends at its last '@'.
    const std::size_t slashes = url.find("//");
    std::size_t rest = 0;
    if (slashes != std::string_view::npos) {
        const std::size_t start = slashes + 2;
        const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
        const std::size_t at = url.substr(start, end - start).rfind('@');
        shown.append(url.substr(0, start));
        rest = at == std::string_view::npos ? start : start + at + 1;
        // A password with a '/', '?' or '#' of its own, not escaped, ends the
        // authority early, in a port that is no number ("user:pa/ss@host"):
        // no such address can be read, and its user information runs to the
        // '@' that follows.
        if (at == std::string_view::npos) {
            const std::string_view authority = url.substr(start, end - start);
            const bool bracketed = !authority.empty() && authority.front() == '[';
            const std::size_t colon = authority.find(':', bracketed ? authority.find(']') : 0);
            const std::string_view port =
                colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
            const std::size_t later = url.find('@', end);
            if (!port.empty() && !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
                later != std::string_view::npos) {
                rest = later + 1;
            }
        }
    }
    const std::size_t query = url.find('?', rest);
    if (query == std::string_view::npos) {
        shown.append(url.substr(rest));
        return shown;
    }
    shown.append(url.substr(rest, query + 1 - rest));
    const std::size_t fragment = std::min(url.find('#', query), url.size());
    const std::string_view parameters = url.substr(query + 1, fragment - query - 1);
    for (std::size_t from = 0;;) {
        const std::size_t amp = parameters.find('&', from);
        const std::string_view parameter = parameters.substr(from, amp == std::string_view::npos ? amp : amp - from);
        const std::size_t equals = std::min(parameter.find('='), parameter.size());
        const std::string_view name = parameter.substr(0, equals);
        const bool secret = std::any_of(kSecretParameters.begin(), kSecretParameters.end(),
                                        [&](std::string_view wanted) { return EqualCaseBlind(name, wanted); });
        shown.append(secret && equals < parameter.size() ? parameter.substr(0, equals + 1) : parameter);
        if (amp == std::string_view::npos) break;
        shown += '&';
        from = amp + 1;
    }
    shown.append(url.substr(fragment));
    return shown;
}

}  // namespace vellorin::sources
