/*
 * Turns the program's arguments into Options, or into the first problem found, and builds the help
 * text. Parser::Parse walks the arguments in order. A long option is resolved by Long to one
 * KnownOption, by its exact name or by a prefix that only it has. A cluster of letters goes
 * through Short one letter at a time. Both paths end in Apply, which sets the option's field and
 * records the spelling in seen_. Once every argument is read, CheckTheMode refuses combinations
 * that would leave an option without effect, and an unknown option gets the nearest known name
 * from Nearest and Distance as a suggestion.
 */
#include "cli/options.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "output/escape.h"
#include "output/formats.h"

namespace vellorin::cli {

using output::EscapeName;
namespace {

// Upper bound shared by -j, --reads, --connect-timeout and --max-time, and quoted in their error
// messages.
constexpr unsigned kMostCount = 256;

// The options, as the help names them.
struct KnownOption {
    std::string_view name;  // long, without its dashes
    char letter;            // short, or 0
    bool value;             // takes a value
};
// The order of this table decides the order in which an ambiguous prefix lists its candidates, and
// which of two equally near names Nearest suggests. Adding an option here can make a prefix that
// works today ambiguous: "--jo" names only jobs, while "--j" already names json and jobs.
constexpr std::array kOptions{
    KnownOption{"help", 'h', false},     KnownOption{"version", 'V', false},    KnownOption{"recursive", 'r', false},
    KnownOption{"all-files", 0, false},  KnownOption{"files-from", 0, true},    KnownOption{"null", '0', false},
    KnownOption{"json", 0, false},       KnownOption{"csv", 0, false},          KnownOption{"streams", 0, false},
    KnownOption{"summary", 0, false},    KnownOption{"check", 0, false},        KnownOption{"quiet", 'q', false},
    KnownOption{"jobs", 'j', true},      KnownOption{"reads", 0, true},         KnownOption{"installed", 0, false},
    KnownOption{"format", 0, true},      KnownOption{"fields", 0, true},        KnownOption{"bom", 0, false},
    KnownOption{"ext", 0, true},
    KnownOption{"catalog", 0, true},
    KnownOption{"connect-timeout", 0, true}, KnownOption{"max-time", 0, true}, KnownOption{"cacert", 0, true},
};

// "-j": the option a letter names.
std::string Dashed(char letter) {
    std::string option(1, '-');
    option += letter;
    return option;
}

// The options a long name names: the one of that name, else every one whose
// name begins with it (one is that option, as with getopt_long; more are
// ambiguous).
std::vector<const KnownOption*> Long(std::string_view name) {
    // Prefix matches are gathered as the loop goes, but an exact name returns at once and drops
    // them. "--format" is therefore never ambiguous, even if another option's name began with
    // "format".
    std::vector<const KnownOption*> named;
    for (const KnownOption& option : kOptions) {
        if (option.name == name) return {&option};
        // An empty name (from "--=x") matches no option as a prefix, so it ends up unknown rather
        // than ambiguous with every option.
        if (!name.empty() && option.name.starts_with(name)) named.push_back(&option);
    }
    return named;
}

const KnownOption* Short(char letter) {
    for (const KnownOption& option : kOptions) {
        // The letter != 0 test keeps a NUL byte in a cluster from matching one of the many options
        // that have no short form.
        if (option.letter == letter && letter != 0) return &option;
    }
    return nullptr;
}

// How many edits make a into b (insertions, deletions, changes, and two
// neighbours swapped).
std::size_t Distance(std::string_view a, std::string_view b) {
    // An optimal-string-alignment table: d[i][j] is the cost of turning the first i bytes of a
    // into the first j bytes of b. Row 0 and column 0 count pure insertions and deletions.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            // Swapping two neighbours costs one edit rather than two. For "jsno" against "json",
            // the final "no" against "on" reaches d[2][2] + 1, and the whole distance is 1.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The option the user most likely meant: the nearest by edits, or the one a
// prefix names.
template <typename Names>
std::string Nearest(std::string_view name, const Names& names, std::string_view before) {
    std::string_view best;
    // Starting at 3 means only names within two edits are suggested. Because the comparison is
    // strict, the first of two equally near names in the list wins.
    std::size_t bestDistance = 3;
    for (const std::string_view known : names) {
        // A name the input begins is scored as 1, so it is preferred to anything two edits away.
        // For example, "--installe" yields "did you mean --installed?".
        const std::size_t distance = known.starts_with(name) && !name.empty() ? 1 : Distance(name, known);
        if (distance < bestDistance) {
            best = known;
            bestDistance = distance;
        }
    }
    // The result is empty when nothing is near enough, so callers can append it to their message
    // unconditionally.
    return best.empty() ? "" : "; did you mean " + std::string(before) + std::string(best) + "?";
}

std::string Suggestion(std::string_view name) {
    std::vector<std::string_view> names;
    for (const KnownOption& option : kOptions) names.push_back(option.name);
    return Nearest(name, names, "--");
}

// "text, json, csv, compact and flat"
std::string FormatList() {
    std::string list;
    const auto formats = output::Formats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i > 0) list += i + 1 == formats.size() ? " and " : ", ";
        list += formats[i].name;
    }
    return list;
}

// The fields of a --fields list: names separated by commas, in that order,
// each once; "streams" stands for every stream field.
std::optional<std::vector<const output::Field*>> FieldList(std::string_view list, std::string& problem) {
    std::vector<const output::Field*> fields;
    while (true) {
        // Each piece between commas is looked up, including an empty one from a leading, doubled
        // or trailing comma.
        const auto comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        if (name == "streams") {
            for (const output::Field& field : output::Fields()) {
                if (field.level == output::Level::stream) fields.push_back(&field);
            }
        } else if (const output::Field* field = output::FindField(name)) {
            fields.push_back(field);
        } else {
            std::vector<std::string_view> names;
            // An unknown name fails the whole list at once. The suggestion draws on every field
            // name, with no prefix, since fields are not written with dashes.
            for (const output::Field& known : output::Fields()) names.push_back(output::FieldName(known));
            problem = "--fields: no field '" + EscapeName(name) + "'" + Nearest(name, names, "");
            return std::nullopt;
        }
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    // A field given twice would be a key twice in a JSON object.
    for (auto given = fields.begin(); given != fields.end(); ++given) {
        if (std::find(std::next(given), fields.end(), *given) != fields.end()) {
            problem = "--fields: " + std::string(output::FieldName(**given)) + " given twice";
            return std::nullopt;
        }
    }
    return fields;
}

bool FileExists(const std::string& name) {
    std::error_code error;
    // The error_code overload reports a failure as false instead of throwing. u8path reads the
    // argument as UTF-8.
    return std::filesystem::exists(std::filesystem::u8path(name), error);
}

// A count: decimal digits only, as people write numbers (010 is ten, not
// eight, and 0x10 is no number), from 1 to 256.
std::optional<unsigned> Count(std::string_view text) {
    unsigned value = 0;
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Clamping to kMostCount + 1 keeps the unsigned value from overflowing on a long string of
        // digits. For "0300" the value goes 0, 3, 30, then 300 is clamped to 257 and the count is
        // refused. "010" goes 0, 1, 10 and is accepted.
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), kMostCount + 1);
    }
    // The lower bound is what rejects "0" and "000".
    if (value < 1 || value > kMostCount) return std::nullopt;
    return value;
}

class Parser {
public:
    Parser(const std::vector<std::string>& args, Conventions conventions) : args_(args), conventions_(conventions) {}

    ParsedOptions Parse() {
        // The loop stops at the first problem, so only that problem is reported. next_ is advanced
        // before each handler runs, so a handler can claim args_[next_] as an option's value.
        for (next_ = 0; next_ < args_.size() && problem_.empty();) {
            const std::string& arg = args_[next_++];
            // After "--", a lone "-" (standard input), any one-character argument, and anything
            // that does not begin with '-' is a path. "/?" is the exception on Windows.
            if (endOfOptions_ || arg == "-" || arg.size() < 2 || (arg[0] != '-' && !WindowsHelp(arg))) {
                options_.paths.push_back(arg);
            } else if (WindowsHelp(arg)) {
                options_.help = true;
            } else if (arg == "--") {
                endOfOptions_ = true;
            } else if (arg.starts_with("--")) {
                LongOption(arg);
            } else {
                Shorts(arg);
            }
        }
        // Help and version skip the mode checks, so "-h" alone is not refused for naming no PATH.
        if (problem_.empty() && !options_.help && !options_.version) CheckTheMode();
        if (!problem_.empty()) return {std::nullopt, problem_};
        return {options_, ""};
    }

private:
    // On Windows "/?" asks for help; every other argument that begins with '/'
    // is a path there, as Windows writes a path from the root of a drive.
    bool WindowsHelp(const std::string& arg) const { return conventions_ == Conventions::windows && arg == "/?"; }

    void LongOption(const std::string& arg) {
        const auto equals = arg.find('=');
        // The name is split at the first '='. "--format=json" gives name "format" and value
        // "json". "--fields=a=b" keeps "a=b" as the value.
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        std::optional<std::string> value;
        if (equals != std::string::npos) value = arg.substr(equals + 1);
        const std::vector<const KnownOption*> named = Long(name);
        if (named.empty()) {
            Unknown(arg, "--" + name, Suggestion(name));
            return;
        }
        if (named.size() > 1) {
            problem_ = "option --" + EscapeName(name) + " is ambiguous:";
            for (const KnownOption* candidate : named) problem_ += " --" + std::string(candidate->name) + ",";
            // pop_back removes the comma after the last candidate. "--ca" gives "option --ca is
            // ambiguous: --catalog, --cacert".
            problem_.pop_back();
            return;
        }
        const KnownOption* option = named.front();
        if (option->value && !value) {
            if (next_ == args_.size()) {
                Missing(*option, "--" + std::string(option->name));
                return;
            }
            // The next argument is taken as the value even when it begins with '-'. "--files-from
            // -" therefore reads standard input.
            value = args_[next_++];
        } else if (!option->value && value && option->name != "summary" && option->name != "bom") {
            problem_ = "--" + std::string(option->name) + " takes no value, not '" + EscapeName(*value) + "'";
            return;
        }
        // The option is recorded under its full name even when a prefix was typed. "--form"
        // appears as "--format" in seen_ and in messages.
        Apply(*option, value, "--" + std::string(option->name));
    }

    void Shorts(const std::string& arg) {
        // Letters without a value are applied one after another. "-rq" sets recursive, then quiet.
        for (std::size_t i = 1; i < arg.size() && problem_.empty(); ++i) {
            const KnownOption* option = Short(arg[i]);
            if (option == nullptr) {
                // A name that begins with '-' is no cluster of options.
                Unknown(arg, Dashed(arg[i]), "");
                return;
            }
            if (!option->value) {
                Apply(*option, std::nullopt, Dashed(arg[i]));
                continue;
            }
            std::optional<std::string> value;
            if (i + 1 < arg.size()) {
                // The first letter that takes a value consumes the rest of the argument, as in
                // "-j4" or "-rj4". If it is last, the value is the next argument, as in "-j 4".
                // Either way the cluster ends there.
                value = arg.substr(i + 1);
            } else if (next_ < args_.size()) {
                value = args_[next_++];
            } else {
                Missing(*option, Dashed(arg[i]));
                return;
            }
            Apply(*option, value, Dashed(arg[i]));
            return;
        }
    }

    void Apply(const KnownOption& option, const std::optional<std::string>& value, const std::string& given) {
        const std::string_view name = option.name;
        // The spelling is recorded even if the option fails below. CheckTheMode only consults
        // seen_ once problem_ is still empty.
        seen_.push_back(given);
        if (name == "help") {
            options_.help = true;
        } else if (name == "version") {
            options_.version = true;
        } else if (name == "recursive") {
            options_.recursive = true;
        } else if (name == "all-files") {
            options_.allFiles = true;
        } else if (name == "files-from") {
            // One list is read: a second would leave the first unread.
            if (options_.filesFrom) {
                problem_ = "--files-from is given twice: give one list of names";
                return;
            }
            options_.filesFrom = *value;
        } else if (name == "catalog") {
            // A later --catalog replaces an earlier one without complaint, unlike --files-from.
            options_.catalog = *value;
        } else if (name == "null") {
            options_.nullSeparated = true;
        } else if (name == "json" || name == "csv" || name == "format") {
            // --json and --csv are treated as "--format json" and "--format csv", so all three
            // share the same conflict check.
            const std::string format = name == "format" ? *value : std::string(name);
            if (output::FindFormat(format) == nullptr) {
                problem_ = "--format takes " + FormatList() + ", not '" + EscapeName(format) + "'";
                return;
            }
            // Giving the same format twice is accepted. For "--format csv --json" the message is
            // "--format and --json ask for two formats". For "--json --csv" it is the fixed
            // message about two ways of writing the same thing.
            if (formatGiven_ && options_.format != format) {
                problem_ = name != "format" && formatOption_ != "--format"
                               ? "--json and --csv are two ways to write the same: give one"
                               : formatOption_ + " and " + given + " ask for two formats: give one";
                return;
            }
            formatGiven_ = true;
            formatOption_ = given;
            options_.format = format;
        } else if (name == "fields") {
            auto fields = FieldList(*value, problem_);
            if (!fields) return;
            // A later --fields replaces the earlier list rather than adding to it.
            options_.fields = std::move(*fields);
        } else if (name == "bom") {
            if (value && *value != "yes" && *value != "no") {
                problem_ = "--bom takes 'yes' or 'no', not '" + EscapeName(*value) + "'";
                return;
            }
            // With no value, the optional compares unequal to "no". Both "--bom" and "--bom=yes"
            // therefore set it, and only "--bom=no" clears it.
            options_.byteOrderMark = value != "no";
        } else if (name == "ext") {
            // Clearing first makes a later --ext replace an earlier one.
            options_.extensions.clear();
            std::string_view list = *value;
            while (true) {
                const auto comma = list.find(',');
                std::string extension(list.substr(0, comma));
                // Only one leading dot is removed. ".avi" becomes "avi", while "..avi" keeps
                // ".avi", which passes because '.' is printable.
                if (extension.starts_with('.')) extension.erase(0, 1);
                const bool plain = std::all_of(extension.begin(), extension.end(), [](char c) {
                    // Allowed bytes run from '!' to '~', excluding path separators and wildcards.
                    // A space, a control byte or any byte from 0x80 up fails the whole list.
                    return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F && c != '/' &&
                           c != '\\' && c != '*' && c != '?';
                });
                // A lone "." or an empty piece, as in "avi,,wav", leaves an empty extension and is
                // refused.
                if (extension.empty() || !plain) {
                    problem_ = "--ext takes extensions of printable ASCII separated by commas (avi,divx,wav), not '" + EscapeName(*value) + "'";
                    return;
                }
                options_.extensions.push_back(std::move(extension));
                if (comma == std::string_view::npos) break;
                list.remove_prefix(comma + 1);
            }
        } else if (name == "streams") {
            options_.streams = true;
        } else if (name == "summary") {
            options_.summary = true;
            // "--summary=code" and a bare "--summary" leave summaryBy as it was.
            if (value == "format") {
                options_.summaryBy = SummaryBy::format;
            } else if (value && *value != "code") {
                // No return is needed here: this is the last step of the branch, and the set
                // problem_ stops the argument loop.
                problem_ = "--summary takes 'code' or 'format', not '" + EscapeName(*value) + "'";
            }
        } else if (name == "check") {
            options_.check = true;
        } else if (name == "quiet") {
            options_.quiet = true;
        } else if (name == "jobs" || name == "reads") {
            const auto count = Count(*value);
            if (!count) {
                // given keeps the spelling used, so the message names "-j" or "--jobs" as typed.
                problem_ = given + " takes a whole number from 1 to " + std::to_string(kMostCount) + ", not '" +
                           EscapeName(*value) + "'";
                return;
            }
            (name == "jobs" ? options_.jobs : options_.reads) = *count;
        } else if (name == "installed") {
            options_.installed = true;
        } else if (name == "connect-timeout" || name == "max-time") {
            const auto seconds = Count(*value);
            if (!seconds) {
                problem_ = given + " takes a whole number of seconds from 1 to " + std::to_string(kMostCount) +
                           ", not '" + EscapeName(*value) + "'";
                return;
            }
            (name == "connect-timeout" ? options_.connectTimeout : options_.maxTime) = *seconds;
        } else if (name == "cacert") {
            options_.caFile = *value;
        }
    }

    void Missing(const KnownOption& option, const std::string& given) {
        // Only jobs and reads fall through to the numeric default. Every other value-taking option
        // has its own text above.
        problem_ = given + " needs a value: " +
                   (option.name == "files-from" ? std::string("a file of names, or - for standard input")
                    : option.name == "catalog"  ? std::string("the catalog's file")
                    : option.name == "cacert"   ? std::string("a file of certificates (PEM)")
                    : option.name == "connect-timeout" || option.name == "max-time" ? std::string("seconds")
                    : option.name == "format"   ? FormatList()
                    : option.name == "fields"   ? std::string("field names separated by commas")
                    : option.name == "ext"      ? std::string("extensions separated by commas")
                                                : "a whole number from 1 to " + std::to_string(kMostCount));
    }

    void Unknown(const std::string& arg, const std::string& option, const std::string& suggestion) {
        // arg is the whole argument, while option is the part that failed. For "-x.avi" the
        // message names "-x", but the file test uses "-x.avi".
        problem_ = "unknown option " + EscapeName(option) + suggestion;
        // Only where such a file is there to be meant.
        if (FileExists(arg)) {
            problem_ += " (a file whose name begins with '-' follows '--', or write it as ./" + EscapeName(arg) + ")";
        }
    }

    // Options that change nothing in the mode asked for are said to, rather
    // than left without effect.
    void CheckTheMode() {
        if (options_.installed) {
            if (!options_.paths.empty()) {
                problem_ = "--installed lists the installed drivers and takes no PATH";
                return;
            }
            // seen_ holds full long names and short letters as typed, so "-q" passes while "-j" or
            // "--summary" is refused with --installed.
            for (const std::string& option : seen_) {
                if (option != "--installed" && option != "--json" && option != "--csv" && option != "--format" &&
                    option != "--bom" && option != "-q" && option != "--quiet") {
                    problem_ = option + " changes nothing with --installed";
                    return;
                }
            }
            return;
        }
        // Only a set mark is refused without CSV. "--bom=no" with another format is accepted.
        if (options_.byteOrderMark == true && options_.format != "csv") {
            problem_ = "--bom marks a CSV table as UTF-8 for spreadsheets: give it with --csv";
            return;
        }
        for (const output::Field* field : options_.fields) {
            // A field is refused when its uses mask includes kWithCheck and --check was not given.
            if ((field->uses & output::kWithCheck) != 0 && !options_.check) {
                problem_ = "--fields: " + std::string(output::FieldName(*field)) + " needs --check";
                return;
            }
        }
        if (!options_.extensions.empty() && options_.allFiles) {
            problem_ = "--ext takes a folder's files by their extensions, --all-files every one: give one";
            return;
        }
        if (options_.nullSeparated && !options_.filesFrom) {
            problem_ = "-0 says how the names of --files-from end; give --files-from FILE";
            return;
        }
        const bool standardInput = std::find(options_.paths.begin(), options_.paths.end(), "-") != options_.paths.end();
        // Comparing the optional with "-" is true only when --files-from was given with "-".
        // Combined with a "-" path, both would read standard input.
        if (standardInput && options_.filesFrom == "-") {
            problem_ = "- and --files-from - both read standard input: give one";
            return;
        }
        // --catalog alone is a complete request. It writes what the catalog already holds.
        if (options_.paths.empty() && !options_.filesFrom && !options_.catalog) {
            problem_ = "no PATH to analyse (a file, a folder, or --files-from FILE)";
        }
    }

    // A reference: the argument vector must outlive the Parser. ParseOptions keeps both within a
    // single expression.
    const std::vector<std::string>& args_;
    Conventions conventions_;
    std::size_t next_ = 0;
    bool endOfOptions_ = false;
    bool formatGiven_ = false;
    std::string formatOption_;  // the option that gave the format, as given
    std::vector<std::string> seen_;  // the options as given
    Options options_;
    std::string problem_;
};

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args, Conventions conventions) {
    // A fresh Parser for each call means no state from an earlier parse carries over.
    return Parser(args, conventions).Parse();
}

bool DefaultByteOrderMark(Conventions conventions, bool outIsFile) {
    // The default mark is given only when writing to a file on Windows. Output to a console or
    // pipe, or any output elsewhere, gets none.
    return conventions == Conventions::windows && outIsFile;
}

std::string HelpText(Conventions conventions) {
    const bool windows = conventions == Conventions::windows;
    std::string help =
        "Usage: vellorin-cli [OPTION...] PATH...\n"
        "       vellorin-cli [OPTION...] --files-from FILE\n"
        "       vellorin-cli --catalog FILE [OPTION...] [PATH...]\n"
        "       vellorin-cli --installed [--format NAME]\n"
        "Tells which audio and video codec each AVI file needs, from its stream headers.\n"
        "\n"
        "What to analyse:\n"
        "  PATH...           AVI files, and folders whose *.avi files to analyse; -\n"
        "                    reads a file's head from standard input; http:// and\n"
        "                    https:// addresses are read by range requests;\n"
        "                    s3://BUCKET/PREFIX lists a bucket as a folder (its\n"
        "                    keys and endpoint from the environment: AWS_...)\n"
        "  -r, --recursive   also the sub-folders of a folder\n"
        "      --all-files   every regular file of a folder, not only *.avi\n"
        "      --ext LIST    a folder's files that end in these (avi,divx,wav; case\n"
        "                    ignored) instead of *.avi\n"
        "      --files-from FILE\n"
        "                    the names in FILE, one a line (- for standard input),\n"
        "                    each taken as a PATH whatever its first character\n"
        "  -0, --null        the names of --files-from end in a NUL, not a line end\n"
        "      --catalog FILE\n"
        "                    remember each file's analysis in FILE (SQLite) and\n"
        "                    read again only new and changed files; without a\n"
        "                    PATH, write every file FILE holds, opening none\n"
        "\n"
        "Output:\n"
        "      --format NAME text, json (one object per line and file), csv (a table\n"
        "                    for spreadsheets, RFC 4180), compact (a line per file,\n"
        "                    file|key=value|...) or flat (file_key=\"value\", for a\n"
        "                    shell's eval)\n"
        "      --json        --format json\n"
        "      --csv         --format csv\n"
        "      --fields LIST the fields to write, in that order (path,video,error;\n"
        "                    streams.KEY for a stream's where a file has the key too;\n"
        "                    streams for every stream field)\n"
        "      --bom[=no]    begin a CSV table with a byte-order mark, as spreadsheets\n"
        "                    on Windows need to read UTF-8 (default: on Windows when\n"
        "                    the output is a file)\n"
        "      --streams     under each file, a line for each of its streams: type,\n"
        "                    codec, family, size, rate, channels (always in the\n"
        "                    JSON; with --csv, a row per stream instead of per file)\n"
        "      --summary     then how many files need each codec, and how many were\n"
        "                    not analysed; a code the names do not know shows its\n"
        "                    family (MPEG-4 Visual, AC-3); with --csv, the\n"
        "                    summary's table alone\n"
        "      --summary=format\n"
        "                    the same with a line per codec family instead of\n"
        "                    per code\n"
        "      --check       whether a decoder for each codec is installed here\n"
        "                    (Windows)\n"
        "  -q, --quiet       leave out the notes (a folder seen twice, a folder with\n"
        "                    nothing to analyse); errors are always said\n"
        "\n"
        "Speed:\n"
        "  -j, --jobs N      analyse N files at once, 1 to 256 (default: the number of\n"
        "                    cores)\n"
        "      --reads N     keep up to N files' reads in flight, 1 to 256 (default:\n"
        "                    16, never fewer than -j), each on a thread of its own: a\n"
        "                    disk or a share answers many reads at once sooner than\n"
        "                    one after another; --reads 1 -j 1 reads and analyses\n"
        "                    one file at a time\n"
        "  The results come in the same order whatever -j and --reads.\n"
        "\n"
        "Web addresses (http://, https://; vellorin-cli on Linux):\n"
        "      --connect-timeout SECONDS\n"
        "                    give up a connection after SECONDS (default: 10)\n"
        "      --max-time SECONDS\n"
        "                    give up a file's transfer after SECONDS (default: 30)\n"
        "      --cacert FILE verify TLS against the certificates in FILE (PEM)\n"
        "                    instead of the system's\n"
        "\n"
        "Inventory:\n"
        "      --installed   list the installed audio and video codec drivers instead";
    // Elsewhere than on Windows, the --installed sentence continues with a semicolon into the Wine
    // prefix it reads. On Windows it ends at the line break.
    help += windows ? "\n" : ";\n"
                             "                    elsewhere than on Windows those of the Wine prefix\n"
                             "                    $WINEPREFIX, else ~/.wine\n";
    help +=
        "\n"
        "  -h, --help        show this help and exit";
    // "/?" is mentioned only where WindowsHelp accepts it.
    help += windows ? " (also /?)\n" : "\n";
    help +=
        "  -V, --version     show the version and exit\n"
        "\n"
        "A file named as an argument is always analysed. In a folder, files are taken\n"
        "in name order; pipes, sockets and devices are skipped; links are followed, and\n"
        "a folder reached a second time (by a link or as another argument) is noted\n"
        "and not scanned again. Why a file could not be opened, and a folder that gave\n"
        "nothing to analyse, are said on standard error.\n"
        "\n"
        "Exit status: 0 when every file was analysed; 1 when any file or folder could\n"
        "not be, when --installed has nothing to read the drivers from, or when memory\n"
        "ran out; 2 on a usage error; 3 with --check when every file was analysed and\n"
        "any needs a codec that is not installed (1 wins over 3); 4 when the output\n"
        "could not be written (a full disk, a closed pipe): the run ends at the first\n"
        "such write, with the reason on standard error.\n"
        "\n";
    // The closing notes differ by convention. Windows describes wildcard expansion and paths
    // written with '/'. Elsewhere the text explains how bytes of a file name that are not UTF-8
    // are escaped in text and JSON output.
    if (windows) {
        help +=
            "Arguments with * or ? name the files that match, in name order. A path may\n"
            "begin with / as with \\. In text output, bytes of a codec code that are not\n"
            "printable ASCII are shown as \\xNN. In JSON every byte of a code is the\n"
            "character U+0000-U+00FF.\n"
            "A file whose name begins with '-' follows '--' or is written as .\\-name.avi.\n"
            "README.txt beside the program tells more, with the fields and examples.\n";
    } else {
        help +=
            "In text output, bytes of a codec code that are not printable ASCII are shown\n"
            "as \\xNN, and so are the bytes of a file name that are control bytes or not\n"
            "UTF-8; a backslash is shown as \\\\. In JSON every byte of a code is the\n"
            "character U+0000-U+00FF, and a byte of a path that is not UTF-8 is the\n"
            "character U+DC00 plus the byte (Python's \"surrogateescape\").\n"
            "A file whose name begins with '-' follows '--' or is written as ./-name.avi.\n"
            "See vellorin-cli(1) for the fields, the formats and examples.\n";
    }
    return help;
}

}  // namespace vellorin::cli
