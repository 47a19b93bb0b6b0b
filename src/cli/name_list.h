// The names of a list (--files-from), one a line or each ended by a NUL, read
// as they come. A list is UTF-8, or UTF-16 when it begins with UTF-16's
// byte-order mark (what Windows editors and PowerShell write); a UTF-8 mark
// at its start is no part of the first name. A list with a mark came from
// Windows: its lines may end in CR LF on every system.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace vellorin::cli {

// One name of a list, in the form the system takes it, or why it cannot be
// taken. The run goes on after a name that cannot be taken.
struct ListedName {
    std::string shown;     // UTF-8, as the output shows it (bytes that are not UTF-8 kept as they are)
    std::string bytes;     // the name for a POSIX system
    std::u16string units;  // the name for Windows, whose names are UTF-16
    std::string problem;   // empty when the name can be taken
};

class NameList {
public:
    using Take = std::function<void(const ListedName&)>;

    // Longer than any path either system opens: the rest of such a name is
    // not kept, so a list without its line ends costs no more memory.
    static constexpr std::size_t kLongestName = 128 * 1024;

    // `end`: '\n' or '\0', what ends each name.
    NameList(char end, Conventions conventions) : end_(end), conventions_(conventions) {}

    // The list's next bytes: each name they end goes to take (empty names
    // are passed over).
    void Feed(std::string_view bytes, const Take& take);
    // The list has ended: its last name, if it had no end of its own.
    void End(const Take& take);

private:
    enum class Encoding { unknown, utf8, utf16le, utf16be };

    void Unit(char32_t unit, const Take& take);
    void Finish(const Take& take);

    char end_;
    Conventions conventions_;
    Encoding encoding_ = Encoding::unknown;
    bool marked_ = false;     // the list began with a byte-order mark
    std::string start_;       // the first bytes, until the mark is known
    int oddByte_ = -1;        // UTF-16: the first byte of a unit not yet whole
    std::string raw_;         // UTF-8 list: the name's bytes so far
    std::u16string rawUnits_;  // UTF-16 list: the name's units so far
    std::size_t length_ = 0;  // of the name so far, kept or not
    bool holdsNul_ = false;
    bool oddEnd_ = false;  // the list ended within a UTF-16 unit
};

}  // namespace vellorin::cli
