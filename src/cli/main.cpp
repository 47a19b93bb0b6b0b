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
int RunOnStandardStreams(const std::vector<std::string>& args) {
    namespace cli = vellorin::cli;
    cli::HoldClosedStandardStreams();
    cli::StandardInput inBuffer;
    cli::StandardOutput outBuffer(cli::StandardStream::output);
    cli::StandardOutput errBuffer(cli::StandardStream::error);
    std::istream in(&inBuffer);
    std::ostream out(&outBuffer);
    std::ostream err(&errBuffer);
    const cli::Streams streams{&in, cli::StandardInputIsTerminal(), cli::StandardOutputIsTerminal(),
                               cli::StandardErrorIsTerminal()};
    return cli::Run(args, out, err, streams);
}

}  // namespace

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/system_dlls.h"

// Arguments arrive as UTF-16 so that any file name survives; the tool works
// in UTF-8 and writes UTF-8 to the console.
int wmain(int argc, wchar_t** argv) {
    vellorin::platform::LoadDllsFromTheSystemFolderOnly();
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    return RunOnStandardStreams(args);
}
#else
int main(int argc, char** argv) {
    return RunOnStandardStreams(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
