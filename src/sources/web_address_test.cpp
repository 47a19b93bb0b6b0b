#include "sources/web_address.h"
#include "sources/web_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vellorin::sources {
namespace {

TEST(WebAddress, OnlyHttpAndHttpsInAnyCaseAreWebAddresses) {
    EXPECT_TRUE(IsWebAddress("http://host/a.avi"));
    EXPECT_TRUE(IsWebAddress("HTTPS://host/a.avi"));
    EXPECT_FALSE(IsWebAddress("http:/host/a.avi")) << "one slash: a local path";
    EXPECT_FALSE(IsWebAddress("./http://host/a.avi"));
    EXPECT_FALSE(IsWebAddress("ftp://host/a.avi"));
    EXPECT_FALSE(IsWebAddress("s3://bucket/a.avi"));
    EXPECT_FALSE(IsWebAddress("https:"));
}

TEST(WebAddress, ShownWithoutItsCredentials) {
    const struct {
        const char* given;
        const char* shown;
    } cases[] = {
        {"https://host/a.avi", "https://host/a.avi"},
        {"https://user:secret@host:8443/a.avi", "https://host:8443/a.avi"},
        {"http://user@host/a.avi", "http://host/a.avi"},
        // The last '@' before the path ends the user information; one after it is the path's.
        {"http://u:p@ss@host/x@y.avi?q=a@b", "http://host/x@y.avi?q=a@b"},
        {"http://host/a.avi?X-Amz-Signature=abc&x=1", "http://host/a.avi?X-Amz-Signature=&x=1"},
        {"http://host/a.avi?x-amz-credential=K%2F1&X-AMZ-SECURITY-TOKEN=t&X-Amz-Date=2024",
         "http://host/a.avi?x-amz-credential=&X-AMZ-SECURITY-TOKEN=&X-Amz-Date=2024"},
        {"http://host/a.avi?X-Amz-Signature", "http://host/a.avi?X-Amz-Signature"},
        {"http://host/a.avi?a=1&&X-Amz-Signature=s#X-Amz-Signature=f", "http://host/a.avi?a=1&&X-Amz-Signature=#X-Amz-Signature=f"},
        {"http://k:s@host?X-Amz-Signature=s", "http://host?X-Amz-Signature="},
        // A password's own '/', '?' or '#', not escaped, ends the authority
        // in a port that is no number: the user information is still hidden.
        {"http://alice:se/cr3t@host/a.avi", "http://host/a.avi"},
        {"http://alice:p?ss@host:81/a.avi", "http://host:81/a.avi"},
        {"http://alice:p#ss@host/a.avi", "http://host/a.avi"},
        {"http://host:8080/@team/a.avi", "http://host:8080/@team/a.avi"},
        {"http://[::1]/@team/a.avi", "http://[::1]/@team/a.avi"},
        {"http://[::1]:x/@team/a.avi", "http://team/a.avi"},
        {"http://host:/@team/a.avi", "http://host:/@team/a.avi"},
        {"http:///@a.avi", "http:///@a.avi"},
    };
    for (const auto& each : cases) EXPECT_EQ(ShownWebAddress(each.given), each.shown) << each.given;
}

TEST(RangeAnswer, TakesOnlyTheBytesAskedFor) {
    const struct {
        long status;
        std::optional<std::string_view> contentRange;
        std::optional<std::uint64_t> contentLength;
        std::uint64_t first, last;
        std::string failure;
        std::optional<std::uint64_t> body, size;
        bool whole, atEnd;
    } cases[] = {
        {206, "bytes 0-16383/1000000", 16384, 0, 16383, "", 16384, 1000000, false, false},
        {206, "bytes 0-99/100", 100, 0, 16383, "", 100, 100, false, false},
        {206, "bytes 16384-32767/*", {}, 16384, 32767, "", 16384, {}, false, false},
        {206, "bytes 1-16384/1000000", {}, 0, 16383, "the server sent other bytes than those asked for (Content-Range: bytes 1-16384/1000000)", {}, {}, false, false},
        {206, "bytes 100-16383/1000000", {}, 0, 16383, "the server sent other bytes than those asked for (Content-Range: bytes 100-16383/1000000)", {}, {}, false, false},
        {206, "bytes 0-16384/1000000", {}, 0, 16383, "the server sent other bytes than those asked for (Content-Range: bytes 0-16384/1000000)", {}, {}, false, false},
        {206, "bytes 0-99/50", {}, 0, 16383, "the server sent other bytes than those asked for (Content-Range: bytes 0-99/50)", {}, {}, false, false},
        {206, {}, 16384, 0, 16383, "the server sent other bytes than those asked for (Content-Range: none)", {}, {}, false, false},
        {206, "items 0-1/2", {}, 0, 16383, "the server sent other bytes than those asked for (Content-Range: items 0-1/2)", {}, {}, false, false},
        {200, {}, 5000000, 0, 16383, "", 5000000, 5000000, true, false},
        {200, {}, {}, 0, 16383, "", {}, {}, true, false},
        {416, "bytes */0", {}, 0, 16383, "", 0, 0, false, true},
        // An object store's answer for an empty object names no total.
        {416, {}, {}, 0, 16383, "", 0, 0, false, true},
        {416, {}, {}, 16384, 32767, "HTTP 416", {}, {}, false, false},
        {416, "bytes */16384", {}, 16384, 32767, "", 0, 16384, false, true},
        {416, "bytes */20000", {}, 16384, 32767, "HTTP 416", {}, {}, false, false},
        {404, {}, 10, 0, 16383, "HTTP 404", {}, {}, false, false},
        {403, {}, {}, 0, 16383, "HTTP 403", {}, {}, false, false},
    };
    for (const auto& each : cases) {
        const RangeAnswer answer = CheckRangeAnswer({each.status, each.contentRange, each.contentLength, {}}, each.first, each.last);
        const std::string label = std::to_string(each.status) + " " + std::string(each.contentRange.value_or("-"));
        EXPECT_EQ(answer.failure, each.failure) << label;
        if (!each.failure.empty()) continue;
        EXPECT_EQ(answer.bodyBytes, each.body) << label;
        EXPECT_EQ(answer.fileSize, each.size) << label;
        EXPECT_EQ(answer.wholeFile, each.whole) << label;
        EXPECT_EQ(answer.atEnd, each.atEnd) << label;
    }
}

// A body encoded for the transfer is not the file's bytes, whatever its
// status; the server's words are shown without their control characters.
TEST(RangeAnswer, RefusesEncodedBodiesAndBlanksControls) {
    const auto check = [](long status, std::optional<std::string_view> range, std::optional<std::string_view> encoding) {
        return CheckRangeAnswer({status, range, {}, encoding}, 0, 16383).failure;
    };
    EXPECT_EQ(check(206, "bytes 0-99/100", "identity"), "");
    EXPECT_EQ(check(206, "bytes 0-99/100", "gzip"),
              "the server sent the file encoded (Content-Encoding: gzip), not its own bytes");
    EXPECT_EQ(check(200, {}, "br"), "the server sent the file encoded (Content-Encoding: br), not its own bytes");
    EXPECT_EQ(check(404, {}, "gzip"), "HTTP 404");
    EXPECT_EQ(check(206, "bytes 5-9/100\x1b]0;x\x07", {}),
              "the server sent other bytes than those asked for (Content-Range: bytes 5-9/100 ]0;x )");
}

}  // namespace
}  // namespace vellorin::sources
