// --installed: the drivers of a Wine prefix, and the order of the audio list.
#include "cli/installed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/cli_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>

#include "support/child_process.h"
#endif

namespace vellorin::cli {
namespace {

namespace fs = std::filesystem;

class InstalledTest : public vellorin::testing::CliFixture {};

#ifndef _WIN32
// Sets WINEPREFIX for one test and puts the old value back.
class ScopedWinePrefix {
public:
    explicit ScopedWinePrefix(const fs::path& prefix) {
        if (const char* old = std::getenv("WINEPREFIX")) old_ = old;
        setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    ~ScopedWinePrefix() {
        if (old_) setenv("WINEPREFIX", old_->c_str(), 1); else unsetenv("WINEPREFIX");
    }

private:
    std::optional<std::string> old_;
};

TEST_F(InstalledTest, ListsTheDriversOfTheWinePrefix) {
    fs::create_directories(dir_ / "drive_c" / "windows");
    Write("system.reg", "WINE REGISTRY Version 2\n\n"
                        "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 1\n"
                        "\"msacm.zz\"=\"z.acm\"\n\"vidc.b\"=\"b.dll\"\n\"vidc.a\"=\"a\\xe9.dll\"\n"
                        "\"msacm.aa\"=\"a.acm\"\n");
    Write("drive_c/windows/system.ini", "[drivers32]\nMSACM.MM=m.acm\nVIDC.C=c.dll\n");
    const ScopedWinePrefix prefix(dir_);

    EXPECT_EQ(Call({"--installed"}), 0);
    EXPECT_EQ(out_.str(),
              "Audio :\nmsacm.aa : a.acm : \nMSACM.MM : m.acm\nmsacm.zz : z.acm : \n"
              "Video :\nvidc.a : a\\xE9.dll : \nvidc.b : b.dll : \nVIDC.C : c.dll\n");

    EXPECT_EQ(Call({"--installed", "--json"}), 0);
    EXPECT_EQ(out_.str(), "{\"audio\":[\"msacm.aa : a.acm : \",\"MSACM.MM : m.acm\",\"msacm.zz : z.acm : \"],"
                          "\"video\":[\"vidc.a : a\u00e9.dll : \",\"vidc.b : b.dll : \",\"VIDC.C : c.dll\"]}\n");
}

// Wine's own system.ini names its drivers in small letters, which the rule
// of the section leaves out (as the Windows program does): the lists stay as
// the rule gives them, and a note says how many were left out and why.
TEST_F(InstalledTest, SaysWhatTheSectionsRuleLeftOutForItsCase) {
    fs::create_directories(dir_ / "drive_c" / "windows");
    Write("system.reg", "WINE REGISTRY Version 2\n");
    Write("drive_c/windows/system.ini", "[drivers32]\nMSACM.imaadpcm=imaadp32.acm\nmsacm.l3acm=l3codeca.acm\n"
                                        "vidc.mrle=msrle32.dll\nVidc.cvid=iccvid.dll\nvidc.none\nwavemapper=msacm32.drv\n");
    const ScopedWinePrefix prefix(dir_);

    EXPECT_EQ(Call({"--installed", "--csv"}), 0);
    EXPECT_EQ(out_.str(), "list,item\r\naudio,MSACM.imaadpcm : imaadp32.acm\r\n");
    EXPECT_EQ(err_.str(), "vellorin-cli: system.ini: 3 entries of [drivers32] left out: the list takes only keys "
                          "that begin with VIDC or MSACM in capitals, as the Windows program does\n");
    EXPECT_EQ(Call({"--installed", "-q"}), 0);
    EXPECT_EQ(err_.str(), "");
}

// The registry's rule takes value names in small letters alone: a driver
// registered as VIDC.XVID is left out (as the Windows program does), and a
// note says how many were and why. A value that would not be listed in any
// case (no data) is not counted.
TEST_F(InstalledTest, SaysWhatTheRegistrysRuleLeftOutForItsCase) {
    Write("system.reg", "WINE REGISTRY Version 2\n\n"
                        "[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\Drivers32] 1\n"
                        "\"VIDC.XVID\"=\"xvid.dll\"\n\"Msacm.l3\"=\"l3.acm\"\n\"vidc.mrle\"=\"msrle32.dll\"\n"
                        "\"VIDC.EMPTY\"=\"\"\n\"wavemapper\"=\"msacm32.drv\"\n");
    const ScopedWinePrefix prefix(dir_);

    EXPECT_EQ(Call({"--installed"}), 0);
    EXPECT_EQ(out_.str(), "Audio :\nVideo :\nvidc.mrle : msrle32.dll : \n");
    EXPECT_EQ(err_.str(), "vellorin-cli: registry: 2 values of drivers32 left out: the list takes only names "
                          "that begin with vidc or msacm in small letters, as the Windows program does\n");
    EXPECT_EQ(Call({"--installed", "--quiet"}), 0);
    EXPECT_EQ(err_.str(), "");
}

TEST_F(InstalledTest, WithoutAPrefixSaysSo) {
    const ScopedWinePrefix prefix(dir_ / "no-prefix");
    EXPECT_EQ(Call({"--installed"}), 1);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("no Wine prefix at"), std::string::npos) << err_.str();
    EXPECT_EQ(Call({"--installed", "a.avi"}), kUsageError);
}
#endif

#ifndef _WIN32
// Hostile files in the place of a prefix's system.reg or system.ini: each
// ends the run at once with status 1 and one line naming the file and why.
TEST_F(InstalledTest, RefusesPrefixFilesThatAreNotPlainFiles) {
    const ScopedWinePrefix prefix(dir_);
    const fs::path reg = dir_ / "system.reg";
    const fs::path ini = dir_ / "drive_c" / "windows" / "system.ini";
    fs::create_directories(ini.parent_path());
    const std::string goodReg = "WINE REGISTRY Version 2\n";
    struct Case {
        const char* what;
        fs::path file;
        std::function<void(const fs::path&)> make;
        std::string why;
    };
    const auto fifo = [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); };
    const auto folder = [](const fs::path& path) { fs::create_directory(path); };
    const auto zero = [](const fs::path& path) { fs::create_symlink("/dev/zero", path); };
    const auto huge = [](const fs::path& path) {
        std::ofstream(path).put('x');
        fs::resize_file(path, (std::uintmax_t{128} << 20) + 1);
    };
    const Case cases[] = {
        {"registry FIFO", reg, fifo, "not a regular file (a FIFO)"},
        {"registry folder", reg, folder, "not a regular file (a folder)"},
        {"registry device", reg, zero, "not a regular file (a character device)"},
        {"registry too large", reg, huge, "larger than 128 MiB"},
        {"profile FIFO", ini, fifo, "not a regular file (a FIFO)"},
        {"profile folder", ini, folder, "not a regular file (a folder)"},
        {"profile device", ini, zero, "not a regular file (a character device)"},
        {"profile too large", ini, huge, "larger than 128 MiB"},
    };
    for (const Case& c : cases) {
        fs::remove_all(reg);
        fs::remove_all(ini);
        if (c.file != reg) Write("system.reg", goodReg);
        c.make(c.file);
        const auto report = vellorin::testing::RunInChild(
            [&] {
                const int status = Call({"--installed"});
                return std::to_string(status) + "|" + out_.str() + "|" + err_.str();
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(report) << c.what << ": did not end";
        EXPECT_EQ(*report, "1||vellorin-cli: " + c.file.string() + ": " + c.why + "\n") << c.what;
    }
    fs::remove_all(reg);
    fs::remove_all(ini);
}
#endif

// Items that compare equal without regard to case but differ in their bytes
// land where the list box's binary search happens to meet them: many of each,
// in a random order, show whether that path is followed exactly.
std::vector<std::string> ItemsWithManyEqualOnes(std::size_t count) {
    std::vector<std::string> items;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245U + 12345U;
        return seed >> 16;
    };
    static const char* const kStems[] = {"msacm.ab", "msacm.aB", "MSACM.AB", "msacm.b", "msacm.B", "msacm._x", "msacm.~"};
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(std::string(kStems[next() % 7]) + " : " + std::to_string(next() % 3) + ".acm");
    }
    return items;
}

#ifndef _WIN32
// The list box's way, one item at a time into a vector, with the comparison
// the README gives for builds other than Windows: bytes, A-Z taken as a-z.
std::vector<std::string> InsertedOneByOne(const std::vector<std::string>& items) {
    const auto compare = [](const std::string& a, const std::string& b) {
        const auto lower = [](char c) { return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (lower(a[i]) != lower(b[i])) return lower(a[i]) < lower(b[i]) ? -1 : 1;
        }
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    };
    std::vector<std::string> sorted;
    for (const auto& item : items) {
        long min = 0;
        long max = static_cast<long>(sorted.size()) - 1;
        long at = -1;
        while (min <= max) {
            const long index = (min + max) / 2;
            const int order = compare(sorted[static_cast<std::size_t>(index)], item);
            if (order == 0) {
                at = index;
                break;
            }
            if (order > 0) max = index - 1; else min = index + 1;
        }
        sorted.insert(sorted.begin() + (at >= 0 ? at : min), item);
    }
    return sorted;
}

TEST(Installed, SortsTheAudioListAsInsertingOneByOneDoes) {
    for (const std::size_t count : {0U, 1U, 2U, 3U, 10U, 100U, 3000U}) {
        const auto items = ItemsWithManyEqualOnes(count);
        EXPECT_EQ(AsSortedListBox(items), InsertedOneByOne(items)) << count << " items";
    }
    const std::vector<std::string> mixed = {"msacm.zz", "MSACM.MM", "msacm.aa", "MSACM.AA", "msacm.Aa", "msacm.10",
                                            "msacm.9", "msacm.[b]", "msacm.ab", "msacm.a-b", "msacm. b"};
    EXPECT_EQ(AsSortedListBox(mixed), InsertedOneByOne(mixed));
}
#endif

#ifdef _WIN32
// The items as a real sorted list box shows them after adding them one by one.
std::vector<std::string> ShownByASortedListBox(const std::vector<std::string>& items) {
    const HWND list = CreateWindowExW(0, L"LISTBOX", L"", LBS_SORT | LBS_HASSTRINGS, 0, 0, 100, 100, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(list, nullptr);
    for (const auto& item : items) {
        wchar_t wide[128] = {};
        MultiByteToWideChar(CP_ACP, 0, item.c_str(), -1, wide, 128);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
    }
    std::vector<std::string> shown;
    for (int i = 0; i < static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0)); ++i) {
        wchar_t wide[128] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(wide));
        char narrow[128] = {};
        WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, 128, nullptr, nullptr);
        shown.emplace_back(narrow);
    }
    DestroyWindow(list);
    return shown;
}

TEST(Installed, OrdersManyEqualItemsAsASortedListBoxDoes) {
    const auto items = ItemsWithManyEqualOnes(1500);
    EXPECT_EQ(AsSortedListBox(items), ShownByASortedListBox(items));
}

// The audio list of --installed comes in the order of the window's sorted
// list box: the same items added to a real one must come back the same.
TEST(Installed, SortsTheAudioListAsASortedListBoxDoes) {
    const std::vector<std::string> items = {
        "msacm.zz : z.acm : ", "MSACM.MM : m.acm", "msacm.aa : a.acm : ", "msacm._x : u.acm : ",
        "msacm.~t : t.acm : ", "msacm.1 : one.acm : ", "msacm.10 : ten.acm : ", "msacm.9 : nine.acm : ",
        "msacm.-d : d.acm : ", "msacm.'q : q.acm : ", "MSACM.AA : A.ACM", "msacm.Aa : a.acm : ",
        "msacm.\xe9t\xe9 : e.acm : ", "msacm.ez : z.acm : ", "msacm. b : b.acm : ", "msacm.[b] : b.acm : ",
        "msacm.a-b : c.acm : ", "msacm.ab : d.acm : ",
    };
    EXPECT_EQ(AsSortedListBox(items), ShownByASortedListBox(items));
}
#endif

}  // namespace
}  // namespace vellorin::cli
