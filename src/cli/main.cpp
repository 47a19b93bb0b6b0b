#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/output.h"
#include "cli/progress.h"

namespace {

// The tool writes through these rather than std::cout and std::cerr, so that
// every failed write is seen and its reason known.
int RunOnStandardStreams(const std::vector<std::string>& args, bool errorIsTerminal) {
    namespace cli = vellorin::cli;
    cli::HoldClosedStandardStreams();
    cli::StandardInput inBuffer;
    cli::StandardOutput outBuffer(cli::StandardStream::output);
    cli::StandardOutput errBuffer(cli::StandardStream::error);
    std::istream in(&inBuffer);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    const cli::Streams streams{&in, cli::StandardInputIsTerminal(), cli::StandardOutputIsTerminal(),
                               errorIsTerminal};
    return cli::Run(args, out, err, streams);
}

}  // namespace

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <new>
#include <optional>

#include "output/escape.h"
#include "cli/win32_console.h"
#include "platform/system_dlls.h"
#include "platform/system_message.h"

namespace {

std::string Utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The arguments in UTF-8, each with * or ? expanded, as the console's shell
// leaves wildcards to the program. A pattern that matches nothing, or whose
// folder cannot be listed, is said and ends the run before anything is read.
std::optional<std::vector<std::string>> ArgumentsOf(int argc, wchar_t** argv) {
    namespace cli = vellorin::cli;
    cli::StandardOutput errBuffer(cli::StandardStream::error);
    std::ostream err(&errBuffer);
    try {
        const cli::ExpandedArguments expanded =
            cli::ExpandWildcards(std::vector<std::wstring>(argv + 1, argv + argc));
        for (const std::wstring& pattern : expanded.unmatched) {
            err << "vellorin-cli: " << vellorin::output::EscapeName(Utf8(pattern)) << ": cannot find a file that matches\n";
        }
        for (const auto& [pattern, code] : expanded.unlisted) {
            err << "vellorin-cli: " << vellorin::output::EscapeName(Utf8(pattern)) << ": "
                << vellorin::platform::SystemMessage(code) << '\n';
        }
        if (!expanded.unmatched.empty() || !expanded.unlisted.empty()) {
            err.flush();
            return std::nullopt;
        }
        std::vector<std::string> args;
        for (const std::wstring& arg : expanded.args) args.push_back(Utf8(arg));
        return args;
    } catch (const std::bad_alloc&) {
        err << "vellorin-cli: out of memory\n";
        err.flush();
        return std::nullopt;
    }
}

}  // namespace

// Arguments arrive as UTF-16 so that any file name survives; the tool works
// in UTF-8 and writes UTF-8 to the console.
int wmain(int argc, wchar_t** argv) {
    namespace cli = vellorin::cli;
    vellorin::platform::LoadDllsFromTheSystemFolderOnly();
    // The registry's calls, for the lists of installed codecs.
    vellorin::platform::LoadSystemDllsAhead({L"advapi32.dll"});
    const cli::ConsoleSession console;
    const std::optional<std::vector<std::string>> args = ArgumentsOf(argc, argv);
    if (!args) return 1;
    return RunOnStandardStreams(*args, console.ErrorTakesSequences());
}
#else
int main(int argc, char** argv) {
    return RunOnStandardStreams(std::vector<std::string>(argv + 1, argv + argc),
                                vellorin::cli::StandardErrorIsTerminal());
}
#endif
