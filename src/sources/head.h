// The seam between the run and where bytes come from: an item's head, opened
// where the work on the item runs, its first bytes read (or waited for), then
// walked, reading on from its source only when the walk asks.
#pragma once

#include "analysis/avi_header_walk.h"

namespace vellorin::sources {

class Head {
public:
    virtual ~Head() = default;
    // Whether the first bytes had to be waited for (a device, the network):
    // the pipeline wakes another reading thread for the next item.
    [[nodiscard]] virtual bool Waited() const = 0;
    // The walk over the head; kCantOpenFile, and why, when it could not be
    // opened or read.
    [[nodiscard]] virtual AnalysisResult Analyse(bool describeStreams) = 0;
};

}  // namespace vellorin::sources
