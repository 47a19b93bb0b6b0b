// How vellorin-cli shows the analysis of one file.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include <optional>

#include "analysis/avi_header_walk.h"
#include "cli/codec_check.h"

namespace vellorin::cli {

// A text from a file, one character per byte, as UTF-8: byte b becomes U+00bb.
[[nodiscard]] std::string Latin1ToUtf8(std::string_view bytes);

// A text from a file made safe for a terminal: printable ASCII stays, a
// backslash doubles, every other byte becomes \xNN.
[[nodiscard]] std::string EscapeForTerminal(std::string_view bytes);

// A file name made safe for a terminal and unambiguous: printable ASCII and
// well-formed UTF-8 stay, every other byte (control bytes, C1 controls, the
// marks that reorder text, bytes that are not UTF-8) becomes \xNN, and a
// backslash doubles (except on Windows, where it only separates folders and
// names hold no control bytes).
[[nodiscard]] std::string EscapeName(std::string_view bytes);

// A file name as a JSON string that maps back to its bytes: well-formed
// UTF-8 as its characters, every other byte b as the lone surrogate U+DC00 + b
// (what Python's "surrogateescape" error handler reads and writes).
[[nodiscard]] std::string JsonName(std::string_view bytes);

// The path on a line of its own, then the two results or the message,
// indented by two blanks; with a check, "[installed]" or "[missing]" beside
// each codec that needs a decoder; with streams, a line for each stream,
// indented by four.
[[nodiscard]] std::string TextReport(std::string_view path, const AnalysisResult& result,
                                     const std::optional<CodecCheck>& check = std::nullopt, bool streams = false);
// The same, appended to text (whose storage is then used again).
void AppendTextReport(std::string& text, std::string_view path, const AnalysisResult& result,
                      const std::optional<CodecCheck>& check, bool streams);

// A number as JSON writes it: the shortest text that reads back the same.
[[nodiscard]] std::string JsonNumber(double value);

// The playing time of a stream: its length x scale / rate in seconds, in one
// division of exact integers; none when its header lacks one of them.
[[nodiscard]] std::optional<double> StreamDuration(const StreamInfo& stream);

// The playing time of a file: its longest stream's; none unless every
// stream was described.
[[nodiscard]] std::optional<double> Duration(const AnalysisResult& result);

// One line of JSON.
[[nodiscard]] std::string JsonLine(const nlohmann::ordered_json& value);

// One object on one line: path (written by JsonName), audio, video,
// audio_tag, video_code, message, streams, streams_complete, duration; with
// a check also audio_installed and video_installed (true, false or null).
[[nodiscard]] std::string JsonReportLine(std::string_view path, const AnalysisResult& result,
                                         const std::optional<CodecCheck>& check = std::nullopt);
// The same, appended to line.
void AppendJsonReportLine(std::string& line, std::string_view path, const AnalysisResult& result,
                          const std::optional<CodecCheck>& check);

}  // namespace vellorin::cli
