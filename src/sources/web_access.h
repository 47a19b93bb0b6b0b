// How a request to a web address is made beyond the address itself.
#pragma once

#include <string>
#include <vector>

namespace vellorin::sources {

// How a request to a web address is made beyond the address itself: what signs it
// and what it carries. Empty: an anonymous request.
struct WebAccess {
    std::string awsSigV4;      // CURLOPT_AWS_SIGV4, e.g. "aws:amz:us-east-1:s3"; empty: not signed
    std::string userPassword;  // CURLOPT_USERPWD, "KEY:SECRET", with awsSigV4
    std::vector<std::string> headers;  // extra request headers, "x-amz-security-token: ..."
    // The path is sent as it stands ("." and ".." segments kept): an
    // object's key, whose dots lead nowhere else.
    bool pathAsIs = false;
};

}  // namespace vellorin::sources
