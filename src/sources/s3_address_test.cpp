/*
 * Checks ParseS3Url against a table of names, each either split into bucket and prefix or refused
 * with words that say why, then IsS3Url on names near the scheme. ShownS3Address is checked on
 * names with and without a user and password before the bucket.
 */
#include "sources/s3_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellorin::sources {
namespace {

TEST(S3Url, TakesBucketsAndPrefixesAsS3Names) {
    struct Case {
        std::string url;
        // Empty marks a name that must be refused; problem then need only appear within
        // ParseS3Url's words.
        std::string bucket;  // empty: refused
        std::string prefix;
        std::string problem;  // a part of the words said
    };
    // Prefixes come back byte for byte: "%20", '+' and a doubled '/' stay as written, and an
    // upper-case scheme still parses; a user, password or host:port before the bucket is refused,
    // even with a '/' in the password.
    const std::vector<Case> cases = {
        {"s3://my-bucket", "my-bucket", "", ""},
        {"s3://my-bucket/", "my-bucket", "", ""},
        {"s3://my.bucket.2/films/1999", "my.bucket.2", "films/1999", ""},
        {"s3://abc/films/", "abc", "films/", ""},
        {"s3://abc/a b+c%20&d/d\xC3\xA9j\xC3\xA0", "abc", "a b+c%20&d/d\xC3\xA9j\xC3\xA0", ""},
        {"s3://abc//x", "abc", "/x", ""},
        {"s3://", "", "", "no bucket"},
        {"s3:///films", "", "", "no bucket"},
        {"s3://ab", "", "", "3 to 63"},
        {"s3://" + std::string(64, 'a'), "", "", "3 to 63"},
        {"s3://My-Bucket/x", "", "", "lower-case"},
        {"s3://my_bucket", "", "", "lower-case"},
        {"s3://-bucket", "", "", "begins and ends"},
        {"s3://bucket-", "", "", "begins and ends"},
        {"s3://a..b", "", "", "two dots"},
        {"s3://192.168.5.4/x", "", "", "IP address"},
        {"s3://abc/\xFF.avi", "", "", "not UTF-8"},
        {"s3://abc/\xC0\xAF.avi", "", "", "not UTF-8"},
        {"s3://abc/" + std::string(1025, 'k'), "", "", "longer than any key"},
        {"S3://abc/x", "abc", "x", ""},
        {"http://abc/x", "", "", "not an s3:// address"},
        {"s3://abc/a:b@c.avi", "abc", "a:b@c.avi", ""},
        {"s3://KEY:secret@abc/x", "", "", "no user or password"},
        {"s3://KEY:se/cr/et@abc/x", "", "", "no user or password"},
        {"s3://KEY@abc/x", "", "", "no user or password"},
        {"s3://host:9000/abc", "", "", "lower-case"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string problem;
        const auto location = ParseS3Url(c.url, problem);
        if (c.bucket.empty()) {
            EXPECT_FALSE(location.has_value());
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        } else {
            // ASSERT, not EXPECT: without a location the next lines would read an empty optional.
            ASSERT_TRUE(location.has_value()) << problem;
            EXPECT_EQ(location->bucket, c.bucket);
            EXPECT_EQ(location->prefix, c.prefix);
        }
    }
    EXPECT_TRUE(IsS3Url("s3://"));
    EXPECT_FALSE(IsS3Url("s3:/abc"));
    EXPECT_FALSE(IsS3Url("s3"));
    EXPECT_FALSE(IsS3Url("./s3://abc"));
}

// A user and password written into an address are never shown; a key's '@'
// and ':' are its own.
TEST(S3Url, IsShownWithoutAUserAndPassword) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"s3://KEY:secret@abc/x@y.avi", "s3://abc/x@y.avi"},
        {"S3://KEY:se/cr/et@abc/", "S3://abc/"},
        {"s3://KEY@abc", "s3://abc"},
        {"s3://abc/a:b@c.avi", "s3://abc/a:b@c.avi"},
        {"s3://host:9000/abc", "s3://host:9000/abc"},
        {"./s3://KEY:secret@abc", "./s3://KEY:secret@abc"},
    };
    // A name led by "./" is no S3 name, so it is shown as given, its user and password too.
    for (const auto& [url, shown] : cases) EXPECT_EQ(ShownS3Address(url), shown) << url;
}

}  // namespace
}  // namespace vellorin::sources
