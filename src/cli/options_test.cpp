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
    const struct {
        Args args;
        std::string problem;
    } cases[] = {
        {{"-j"}, "-j needs a value: a whole number from 1 to 256"},
        {{"a.avi", "--reads"}, "--reads needs a value: a whole number from 1 to 256"},
        {{"--files-from"}, "--files-from needs a value: a file of names, or - for standard input"},
        {{"--jobs=0", "a.avi"}, "--jobs takes a whole number from 1 to 256, not '0'"},
        {{"-j", "\x1b[31m", "a.avi"}, "-j takes a whole number from 1 to 256, not '\\x1B[31m'"},
        {{"--jsn", "a.avi"}, "unknown option --jsn; did you mean --json?"},
        {{"--sumary", "a.avi"}, "unknown option --sumary; did you mean --summary?"},
        {{"--recursiv", "a.avi"}, "unknown option --recursiv; did you mean --recursive?"},
        {{"--inst", "a.avi"}, "unknown option --inst; did you mean --installed?"},
        {{"--frobnicate", "a.avi"}, "unknown option --frobnicate"},
        {{"-x", "a.avi"}, "unknown option -x"},
        {{"-dash-file-that-is-not-there.avi"}, "unknown option -d"},
        {{"--json=yes", "a.avi"}, "--json takes no value, not 'yes'"},
        {{"--summary=bogus", "a.avi"}, "--summary takes 'code' or 'format', not 'bogus'"},
        {{"--json", "--csv", "a.avi"}, "--json and --csv are two ways to write the same: give one"},
        {{}, "no PATH to analyse (a file, a folder, or --files-from FILE)"},
        {{"--json"}, "no PATH to analyse (a file, a folder, or --files-from FILE)"},
        {{"-0", "a.avi"}, "-0 says how the names of --files-from end; give --files-from FILE"},
        {{"-", "--files-from", "-"}, "- and --files-from - both read standard input: give one"},
        {{"--installed", "a.avi"}, "--installed lists the installed drivers and takes no PATH"},
        {{"--installed", "-r"}, "-r changes nothing with --installed"},
        {{"--summary", "--installed"}, "--summary changes nothing with --installed"},
        {{"--installed", "--streams"}, "--streams changes nothing with --installed"},
        {{"--installed", "-j", "2"}, "-j changes nothing with --installed"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = ParseOptions(c.args, Conventions::posix);
        EXPECT_FALSE(parsed.options.has_value()) << c.problem;
        EXPECT_EQ(parsed.problem, c.problem);
    }
}

// The hint about names that begin with '-' is given only where such a file
// is there to be meant.
TEST(Options, TheHintForADashNameComesOnlyWithSuchAFile) {
    testing::ScratchFolder folder;
    const std::string name = (folder.Path() / "x").string();
    folder.Write("-clip.avi", "");
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const ParsedOptions there = ParseOptions({"-clip.avi"}, Conventions::posix);
    const ParsedOptions missing = ParseOptions({"-clop.avi"}, Conventions::posix);
    std::filesystem::current_path(old);
    EXPECT_EQ(there.problem,
              "unknown option -c (a file whose name begins with '-' follows '--', or write it as ./-clip.avi)");
    EXPECT_EQ(missing.problem, "unknown option -c");
}

TEST(Options, TakesWhatTheArgumentsAskFor) {
    const auto parse = [](const Args& args, Conventions conventions = Conventions::posix) {
        const ParsedOptions parsed = ParseOptions(args, conventions);
        EXPECT_TRUE(parsed.options.has_value()) << parsed.problem;
        return parsed.options.value_or(Options{});
    };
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
    EXPECT_EQ(parse({"--summary", "a"}).summaryBy, SummaryBy::code);
    EXPECT_EQ(parse({"--files-from", "-", "--json", "-0"}).filesFrom, "-");
    EXPECT_TRUE(parse({"--installed", "--csv"}).installed);
    // Windows: "/?" is the help, every other argument that begins with '/' a path.
    EXPECT_TRUE(parse({"/?"}, Conventions::windows).help);
    EXPECT_EQ(parse({"/videos/a.avi", "/x"}, Conventions::windows).paths, (Args{"/videos/a.avi", "/x"}));
    EXPECT_EQ(parse({"/?"}).paths, (Args{"/?"})) << "elsewhere a name like any other";
}

TEST(Options, TheHelpFitsEightyColumnsOnEveryPlatform) {
    for (const Conventions conventions : {Conventions::posix, Conventions::windows}) {
        const std::string help = HelpText(conventions);
        std::size_t start = 0;
        for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
            EXPECT_LE(end - start, 80U) << help.substr(start, end - start);
        }
    }
    EXPECT_NE(HelpText(Conventions::windows).find("README.txt"), std::string::npos);
    EXPECT_EQ(HelpText(Conventions::windows).find("vellorin-cli(1)"), std::string::npos);
    EXPECT_NE(HelpText(Conventions::posix).find("vellorin-cli(1)"), std::string::npos);
}

}  // namespace
}  // namespace vellorin::cli
