// s3:// addresses among a run's names: which names are, and what they name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellorin::sources {

// Where "s3://BUCKET/PREFIX" points: every key that begins with the prefix.
struct S3Location {
    std::string bucket;
    std::string prefix;  // the key's first bytes, as written; may be empty
};

// Whether a name is an S3 address at all, good or bad: it begins with
// "s3://", the scheme in any case. A local file of such a name is given as
// "./s3:/...".
[[nodiscard]] bool IsS3Url(std::string_view name);

// The bucket and prefix of "s3://BUCKET/PREFIX"; nothing, and why in problem,
// for an address that cannot name them.
[[nodiscard]] std::optional<S3Location> ParseS3Url(std::string_view url, std::string& problem);

// The address as it may be shown: without a user and password written
// before the bucket as a web address takes them (never a bucket's name, a
// key's secret often holds a '/'), "s3://KEY:SECRET@BUCKET/" shown as
// "s3://BUCKET/".
[[nodiscard]] std::string ShownS3Address(std::string_view url);

}  // namespace vellorin::sources
