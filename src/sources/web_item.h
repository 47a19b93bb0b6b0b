// A file on a web server as a run reads it.
#pragma once

#include <string>

#include "sources/web_access.h"

namespace vellorin::sources {

// The address a file's range requests go to, how they are made, and the
// name the output shows for it (never a credential).
struct WebItem {
    std::string url;
    WebAccess access;
    std::string shown;
};

}  // namespace vellorin::sources
