// Lists the drivers of many generated cases, for the comparison of the
// Windows calls under Wine with the prefix reader. Each case N has its
// driver and description keys under Software\VellorinDiff\CaseN of
// HKEY_LOCAL_MACHINE and its profile file caseN.ini in the given folder.
//
//   inventory_probe CASES INI_FOLDER [SYSTEM_REG]
//
// The Windows build reads the real registry and profile calls; the others
// read SYSTEM_REG and the .ini files with the prefix reader. Both print, for
// each case, whether the section had text and the items in the order the
// walks append them, with bytes outside printable ASCII as \xNN and a
// backslash doubled.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "output/escape.h"
#include "output/format.h"
#include "inventory/inventory.h"
#ifdef _WIN32
#include "inventory/win32_sources.h"
#else
#include "inventory/wine_files.h"
#endif

namespace {

using namespace vellorin::inventory;

// The walks' two keys, moved under a case's own key.
class CaseRegistry final : public RegistrySource {
public:
    CaseRegistry(RegistrySource& registry, int number) : registry_(registry) {
        root_ = "Software\\VellorinDiff\\Case" + std::to_string(number) + "\\";
    }
    long OpenKey(const char* subKey, Key& key) override {
        std::string path = subKey;
        if (path == kDriversKey) path = root_ + "drivers32";
        if (path == kDescriptionsKey) path = root_ + "drivers.desc";
        return registry_.OpenKey(path.c_str(), key);
    }
    long EnumValueName(Key key, std::uint32_t index, char* name, std::uint32_t& capacity) override {
        return registry_.EnumValueName(key, index, name, capacity);
    }
    long QueryValue(Key key, const char* valueName, char* data, std::uint32_t& size) override {
        return registry_.QueryValue(key, valueName, data, size);
    }
    long CloseKey(Key key) override { return registry_.CloseKey(key); }

private:
    RegistrySource& registry_;
    std::string root_;
};

struct PrintingSink final : DriverSink {
    void AddAudio(std::string_view item) override { std::printf("A %s\n", vellorin::output::EscapeForTerminal(item).c_str()); }
    void AddVideo(std::string_view item) override { std::printf("V %s\n", vellorin::output::EscapeForTerminal(item).c_str()); }
};

#ifndef _WIN32
std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: inventory_probe CASES INI_FOLDER [SYSTEM_REG]\n");
        return 2;
    }
    const int cases = std::atoi(argv[1]);
    const std::string folder = argv[2];
#ifdef _WIN32
    WindowsRegistry registry;
#else
    if (argc < 4) return 2;
    RegistryFile registry(ReadAll(argv[3]));
#endif
    for (int number = 0; number < cases; ++number) {
        const std::string ini = folder + "/case" + std::to_string(number) + ".ini";
#ifdef _WIN32
        WindowsProfile profile(ini);
#else
        ProfileText profile(ReadAll(ini));
#endif
        CaseRegistry caseRegistry(registry, number);
        PrintingSink sink;
        std::printf("case %d\n", number);
        std::printf("section %s\n", ListInstalledDrivers(caseRegistry, profile, sink) ? "yes" : "no");
    }
    return 0;
}
