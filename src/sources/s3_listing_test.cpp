/*
 * Tests the S3 listing's pieces with no network: settings read from a map given as the
 * environment, the addresses and signing built from them, S3ListPage fed bodies cut in pieces of
 * several sizes, and ListS3 refusing bad settings or addresses before any request. ReadPage copies
 * every accessor of a fed page into a Read, so one case checks them all.
 */
#include "sources/s3_listing.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vellorin::sources {
namespace {

// A name absent from the map answers nullptr, as an unset variable; one mapped to "" answers an
// empty string, which S3SettingsFromEnvironment also treats as unset. The map outlives the call,
// so each c_str() stays valid.
S3Settings From(const std::map<std::string, std::string>& environment) {
    return S3SettingsFromEnvironment([&](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

TEST(S3Settings, ComeFromTheUsualVariables) {
    const S3Settings none = From({});
    EXPECT_EQ(none.problem, "");
    EXPECT_EQ(none.accessKeyId, "");
    EXPECT_EQ(none.region, "us-east-1");
    EXPECT_EQ(none.endpoint, "");

    // AWS_REGION wins over AWS_DEFAULT_REGION and AWS_ENDPOINT_URL_S3 over AWS_ENDPOINT_URL; the
    // secret and the token keep their ':', '/', '+' and '='.
    const S3Settings all = From({{"AWS_ACCESS_KEY_ID", "AKID"},
                                 {"AWS_SECRET_ACCESS_KEY", "se:cret/+"},
                                 {"AWS_SESSION_TOKEN", "tok+en/=="},
                                 {"AWS_REGION", "eu-west-3"},
                                 {"AWS_DEFAULT_REGION", "ap-south-1"},
                                 {"AWS_ENDPOINT_URL", "http://127.0.0.1:9/"},
                                 {"AWS_ENDPOINT_URL_S3", "https://s3.example.net:8443/base//"}});
    EXPECT_EQ(all.problem, "");
    EXPECT_EQ(all.accessKeyId, "AKID");
    EXPECT_EQ(all.secretAccessKey, "se:cret/+");
    EXPECT_EQ(all.sessionToken, "tok+en/==");
    EXPECT_EQ(all.region, "eu-west-3");
    // Every trailing '/' is dropped, "base//" to "base", so ENDPOINT + "/" + BUCKET has one slash.
    EXPECT_EQ(all.endpoint, "https://s3.example.net:8443/base");

    // Set but empty counts as unset, so each variable falls back to the other of its pair.
    const S3Settings fallbacks = From({{"AWS_DEFAULT_REGION", "ap-south-1"},
                                       {"AWS_REGION", ""},
                                       {"AWS_ENDPOINT_URL", "HTTP://127.0.0.1:9/"},  // a scheme in any case
                                       {"AWS_ENDPOINT_URL_S3", ""}});
    EXPECT_EQ(fallbacks.problem, "");
    EXPECT_EQ(fallbacks.region, "ap-south-1");
    EXPECT_EQ(fallbacks.endpoint, "HTTP://127.0.0.1:9");
}

TEST(S3Settings, RefuseWhatCannotBeUsedWithWordsThatSayWhich) {
    // Each case's words need only appear in the problem. The checks run in a fixed order and the
    // first failing one is said, so each case sets just enough to reach its own; "AK:ID" passes
    // the pair checks and is refused for its ':', since S3Access joins key and secret with ':'.
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
        {{{"AWS_ACCESS_KEY_ID", "AKID"}}, "AWS_SECRET_ACCESS_KEY is not"},
        {{{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", ""}}, "AWS_SECRET_ACCESS_KEY is not"},
        {{{"AWS_SECRET_ACCESS_KEY", "s"}}, "AWS_ACCESS_KEY_ID is not"},
        {{{"AWS_SESSION_TOKEN", "t"}}, "AWS_SESSION_TOKEN is set without"},
        {{{"AWS_ACCESS_KEY_ID", "AK:ID"}, {"AWS_SECRET_ACCESS_KEY", "s"}}, "a character no key has"},
        {{{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s"}, {"AWS_SESSION_TOKEN", "t\r\nHost: x"}},
         "control characters"},
        {{{"AWS_REGION", "us:east"}}, "AWS_REGION is not a region"},
        {{{"AWS_DEFAULT_REGION", "eu west"}}, "AWS_DEFAULT_REGION is not a region"},
        {{{"AWS_ENDPOINT_URL", "ftp://host"}}, "AWS_ENDPOINT_URL is not an http"},
        {{{"AWS_ENDPOINT_URL_S3", "localhost:9000"}}, "AWS_ENDPOINT_URL_S3 is not an http"},
        {{{"AWS_ENDPOINT_URL", "http:///x"}}, "names no host"},
        {{{"AWS_ENDPOINT_URL", "http://host/?a=b"}}, "query"},
        {{{"AWS_ENDPOINT_URL", "http://ho st"}}, "blanks"},
    };
    for (const auto& [environment, words] : cases) {
        const S3Settings settings = From(environment);
        EXPECT_NE(settings.problem.find(words), std::string::npos) << settings.problem << " / " << words;
        // A secret never shows in what is said.
        EXPECT_EQ(settings.problem.find("se:cret"), std::string::npos);
    }
}

// Paths keep '/' and turn every byte but the unreserved ones into %XX in upper-case hex, so '%' is
// "%25" and '+' is "%2B"; in the query '/' is escaped too, "a b/+&" giving "a%20b%2F%2B%26".
TEST(S3Addresses, AreInTheCanonicalFormASignatureCovers) {
    S3Settings endpoint;
    endpoint.endpoint = "http://127.0.0.1:4568";
    EXPECT_EQ(S3ObjectUrl(endpoint, "bkt", "films/a b+c%&=?#~_-.\xC3\xA9/x.avi"),
              "http://127.0.0.1:4568/bkt/films/a%20b%2Bc%25%26%3D%3F%23~_-.%C3%A9/x.avi");
    // With no token the continuation-token parameter is left out, while prefix is sent even when
    // empty.
    EXPECT_EQ(S3ListUrl(endpoint, "bkt", "a b/+&", ""),
              "http://127.0.0.1:4568/bkt?encoding-type=url&list-type=2&prefix=a%20b%2F%2B%26");
    // max-keys goes between list-type and prefix, keeping the parameters sorted by name.
    endpoint.pageSize = 2;
    EXPECT_EQ(S3ListUrl(endpoint, "bkt", "", "1x+W2U/lq=="),
              "http://127.0.0.1:4568/bkt?continuation-token=1x%2BW2U%2Flq%3D%3D&encoding-type=url&list-type=2"
              "&max-keys=2&prefix=");

    // No endpoint: the bucket and region make the host, and the path is the key alone.
    S3Settings aws;
    aws.region = "eu-west-3";
    EXPECT_EQ(S3ObjectUrl(aws, "my.bkt", "a/b c.avi"), "https://my.bkt.s3.eu-west-3.amazonaws.com/a/b%20c.avi");
    EXPECT_EQ(S3ListUrl(aws, "my.bkt", "a/", ""),
              "https://my.bkt.s3.eu-west-3.amazonaws.com/?encoding-type=url&list-type=2&prefix=a%2F");
}

// The user:password is the key, a ':' and the whole secret with its own ':', giving "AKID:s:e";
// the payload-hash header is added only when signing, and a session token's header follows it.
TEST(S3Access, SignsWithTheKeyOnlyWhenThereIsOne) {
    const WebAccess anonymous = S3Access(From({}));
    EXPECT_TRUE(anonymous.awsSigV4.empty());
    EXPECT_TRUE(anonymous.userPassword.empty());
    EXPECT_TRUE(anonymous.headers.empty());

    const WebAccess signedAccess = S3Access(
        From({{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s:e"}, {"AWS_REGION", "eu-west-3"}}));
    EXPECT_EQ(signedAccess.awsSigV4, "aws:amz:eu-west-3:s3");
    EXPECT_EQ(signedAccess.userPassword, "AKID:s:e");
    EXPECT_EQ(signedAccess.headers,
              std::vector<std::string>{
                  "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"});

    const WebAccess temporary = S3Access(
        From({{"AWS_ACCESS_KEY_ID", "AKID"}, {"AWS_SECRET_ACCESS_KEY", "s"}, {"AWS_SESSION_TOKEN", "tok/+="}}));
    ASSERT_EQ(temporary.headers.size(), 2u);
    EXPECT_EQ(temporary.headers[1], "x-amz-security-token: tok/+=");
}

// What a page says, fed in pieces of `piece` bytes.
struct Read {
    bool whole = false;
    std::string problem;
    bool error = false;
    std::string code, message;
    std::vector<std::string> keys;
    bool truncated = false;
    std::string token;
};

// Feeds slices of piece bytes, the last one clipped by substr, and stops at the first refused
// slice; Finish runs only when every slice was taken, so a body refused mid-way is never finished.
Read ReadPage(const std::string& body, std::size_t piece) {
    S3ListPage page;
    bool fed = true;
    for (std::size_t i = 0; i < body.size() && fed; i += piece) fed = page.Feed(std::string_view(body).substr(i, piece));
    Read read;
    read.whole = fed && page.Finish();
    read.problem = page.Problem();
    read.error = page.IsError();
    read.code = page.ErrorCode();
    read.message = page.ErrorMessage();
    read.keys = page.Keys();
    read.truncated = page.IsTruncated();
    read.token = page.NextContinuationToken();
    return read;
}

// The parser is made without namespace processing: xmlns is a plain attribute, ignored, and the
// root is matched by its name as written.
const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                          "\n"
                          R"(<ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">)";

// Pieces of one byte and of seven cut tags, entities and multi-byte characters across Feed calls;
// Text appends each run of text expat hands over. Only a Key directly inside a Contents at depth 3
// is kept: the Owner's Key is deeper and the bare Key shallower. "n/" stays, since ListS3, not the
// page, skips folder markers.
TEST(S3ListPage, GivesKeysWithEntitiesAndAnyUtf8HoweverTheBodyIsCut) {
    const std::string body = kHead +
                             "<Name>bkt</Name><Prefix>a&amp;b</Prefix><KeyCount>4</KeyCount>"
                             "<NextContinuationToken>1x+W2U/l&lt;q==</NextContinuationToken>"
                             "<IsTruncated>true</IsTruncated>"
                             "<Contents><Key>a&amp;b &lt;c&gt; &quot;d&apos; &#x41;&#66;.avi</Key><Size>2</Size></Contents>"
                             "<Contents><Key>d\xC3\xA9j\xC3\xA0/\xF0\x9F\x8E\xAC <![CDATA[<x>]]>.AVI</Key>"
                             "<Owner><Key>not a key</Key></Owner></Contents>"
                             "<Contents><ETag>&quot;x&quot;</ETag><Key>  spaced  </Key></Contents>"
                             "<Contents><Key>n/</Key></Contents>"
                             "<CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes>"
                             "<Key>outside</Key>"
                             "</ListBucketResult>";
    for (std::size_t piece : {body.size(), std::size_t{1}, std::size_t{7}}) {
        SCOPED_TRACE(piece);
        const Read read = ReadPage(body, piece);
        ASSERT_TRUE(read.whole) << read.problem;
        EXPECT_FALSE(read.error);
        EXPECT_EQ(read.keys, (std::vector<std::string>{"a&b <c> \"d' AB.avi",
                                                       "d\xC3\xA9j\xC3\xA0/\xF0\x9F\x8E\xAC <x>.AVI", "  spaced  ", "n/"}));
        EXPECT_TRUE(read.truncated);
        EXPECT_EQ(read.token, "1x+W2U/l<q==");
    }
}

TEST(S3ListPage, DecodesKeysOnlyWhenThePageSaysTheyAreUrlEncoded) {
    // The page's own word on the encoding may come after its keys.
    const Read encoded = ReadPage(kHead +
                                      "<IsTruncated>false</IsTruncated>"
                                      "<Contents><Key>a+b%2Bc%25%E2%82%AC%0A.avi</Key></Contents>"
                                      "<EncodingType>url</EncodingType></ListBucketResult>",
                                  5);
    ASSERT_TRUE(encoded.whole) << encoded.problem;
    // Decoded in Finish, once EncodingType is known: '+' to a blank and %XX to its byte, so "%2B"
    // gives '+' and "%25" gives '%'.
    EXPECT_EQ(encoded.keys, std::vector<std::string>{"a b+c%\xE2\x82\xAC\n.avi"});
    EXPECT_FALSE(encoded.truncated);

    const Read plain = ReadPage(kHead +
                                    "<IsTruncated>false</IsTruncated>"
                                    "<Contents><Key>a+b%2B.avi</Key></Contents></ListBucketResult>",
                                3);
    ASSERT_TRUE(plain.whole) << plain.problem;
    EXPECT_EQ(plain.keys, std::vector<std::string>{"a+b%2B.avi"});
}

TEST(S3ListPage, SaysWhyABodyIsNoPage) {
    // An empty or non-XML body fails in expat; an <html> root stops the parser at its first tag
    // and names it; a body cut short is not well-formed; IsTruncated missing or other than "true"
    // or "false" fails, as do an unknown EncodingType and a '%' without two hex digits; the
    // 70000-byte key passes kMaxText, 65536.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "not well-formed"},
        {"<html><body>Not Found</body></html>", "<html>"},
        {kHead + "<IsTruncated>false</IsTruncated><Contents><Key>a.avi</Key>", "not well-formed"},
        {kHead + "<Contents><Key>a.avi</Key></Contents></ListBucketResult>", "more pages follow"},
        {kHead + "<IsTruncated>maybe</IsTruncated></ListBucketResult>", "more pages follow"},
        {kHead + "<IsTruncated>false</IsTruncated><EncodingType>base64</EncodingType></ListBucketResult>",
         "unknown way"},
        {kHead + "<IsTruncated>false</IsTruncated><EncodingType>url</EncodingType>"
                 "<Contents><Key>a%2.avi</Key></Contents></ListBucketResult>",
         "URL-encoding"},
        {kHead + "<IsTruncated>false</IsTruncated><Contents><Key>" + std::string(70000, 'k') + "</Key></Contents>",
         "longer than any key"},
        {"not xml at all", "not well-formed"},
    };
    // 4096-byte slices: the long key is stopped inside Feed, before Finish.
    for (const auto& [body, words] : cases) {
        SCOPED_TRACE(body.substr(0, 120));
        const Read read = ReadPage(body, 4096);
        EXPECT_FALSE(read.whole);
        EXPECT_NE(read.problem.find(words), std::string::npos) << read.problem;
    }
}

// Each key adds its 1000 bytes and sizeof(std::string) to the page's count, which stops past 16
// MiB, so at most 16777 keys are taken, under the 20000 allowed; the 100000 cap ends the loop even
// if the parser never stopped.
TEST(S3ListPage, KeepsNoMoreOfAHugePageThanAnyRealPageHolds) {
    // A server that sends keys without end is stopped, not followed.
    S3ListPage page;
    const std::string key = "<Contents><Key>" + std::string(1000, 'k') + "</Key></Contents>";
    bool fed = page.Feed(kHead + "<IsTruncated>false</IsTruncated>");
    std::size_t sent = 0;
    for (; fed && sent < 100000; ++sent) fed = page.Feed(key);
    EXPECT_FALSE(fed);
    EXPECT_LT(sent, 20000u);
    EXPECT_NE(page.Problem().find("more than any listing's page"), std::string::npos) << page.Problem();
}

// An <Error> root keeps Code and Message with entities resolved and ignores the rest; Finish
// accepts it with no IsTruncated.
TEST(S3ListPage, ReadsAnErrorsCodeAndMessage) {
    const Read read = ReadPage(R"(<?xml version="1.0" encoding="UTF-8"?>)"
                               "<Error><Code>NoSuchBucket</Code><Message>The specified bucket &amp; all "
                               "that</Message><BucketName>x</BucketName><Resource>/x</Resource></Error>",
                               2);
    ASSERT_TRUE(read.whole) << read.problem;
    EXPECT_TRUE(read.error);
    EXPECT_EQ(read.code, "NoSuchBucket");
    EXPECT_EQ(read.message, "The specified bucket & all that");
    EXPECT_TRUE(read.keys.empty());
}

// ListS3 checks the settings' problem, then the address, before loading curl, so neither case
// makes a request and found is never called.
TEST(S3Listing, RefusesBadSettingsAndAddressesBeforeAnyRequest) {
    std::size_t found = 0;
    const auto count = [&](WebItem&&) { return ++found, true; };
    S3Settings settings = From({{"AWS_ACCESS_KEY_ID", "AKID"}});
    EXPECT_NE(ListS3("s3://bucket/x", settings, {}, count).value_or("").find("AWS_SECRET_ACCESS_KEY"),
              std::string::npos);
    settings = From({{"AWS_ENDPOINT_URL", "http://127.0.0.1:1"}});
    EXPECT_NE(ListS3("s3://BUCKET", settings, {}, count).value_or("").find("lower-case"), std::string::npos);
    EXPECT_EQ(found, 0u);
}

}  // namespace
}  // namespace vellorin::sources
