#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/progress.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Arguments arrive as UTF-16 so that any file name survives; the tool works
// in UTF-8 and writes UTF-8 to the console.
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
        if (size > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    return vellorin::cli::Run(args, std::cout, std::cerr, vellorin::cli::StandardErrorIsTerminal());
}
#else
int main(int argc, char** argv) {
    return vellorin::cli::Run(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                             vellorin::cli::StandardErrorIsTerminal());
}
#endif
