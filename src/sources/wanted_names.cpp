#include "sources/wanted_names.h"

namespace vellorin::sources {

std::string WantedNames(const ListRules& rules) {
    if (rules.extensions.empty()) return "*.avi";
    std::string names;
    for (const std::string& extension : rules.extensions) names += (names.empty() ? "*." : ", *.") + extension;
    return names;
}

}  // namespace vellorin::sources
