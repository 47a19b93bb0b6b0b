// The output seam of vellorin-cli: one object per output format writes a
// file's report, the summary and the installed lists. What is shown is
// decided elsewhere (the scan, the inventory); how it is written is the
// format's alone, with the escapes of escape.h. A new format is one file
// with its Format, and its case in MakeFormat.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/avi_header_walk.h"
#include "cli/codec_check.h"
#include "cli/summary.h"
#include "inventory/inventory.h"

namespace vellorin::cli {

// One file's analysis as the formats write it.
struct FileReport {
    std::string_view path;  // as shown: UTF-8 where the name is, its bytes where not
    const AnalysisResult& result;
    const std::optional<CodecCheck>& check;  // with --check
};

class Format {
public:
    virtual ~Format() = default;
    // What precedes the reports of the files (a header row).
    virtual void Begin(std::string& out) const { (void)out; }
    // Each appends whole lines to out.
    virtual void File(std::string& out, const FileReport& file) const = 0;
    virtual void Summary(std::string& out, const SummaryTable& summary) const = 0;
    virtual void Installed(std::string& out, const inventory::DriverLists& lists) const = 0;
};

enum class FormatKind { text, json, csv };

struct FormatOptions {
    FormatKind kind = FormatKind::text;
    bool streams = false;  // a line (or row) for each stream
    bool check = false;    // whether each codec's decoder is installed
};

[[nodiscard]] std::unique_ptr<Format> MakeFormat(const FormatOptions& options);

// Each format's own, for MakeFormat.
[[nodiscard]] std::unique_ptr<Format> MakeTextFormat(const FormatOptions& options);
[[nodiscard]] std::unique_ptr<Format> MakeJsonFormat(const FormatOptions& options);
[[nodiscard]] std::unique_ptr<Format> MakeCsvFormat(const FormatOptions& options);

}  // namespace vellorin::cli
