// The codec managers of Windows: the video compression manager (msvfw32)
// and the audio compression manager (msacm32). Neither is one of the
// system's known DLLs, so they are not imported: they are loaded from the
// system folder by their full path, and only when --check asks them.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <vfw.h>

#include <cstring>
#include <string>

#include "cli/codec_check.h"
#include "platform/system_dlls.h"
#include "platform/system_message.h"

namespace vellorin::cli {
namespace {

using platform::FunctionOf;

class SystemQuery final : public DecoderQuery {
public:
    SystemQuery(HMODULE video, HMODULE audio) : video_(video), audio_(audio) {}
    ~SystemQuery() override {
        FreeLibrary(video_);
        FreeLibrary(audio_);
    }
    SystemQuery(const SystemQuery&) = delete;
    SystemQuery& operator=(const SystemQuery&) = delete;

    // Every function the questions need; else the one missing.
    [[nodiscard]] const char* Missing() const {
        if (locate_ == nullptr) return "ICLocate";
        if (open_ == nullptr) return "ICOpen";
        if (close_ == nullptr) return "ICClose";
        if (tagDetails_ == nullptr) return "acmFormatTagDetailsW";
        return nullptr;
    }

    bool VideoDecoderInstalled(std::string_view code) override {
        if (code.size() != 4) return false;
        DWORD fourcc = 0;
        std::memcpy(&fourcc, code.data(), 4);
        // A decompressor that takes frames of this compression; the size is a
        // plausible one, as drivers may look at it.
        BITMAPINFOHEADER format{};
        format.biSize = sizeof format;
        format.biWidth = 320;
        format.biHeight = 240;
        format.biPlanes = 1;
        format.biBitCount = 24;
        format.biCompression = fourcc;
        format.biSizeImage = 320 * 240 * 3;
        HIC decoder = locate_(ICTYPE_VIDEO, 0, &format, nullptr, ICMODE_DECOMPRESS);
        // Else a driver registered under the code itself, if it opens for
        // decompression: an entry whose driver file is gone (a codec pack
        // uninstalled) is no decoder.
        if (decoder == nullptr) decoder = open_(ICTYPE_VIDEO, fourcc, ICMODE_DECOMPRESS);
        if (decoder == nullptr) return false;
        close_(decoder);
        return true;
    }

    bool AudioDecoderInstalled(std::uint16_t tag) override {
        ACMFORMATTAGDETAILSW details{};
        details.cbStruct = sizeof details;
        details.dwFormatTag = tag;
        return tagDetails_(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR;
    }

private:
    HMODULE video_;
    HMODULE audio_;
    decltype(&ICLocate) locate_ = FunctionOf<decltype(&ICLocate)>(video_, "ICLocate");
    decltype(&ICOpen) open_ = FunctionOf<decltype(&ICOpen)>(video_, "ICOpen");
    decltype(&ICClose) close_ = FunctionOf<decltype(&ICClose)>(video_, "ICClose");
    decltype(&acmFormatTagDetailsW) tagDetails_ =
        FunctionOf<decltype(&acmFormatTagDetailsW)>(audio_, "acmFormatTagDetailsW");
};

// A codec manager from the system folder; null, with the reason, when it
// cannot be loaded.
HMODULE LoadManager(const char* name, std::string& why) {
    const std::wstring dll(name, name + std::strlen(name));
    HMODULE manager = platform::LoadSystemDll(dll.c_str());
    if (manager == nullptr) {
        const DWORD error = GetLastError();
        why = std::string("cannot load ") + name + ": " + platform::SystemMessage(error);
    }
    return manager;
}

}  // namespace

std::unique_ptr<DecoderQuery> SystemDecoderQuery(std::string& why) {
    HMODULE video = LoadManager("msvfw32.dll", why);
    if (video == nullptr) return nullptr;
    HMODULE audio = LoadManager("msacm32.dll", why);
    if (audio == nullptr) {
        FreeLibrary(video);
        return nullptr;
    }
    auto query = std::make_unique<SystemQuery>(video, audio);
    if (const char* missing = query->Missing()) {
        why = std::string("the codec managers have no ") + missing;
        return nullptr;
    }
    return query;
}

}  // namespace vellorin::cli
