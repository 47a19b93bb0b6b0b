// The options: what the arguments ask for, and what a mistake is told.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_folder.h"

namespace vellorin::cli {
namespace {

using Args = std::vector<std::string>;

// Mistakes are said in plain words, one line each.
TEST(Options, AMistakeIsSaidInPlainWords) {
    // Each case pairs arguments, without the program's name, with the one line the parser must
    // give back, word for word.
    const struct {
        Args args;
        // The exact text: a case fails on any change of wording, quoting or order of the names
        // listed.
        std::string problem;
    } cases[] = {
        {{"-j"}, "-j needs a value: a whole number from 1 to 256"},
        {{"a.avi", "--jobs"}, "--jobs needs a value: a whole number from 1 to 256"},
        {{"a.avi", "--jo"}, "--jobs needs a value: a whole number from 1 to 256"},
        {{"-rj"}, "-j needs a value: a whole number from 1 to 256"},
        {{"a.avi", "--reads"}, "--reads needs a value: a whole number from 1 to 256"},
        {{"--files-from"}, "--files-from needs a value: a file of names, or - for standard input"},
        {{"--jobs=0", "a.avi"}, "--jobs takes a whole number from 1 to 256, not '0'"},
        {{"-j", "\x1b[31m", "a.avi"}, "-j takes a whole number from 1 to 256, not '\\x1B[31m'"},
        {{"--jsn", "a.avi"}, "unknown option --jsn; did you mean --json?"},
        {{"--sumary", "a.avi"}, "unknown option --sumary; did you mean --summary?"},
        {{"--recursve", "a.avi"}, "unknown option --recursve; did you mean --recursive?"},
        {{"--instaled", "a.avi"}, "unknown option --instaled; did you mean --installed?"},
        {{"--frobnicate", "a.avi"}, "unknown option --frobnicate"},
        {{"-x", "a.avi"}, "unknown option -x"},
        // The start of more than one option's name
        {{"--s", "a.avi"}, "option --s is ambiguous: --streams, --summary"},
        {{"--r=4", "a.avi"}, "option --r is ambiguous: --recursive, --reads"},
        {{"--c", "a.avi"}, "option --c is ambiguous: --csv, --check, --catalog, --connect-timeout, --cacert"},
        {{"--=x", "a.avi"}, "unknown option --"},
        {{"--str=1", "a.avi"}, "--streams takes no value, not '1'"},
        {{"--inst", "a.avi"}, "--installed lists the installed drivers and takes no PATH"},
        {{"--installed", "--rec"}, "--recursive changes nothing with --installed"},
        {{"-dash-file-that-is-not-there.avi"}, "unknown option -d"},
        {{"--json=yes", "a.avi"}, "--json takes no value, not 'yes'"},
        {{"--summary=bogus", "a.avi"}, "--summary takes 'code' or 'format', not 'bogus'"},
        {{"--json", "--csv", "a.avi"}, "--json and --csv are two ways to write the same: give one"},
        {{"--format", "csv", "--json", "a.avi"}, "--format and --json ask for two formats: give one"},
        {{"--format=xml", "a.avi"}, "--format takes text, json, csv, compact and flat, not 'xml'"},
        {{"--format"}, "--format needs a value: text, json, csv, compact and flat"},
        {{"--fields", "path,vidoe", "a.avi"}, "--fields: no field 'vidoe'; did you mean video?"},
        {{"--fields", "path,,video", "a.avi"}, "--fields: no field ''"},
        {{"--fields", "path,video,path", "a.avi"}, "--fields: path given twice"},
        {{"--fields", "frame_rate,streams.frame_rate", "a.avi"}, "--fields: frame_rate given twice"},
        {{"--fields", "streams,duration,streams.duration", "a.avi"}, "--fields: streams.duration given twice"},
        {{"--fields=audio_installed", "a.avi"}, "--fields: audio_installed needs --check"},
        {{"--bom", "a.avi"}, "--bom marks a CSV table as UTF-8 for spreadsheets: give it with --csv"},
        {{"--bom=maybe", "--csv", "a.avi"}, "--bom takes 'yes' or 'no', not 'maybe'"},
        {{"--ext", "avi,,wav", "d"}, "--ext takes extensions of printable ASCII separated by commas (avi,divx,wav), not 'avi,,wav'"},
        {{"--ext", "a/b", "d"}, "--ext takes extensions of printable ASCII separated by commas (avi,divx,wav), not 'a/b'"},
        {{"--ext=divx", "--all-files", "d"}, "--ext takes a folder's files by their extensions, --all-files every one: give one"},
        {{}, "no PATH to analyse (a file, a folder, or --files-from FILE)"},
        {{"--json"}, "no PATH to analyse (a file, a folder, or --files-from FILE)"},
        {{"-0", "a.avi"}, "-0 says how the names of --files-from end; give --files-from FILE"},
        {{"-", "--files-from", "-"}, "- and --files-from - both read standard input: give one"},
        {{"--files-from", "a.txt", "--files-from", "b.txt"}, "--files-from is given twice: give one list of names"},
        {{"--files-from=-", "--fil", "-"}, "--files-from is given twice: give one list of names"},
        {{"--installed", "a.avi"}, "--installed lists the installed drivers and takes no PATH"},
        {{"--installed", "-r"}, "-r changes nothing with --installed"},
        {{"--summary", "--installed"}, "--summary changes nothing with --installed"},
        {{"--installed", "--streams"}, "--streams changes nothing with --installed"},
        {{"--installed", "-j", "2"}, "-j changes nothing with --installed"},
    };
    // The cases are meant for POSIX rules, and passing them explicitly keeps the results the same
    // on a Windows build, where kConventions would make "/?" the help.
    for (const auto& c : cases) {
        const ParsedOptions parsed = ParseOptions(c.args, Conventions::posix);
        // The expected problem is streamed with the check so that a case that parses without error
        // names itself in the failure.
        EXPECT_FALSE(parsed.options.has_value()) << c.problem;
        EXPECT_EQ(parsed.problem, c.problem);
    }
}

// The hint about names that begin with '-' is given only where such a file
// is there to be meant.
TEST(Options, TheHintForADashNameComesOnlyWithSuchAFile) {
    testing::ScratchFolder folder;
    const std::string name = (folder.Path() / "x").string();
    // An empty file is enough: the hint depends only on a file of that name being found from the
    // working directory.
    folder.Write("-clip.avi", "");
    // The parser looks for the name relative to the current directory, so the test moves into the
    // scratch folder and keeps the old directory to return to.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const ParsedOptions there = ParseOptions({"-clip.avi"}, Conventions::posix);
    // "-clop.avi" differs by one letter and has no file, so it must get the plain message: the
    // hint must not come from the name's shape alone.
    const ParsedOptions missing = ParseOptions({"-clop.avi"}, Conventions::posix);
    // The old directory is restored before the checks and before the folder goes out of scope, so
    // later tests run where they started.
    std::filesystem::current_path(old);
    // The first letter after a single '-' is read as a short option, so "-clip.avi" fails on 'c',
    // and the hint suggests both ways to pass such a name.
    EXPECT_EQ(there.problem,
              "unknown option -c (a file whose name begins with '-' follows '--', or write it as ./-clip.avi)");
    EXPECT_EQ(missing.problem, "unknown option -c");
}

TEST(Options, TakesWhatTheArgumentsAskFor) {
    // Each parse must succeed. On failure the problem is printed, and a default Options is
    // returned instead of throwing from value(), so the following checks still run and report.
    const auto parse = [](const Args& args, Conventions conventions = Conventions::posix) {
        const ParsedOptions parsed = ParseOptions(args, conventions);
        EXPECT_TRUE(parsed.options.has_value()) << parsed.problem;
        return parsed.options.value_or(Options{});
    };
    // "-rq0j4" bundles -r, -q and -0, and ends with -j whose value 4 is attached. "010" must give
    // 10, not 8. A lone "-" is kept as a path for standard input.
    Options o = parse({"-rq0j4", "--files-from=list", "--csv", "--summary=format", "--reads", "010", "-"});
    EXPECT_TRUE(o.recursive);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.nullSeparated);
    EXPECT_EQ(o.jobs, 4U);
    EXPECT_EQ(o.reads, 10U) << "decimal, not octal";
    EXPECT_EQ(o.filesFrom, "list");
    EXPECT_EQ(o.format, "csv");
    EXPECT_EQ(o.summaryBy, SummaryBy::format);
    EXPECT_EQ(o.paths, (Args{"-"}));
    // After "--" everything is a name.
    EXPECT_EQ(parse({"--", "-x", "--json"}).paths, (Args{"-x", "--json"}));
    // Without '=', --summary takes no value: "a" stays a path and summaryBy keeps its default,
    // code.
    EXPECT_EQ(parse({"--summary", "a"}).summaryBy, SummaryBy::code);
    // The "-" right after --files-from is its value, not a path, even with options that follow.
    EXPECT_EQ(parse({"--files-from", "-", "--json", "-0"}).filesFrom, "-");
    // --csv is accepted with --installed, unlike -r, --summary, --streams and -j in the mistake
    // cases.
    EXPECT_TRUE(parse({"--installed", "--csv"}).installed);
    // The start of one option's name is that option, as with getopt_long.
    o = parse({"--rec", "--sum=format", "--jo", "3", "--read=2", "--all", "--st", "--js", "--files", "list", "--nu"});
    EXPECT_TRUE(o.recursive);
    EXPECT_EQ(o.summaryBy, SummaryBy::format);
    EXPECT_EQ(o.jobs, 3U);
    EXPECT_EQ(o.reads, 2U);
    EXPECT_TRUE(o.allFiles);
    EXPECT_TRUE(o.streams);
    EXPECT_EQ(o.format, "json");
    EXPECT_EQ(o.filesFrom, "list");
    EXPECT_TRUE(o.nullSeparated);
    // "--q" is taken as quiet, which, unlike -r or -j, is allowed with --installed.
    EXPECT_TRUE(parse({"--inst", "--q"}).installed);
    // Windows: "/?" is the help, every other argument that begins with '/' a path.
    EXPECT_TRUE(parse({"/?"}, Conventions::windows).help);
    // Both arguments must stay paths in the order given: a short name like "/x" is not taken for a
    // switch.
    EXPECT_EQ(parse({"/videos/a.avi", "/x"}, Conventions::windows).paths, (Args{"/videos/a.avi", "/x"}));
    EXPECT_EQ(parse({"/?"}).paths, (Args{"/?"})) << "elsewhere a name like any other";
}

// A table for a spreadsheet gets a byte-order mark on Windows when it goes
// to a file, where a double-click opens it; never to a pipe or elsewhere.
TEST(Options, AByteOrderMarkByDefaultOnlyForAFileOnWindows) {
    // Only the one pairing of Windows and a file gives a mark; the remaining two rows cover each
    // condition alone.
    EXPECT_TRUE(DefaultByteOrderMark(Conventions::windows, true));
    EXPECT_FALSE(DefaultByteOrderMark(Conventions::windows, false));
    EXPECT_FALSE(DefaultByteOrderMark(Conventions::posix, true));
    // With --bom or --bom=no the choice is stored as given, whatever the platform, so the default
    // conventions suffice here.
    EXPECT_EQ(ParseOptions({"--csv", "--bom=no", "a.avi"}).options->byteOrderMark, false);
    EXPECT_EQ(ParseOptions({"--csv", "--bom", "a.avi"}).options->byteOrderMark, true);
    // Without --bom the field stays empty, and the choice is left to DefaultByteOrderMark once the
    // output is known.
    EXPECT_FALSE(ParseOptions({"--csv", "a.avi"}).options->byteOrderMark.has_value());
}

TEST(Options, TheHelpFitsEightyColumnsOnEveryPlatform) {
    // Both platforms' texts are checked on any build, since the help differs between them.
    for (const Conventions conventions : {Conventions::posix, Conventions::windows}) {
        const std::string help = HelpText(conventions);
        std::size_t start = 0;
        // Each line is measured from start to the next newline, and start moves past that newline.
        for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
            // The offending line is printed with the failure, so the one to rewrap can be found at
            // once.
            EXPECT_LE(end - start, 80U) << help.substr(start, end - start);
        }
    }
    // On Windows the help points to README.txt and never to the manual page, which only the POSIX
    // help names.
    EXPECT_NE(HelpText(Conventions::windows).find("README.txt"), std::string::npos);
    EXPECT_EQ(HelpText(Conventions::windows).find("vellorin-cli(1)"), std::string::npos);
    EXPECT_NE(HelpText(Conventions::posix).find("vellorin-cli(1)"), std::string::npos);
}

}  // namespace
}  // namespace vellorin::cli
