/*
 * Maps a --format name to the function that makes its writer, and wraps that writer in a Format
 * with the same options. kFormats is the one ordered table: Formats lists it, FindFormat matches a
 * name exactly, and MakeFormat falls back to the first entry when the name matches none.
 */
#include "output/formats.h"

namespace vellorin::output {

// Each format's writer, made in its own file.
std::unique_ptr<Writer> MakeTextWriter(const FormatOptions& options);
std::unique_ptr<Writer> MakeJsonWriter(const FormatOptions& options);
std::unique_ptr<Writer> MakeCsvWriter(const FormatOptions& options);
std::unique_ptr<Writer> MakeCompactWriter(const FormatOptions& options);
std::unique_ptr<Writer> MakeFlatWriter(const FormatOptions& options);

namespace {

constexpr FormatEntry kFormats[] = {
    {"text", MakeTextWriter, "for people: a file's path, then its results indented"},
    {"json", MakeJsonWriter, "one JSON object per line and file"},
    {"csv", MakeCsvWriter, "a table for spreadsheets (RFC 4180)"},
    {"compact", MakeCompactWriter, "a line per file: file|key=value|key=value"},
    {"flat", MakeFlatWriter, "a line per value, file_key=\"value\", for a shell's eval"},
};

}  // namespace

std::span<const FormatEntry> Formats() { return kFormats; }

const FormatEntry* FindFormat(std::string_view name) {
    for (const FormatEntry& format : kFormats) {
        if (format.name == name) return &format;
    }
    return nullptr;
}

std::unique_ptr<Format> MakeFormat(const FormatOptions& options) {
    const FormatEntry* entry = FindFormat(options.name);
    // An unknown name is not an error here but falls back to kFormats[0], so the text entry must
    // stay first.
    if (entry == nullptr) entry = &kFormats[0];
    return std::make_unique<Format>(entry->make(options), options);
}

}  // namespace vellorin::output
