// The main window's load sequence: the installed drivers into the two lists,
// then the file the command line names.
#include "app/form1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/avi_builder.h"
#include "support/dialog_watcher.h"
#include "support/form1_fixture.h"
#include "support/scratch_folder.h"
#include "support/scratch_registry.h"
#include "inventory/win32_sources.h"

namespace vellorin::app {
namespace {

using namespace form1;
using testing::MessageBoxRecorder;
using testing::ScratchFolder;
using testing::Form1Test;
using testing::Inventory;
using testing::Items;
using testing::kInitialPath;

TEST_F(Form1Test, ListsAudioSortedAndVideoInTheOrderAdded) {
    Inventory inventory;
    inventory.registryAudio = {"msacm.zz : z.acm : Z", "msacm.aa : a.acm : A"};
    inventory.registryVideo = {"vidc.zz : z.dll : Z", "vidc.aa : a.dll : A"};
    inventory.iniAudio = {"MSACM.mm : m.acm"};
    inventory.iniVideo = {"VIDC.BB : b.dll", std::string("VIDC.CC : c\x01\x1f.dll")};
    Load(Services(L"", inventory));
    EXPECT_EQ(ListItems(kList1),
              (Items{L"msacm.aa : a.acm : A", L"MSACM.mm : m.acm", L"msacm.zz : z.acm : Z"}));
    // Control bytes show as their control pictures, as in the result labels.
    EXPECT_EQ(ListItems(kList2), (Items{L"vidc.zz : z.dll : Z", L"vidc.aa : a.dll : A", L"VIDC.BB : b.dll",
                                        L"VIDC.CC : c\u2401\u241f.dll"}));
}

TEST_F(Form1Test, TakesUpTheCommandLineByItsQuoteRules) {
    ScratchFolder folder;
    const std::wstring movie =
        folder.Write(L"My Films a.avi", avi::File({avi::VideoStream("DIVX"), avi::AudioStream(0x55)})).wstring();
    const std::wstring text = folder.Write(L"notes.txt", "just some text, not a RIFF file").wstring();

    struct Case {
        std::wstring argument;
        std::wstring text1;
        std::optional<std::wstring> message;
        std::wstring audio;
        std::wstring video;
    };
    const Case cases[] = {
        {L"", kInitialPath, std::nullopt, L"<none>", L"<none>"},
        {L"   ", kInitialPath, std::nullopt, L"<none>", L"<none>"},
        {movie, movie, std::nullopt, L"MPEG Layer-3", L"Open DivX;-) Codec"},
        {L"\"" + movie + L"\"", movie, std::nullopt, L"MPEG Layer-3", L"Open DivX;-) Codec"},
        {L"\"" + movie, movie, std::nullopt, L"MPEG Layer-3", L"Open DivX;-) Codec"},
        {L"\"", L"", L"Can't open file...", L"", L""},
        {L"\"" + movie + L"\" ", movie + L"\" ", L"Can't open file...", L"", L""},
        {text, text, L"No valid AVI file...", L"", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        MessageBoxRecorder boxes;
        Load(Services(c.argument));
        EXPECT_EQ(Text(kText1), c.text1);
        EXPECT_EQ(Text(kLabel1), c.audio);
        EXPECT_EQ(Text(kLabel2), c.video);
        if (c.message) {
            ASSERT_EQ(boxes.boxes.size(), 1U);
            const auto& box = boxes.boxes[0];
            EXPECT_EQ(box.text, *c.message);
            EXPECT_EQ(box.title, L"Vellorin");
            EXPECT_EQ(box.buttons, Items{L"OK"});
            EXPECT_FALSE(box.hasIcon);
            EXPECT_FALSE(box.ownerVisible) << "shown before the main window";
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        DestroyWindow(form1_);
    }
}

TEST_F(Form1Test, LeavesTheCommandLineAloneWhenTheSectionReadYieldsNothing) {
    ScratchFolder folder;
    const auto movie = folder.Write(L"a.avi", avi::File({avi::VideoStream("DIVX")})).wstring();
    Inventory inventory;
    inventory.sectionRead = false;
    MessageBoxRecorder boxes;
    Load(Services(movie, inventory));
    EXPECT_EQ(Text(kText1), kInitialPath);
    EXPECT_EQ(Text(kLabel2), L"<none>");
    EXPECT_TRUE(boxes.boxes.empty());
}

// The Load sequence with the real registry and profile calls: a scratch key
// stands in for HKEY_LOCAL_MACHINE and a scratch file for system.ini.
class InstalledDriversTest : public Form1Test {
protected:

    app::AppServices RealInventory(const std::filesystem::path& ini, std::wstring argument) {
        auto services = Services(std::move(argument));
        services.listInstalledDrivers = [ini](inventory::DriverSink& sink) {
            inventory::WindowsRegistry registry;
            inventory::WindowsProfile profile(ini.string());
            return inventory::ListInstalledDrivers(registry, profile, sink);
        };
        return services;
    }

    testing::ScratchMachineKey machine_;
    ScratchFolder folder_;
};

TEST_F(InstalledDriversTest, ListsTheRegistryThenTheSection) {
    using namespace std::string_literals;
    machine_.SetValue(inventory::kDriversKey, "msacm.zz", REG_SZ, "z.acm\0"s);
    machine_.SetValue(inventory::kDriversKey, "vidc.xx", REG_SZ, "x.dll\0"s);
    machine_.SetValue(inventory::kDriversKey, "vidc.yy", REG_SZ, "y.dll\0"s);
    machine_.SetValue(inventory::kDescriptionsKey, "x.dll", REG_SZ, "X codec\0"s);
    const auto ini = folder_.Write("system.ini", "[drivers32]\r\nMSACM.AA=a.acm\r\nVIDC.ABCD=abcd32.dll\r\n");
    const auto movie = folder_.Write("a.avi", avi::File({avi::VideoStream("CVID")}));

    Load(RealInventory(ini, movie.wstring()));
    EXPECT_EQ(ListItems(kList1), (Items{L"MSACM.AA : a.acm", L"msacm.zz : z.acm : "}));
    EXPECT_EQ(ListItems(kList2), (Items{L"vidc.xx : x.dll : X codec", L"vidc.yy : y.dll : ", L"VIDC.ABCD : abcd32.dll"}));
    EXPECT_EQ(Text(kLabel2), L"Cinepak by Supermac");
}

TEST_F(InstalledDriversTest, AMissingSectionKeepsTheCommandLineFileFromBeingAnalysed) {
    const auto ini = folder_.Write("system.ini", "[boot]\r\nshell=explorer.exe\r\n");
    const auto movie = folder_.Write("a.avi", avi::File({avi::VideoStream("CVID")}));
    MessageBoxRecorder boxes;
    Load(RealInventory(ini, movie.wstring()));
    EXPECT_EQ(Text(kText1), kInitialPath);
    EXPECT_EQ(Text(kLabel2), L"<none>");
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace vellorin::app
