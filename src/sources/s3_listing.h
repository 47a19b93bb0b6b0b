// The objects of an S3-compatible bucket under a prefix, listed page by page
// (ListObjectsV2) and handed on as web items, each read by range requests.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/s3_address.h"
#include "sources/wanted_names.h"
#include "sources/web_access.h"
#include "sources/web_item.h"

namespace vellorin::sources {

// Who asks, and where: from the environment the usual S3 tools read.
struct S3Settings {
    std::string accessKeyId;      // empty: anonymous requests
    std::string secretAccessKey;
    std::string sessionToken;     // temporary credentials' token; may be empty
    std::string region = "us-east-1";
    // Requests go to ENDPOINT/BUCKET/KEY when set; else to the bucket's own
    // host at AWS, https://BUCKET.s3.REGION.amazonaws.com/KEY.
    std::string endpoint;
    // Why the settings cannot be used (a key without its secret): said
    // when an S3 address is listed, not before.
    std::string problem;

    // Each request's limits, as every web request of the run has them.
    long connectTimeoutSeconds = 10;
    long maxTimeSeconds = 30;  // each page's whole transfer
    std::string caFile;        // empty: the system's certificates
    // Keys a page asks for (max-keys); 0 leaves it to the server (1000 at most).
    std::size_t pageSize = 0;
};

// The settings from AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,
// AWS_SESSION_TOKEN, AWS_REGION (else AWS_DEFAULT_REGION, else us-east-1)
// and AWS_ENDPOINT_URL_S3 (else AWS_ENDPOINT_URL); getenv answers nullptr
// for a variable not set. An empty variable counts as not set.
[[nodiscard]] S3Settings S3SettingsFromEnvironment(const std::function<const char*(const char*)>& getenv);

// The address a key is read from, its path in the canonical form a signature
// covers (RFC 3986: every byte but the unreserved ones and "/" escaped).
[[nodiscard]] std::string S3ObjectUrl(const S3Settings& settings, std::string_view bucket, std::string_view key);
// The address of one page of a listing; its query in canonical form
// (parameters sorted, RFC 3986 escapes), which is what gets signed.
[[nodiscard]] std::string S3ListUrl(const S3Settings& settings, std::string_view bucket, std::string_view prefix,
                                    std::string_view continuationToken);
// How the requests are made: signed by SigV4 with the settings' key, or not;
// each object's path sent as it stands, its key's dot segments kept.
[[nodiscard]] WebAccess S3Access(const S3Settings& settings);

// One page of a listing, parsed as its body's bytes come: the keys of a
// ListBucketResult, whether more pages follow, or an S3 error's code and
// message. Its memory is bounded whatever the body holds.
class S3ListPage {
public:
    S3ListPage();
    ~S3ListPage();
    S3ListPage(const S3ListPage&) = delete;
    S3ListPage& operator=(const S3ListPage&) = delete;

    // False once the body cannot be a page (why in Problem()).
    bool Feed(std::string_view bytes);
    // The body ended: false when it is not a whole page.
    bool Finish();

    [[nodiscard]] const std::string& Problem() const;
    [[nodiscard]] bool IsError() const;  // an <Error> body
    [[nodiscard]] const std::string& ErrorCode() const;
    [[nodiscard]] const std::string& ErrorMessage() const;
    // The keys in the order the page gives them, decoded when the page says
    // they were URL-encoded.
    [[nodiscard]] const std::vector<std::string>& Keys() const;
    [[nodiscard]] bool IsTruncated() const;
    [[nodiscard]] const std::string& NextContinuationToken() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Lists s3Url ("s3://BUCKET/PREFIX") page by page and calls found for each
// key the rules take, in the order S3 lists them (the keys' UTF-8 bytes),
// as each page is read; keys that end in "/" are folder markers and never
// taken. Stops early when found returns false. Returns why the listing
// failed (the items found before stay found), or nothing when it listed all.
[[nodiscard]] std::optional<std::string> ListS3(std::string_view s3Url, const S3Settings& settings,
                                                const ListRules& rules,
                                                const std::function<bool(WebItem&&)>& found);

}  // namespace vellorin::sources
