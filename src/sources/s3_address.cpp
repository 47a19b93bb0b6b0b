#include "sources/s3_address.h"

#include <algorithm>

namespace vellorin::sources {
namespace {

constexpr std::string_view kScheme = "s3://";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }

// Bucket names as S3 takes them: they become a host name.
std::string BucketProblem(std::string_view bucket) {
    if (bucket.size() < 3 || bucket.size() > 63) return "a bucket's name is 3 to 63 characters long";
    for (char c : bucket) {
        if (!IsLower(c) && !IsDigit(c) && c != '.' && c != '-') {
            return "a bucket's name has only lower-case letters, digits, '.' and '-'";
        }
    }
    const auto alnum = [](char c) { return IsLower(c) || IsDigit(c); };
    if (!alnum(bucket.front()) || !alnum(bucket.back())) return "a bucket's name begins and ends with a letter or digit";
    if (bucket.find("..") != std::string_view::npos) return "a bucket's name has no two dots in a row";
    // Four numbers with dots between them would be taken for an IP address.
    int numbers = 0;
    bool ipLike = true;
    for (std::size_t start = 0; start <= bucket.size() && ipLike;) {
        const std::size_t end = std::min(bucket.find('.', start), bucket.size());
        const auto part = bucket.substr(start, end - start);
        ipLike = !part.empty() && part.size() <= 3 && std::all_of(part.begin(), part.end(), IsDigit);
        ++numbers;
        start = end + 1;
    }
    if (ipLike && numbers == 4) return "a bucket's name is not an IP address";
    return {};
}

// Whether text is UTF-8 (S3's keys are).
bool IsUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        unsigned min = 0;
        unsigned code = lead;
        // The lead byte sets the length and the least code point that length may carry, so an
        // overlong form fails below: E0 80 80 builds 0, under 0x800.
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, min = 0x10000, code = lead & 0x07u;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, min = 0x800, code = lead & 0x0Fu;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, min = 0x80, code = lead & 0x1Fu;
        } else if (lead >= 0x80) {
            return false;
        }
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Code points past 0x10FFFF and the surrogate range D800 to DFFF are refused.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

// Where the bucket begins after a user and password written before it, as
// "KEY:SECRET@" (the secret may hold a '/'); 0 where there are none. A
// bucket's name holds neither ':' nor '@'.
std::size_t AfterUserInfo(std::string_view rest) {
    const std::string_view first = rest.substr(0, rest.find('/'));
    const std::size_t at = rest.find('@');
    // There is user info only when an '@' exists and a ':' or '@' comes before the first '/'.
    // "K:S/x@bucket/p" gives 6, so the bucket begins at "bucket"; "bucket/a@b" gives 0.
    if (at == std::string_view::npos || first.find_first_of(":@") == std::string_view::npos) return 0;
    return at + 1;
}

}  // namespace

std::string ShownS3Address(std::string_view url) {
    if (!IsS3Url(url)) return std::string(url);
    // The scheme is kept as written, and whatever user info precedes the bucket is dropped.
    return std::string(url.substr(0, kScheme.size())) + std::string(url.substr(kScheme.size() + AfterUserInfo(url.substr(kScheme.size()))));
}

bool IsS3Url(std::string_view name) {
    return name.size() >= kScheme.size() && (name[0] == 's' || name[0] == 'S') && name.substr(1, kScheme.size() - 1) == kScheme.substr(1);
}

std::optional<S3Location> ParseS3Url(std::string_view url, std::string& problem) {
    if (!IsS3Url(url)) {
        problem = "not an s3:// address";
        return std::nullopt;
    }
    const auto rest = url.substr(kScheme.size());
    if (AfterUserInfo(rest) != 0) {
        problem = "an s3:// address names no user or password: the keys come from AWS_ACCESS_KEY_ID and"
                  " AWS_SECRET_ACCESS_KEY";
        return std::nullopt;
    }
    // With no slash, the whole rest is the bucket and the prefix is empty.
    const std::size_t slash = rest.find('/');
    S3Location location{std::string(rest.substr(0, slash)),
                        slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash + 1))};
    if (location.bucket.empty()) {
        problem = "no bucket named (s3://BUCKET/PREFIX)";
        return std::nullopt;
    }
    if (std::string why = BucketProblem(location.bucket); !why.empty()) {
        problem = "not a bucket's name: " + why;
        return std::nullopt;
    }
    if (!IsUtf8(location.prefix)) {
        problem = "the prefix is not UTF-8 text, which every key is";
        return std::nullopt;
    }
    // Checked after the UTF-8 test, so the limit counts bytes, not characters.
    if (location.prefix.size() > 1024) {
        problem = "the prefix is longer than any key (1024 bytes)";
        return std::nullopt;
    }
    return location;
}

}  // namespace vellorin::sources
