// The system's own words for an error code.
#pragma once

#include <string>

namespace vellorin::platform {

// The text Windows gives for an error code (GetLastError), as UTF-8 without
// its closing period; "error N" when it has none.
[[nodiscard]] std::string SystemMessage(unsigned long code);

}  // namespace vellorin::platform
