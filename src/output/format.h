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
#include <utility>
#include <variant>
#include <vector>

#include "analysis/avi_header_walk.h"
#include "inventory/inventory.h"
#include "output/fields.h"

namespace vellorin::output {

// What a summary has a row for: each code (the seed's names, and the codec
// family beside a code the names do not know), or each codec family.
enum class SummaryBy { code, format };

// A summary's rows, most used first, for the output formats to write.
struct SummaryRow {
    // By code: the seed's name ("" when the head ended before the stream was
    // found) and the code; by format: the name only where there is no code
    // ("<none>", not found), and noKnownFormat for the codes of no family.
    std::string name;
    std::variant<std::monostate, std::uint16_t, std::string> code;
    std::optional<std::string_view> format;
    bool noKnownFormat = false;
    long long files = 0;
    std::optional<bool> installed;
};
struct SummaryTable {
    SummaryBy by = SummaryBy::code;
    long long files = 0;
    std::vector<SummaryRow> audio;
    std::vector<SummaryRow> video;
    std::vector<std::pair<std::string, long long>> notAnalysed;  // message, files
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

}  // namespace vellorin::output
