// How the bytes of names and codes are written: for a terminal, for JSON and
// for CSV. The writers of each output format use these; none escapes on its own.
#pragma once

#include <string>
#include <string_view>

namespace vellorin::output {

// A text from a file, one character per byte, as UTF-8: byte b becomes U+00bb.
[[nodiscard]] std::string Latin1ToUtf8(std::string_view bytes);

// The escapes below, appended to out in place: what a writer calls for
// every value, without a string of its own.
void AppendLatin1ToUtf8(std::string& out, std::string_view bytes);
void AppendEscapedForTerminal(std::string& out, std::string_view bytes);
void AppendEscapedName(std::string& out, std::string_view bytes);
void AppendJsonName(std::string& out, std::string_view bytes);
void AppendJsonText(std::string& out, std::string_view bytes);

// The same two JSON strings written at `to`, which has room for
// JsonRoom(bytes.size()) bytes; each gives the end of what it wrote. For a
// writer that puts a key and its value together before it appends them.
[[nodiscard]] constexpr std::size_t JsonRoom(std::size_t bytes) { return 6 * bytes + 2; }
char* WriteJsonName(char* to, std::string_view bytes);
char* WriteJsonText(char* to, std::string_view bytes);

// A text from a file made safe for a terminal: printable ASCII stays, a
// backslash doubles, every other byte becomes \xNN.
[[nodiscard]] std::string EscapeForTerminal(std::string_view bytes);

// A file name made safe for a terminal and unambiguous: printable ASCII and
// well-formed UTF-8 stay, every other byte (control bytes, C1 controls, the
// marks that reorder text, bytes that are not UTF-8) becomes \xNN, and a
// backslash doubles (except on Windows, where it only separates folders and
// names hold no control bytes).
[[nodiscard]] std::string EscapeName(std::string_view bytes);

// A text from a file in double quotes, escaped as EscapeName escapes it and
// with a double quote and a backslash after a backslash on every platform, so
// that the quotes end where the text does.
[[nodiscard]] std::string QuotedName(std::string_view bytes);

// A file name as a JSON string that maps back to its bytes: well-formed
// UTF-8 as its characters, every other byte b as the lone surrogate U+DC00 + b
// (what Python's "surrogateescape" error handler reads and writes). The line
// ends other than the control characters (U+0085, U+2028, U+2029) are
// escaped too, so that the string stays on one line for every reader.
[[nodiscard]] std::string JsonName(std::string_view bytes);

// A text from a file (one character per byte) as a JSON string.
[[nodiscard]] std::string JsonText(std::string_view bytes);

// A field of a CSV row (RFC 4180): in double quotes when it holds a comma, a
// double quote, a line end or a blank at either end, a double quote doubled.
[[nodiscard]] std::string CsvField(std::string_view text);

// A name as a CSV field: its own bytes (not UTF-8 where they are not), quoted
// as any field.
[[nodiscard]] std::string CsvName(std::string_view bytes);

// A text from a file (one character per byte) as a CSV field: each byte the
// character of its value in UTF-8, but a control character as \xNN and a
// backslash doubled, as the text output shows codes; guarded as below.
[[nodiscard]] std::string CsvText(std::string_view bytes);

// A text written by a file's maker (a title, an INFO text) as a CSV field: its
// own bytes, but one that a spreadsheet would take for a formula (it begins
// with =, +, -, @, a tab or a carriage return) after a ', which spreadsheets
// show and evaluate nothing of.
[[nodiscard]] std::string CsvGuarded(std::string_view bytes);

// A value for a shell's eval: in double quotes, a backslash, double quote,
// dollar and backquote each after a backslash (after a byte from 0x80 up, in
// single quotes between the double quotes closed and reopened: "\xBF"'$'"");
// every other byte as it is.
[[nodiscard]] std::string ShellQuoted(std::string_view bytes);

}  // namespace vellorin::output
