// Web addresses among a run's names: which names are, and how they are shown.
#pragma once

#include <string>
#include <string_view>

namespace vellorin::sources {

// Whether a name is a web address the run reads over the network: it begins
// with "http://" or "https://", the scheme in any case. A local file of such
// a name is given as "./http:/...".
[[nodiscard]] bool IsWebAddress(std::string_view name);

// The address as output and messages show it: as given, but without the
// user name and password before the host ("user:secret@"), and with the
// values of the query parameters that carry credentials in presigned
// addresses (X-Amz-Signature, X-Amz-Credential, X-Amz-Security-Token, any
// case) left empty, the names kept.
[[nodiscard]] std::string ShownWebAddress(std::string_view url);

}  // namespace vellorin::sources
