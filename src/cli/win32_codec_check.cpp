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

#include "cli/codec_check.h"
#include "platform/system_dlls.h"

namespace vellorin::cli {
namespace {

using platform::FunctionOf;

class SystemQuery final : public DecoderQuery {
public:
    SystemQuery()
        : video_(platform::LoadSystemDll(L"msvfw32.dll")), audio_(platform::LoadSystemDll(L"msacm32.dll")) {}
    ~SystemQuery() override {
        if (video_ != nullptr) FreeLibrary(video_);
        if (audio_ != nullptr) FreeLibrary(audio_);
    }
    SystemQuery(const SystemQuery&) = delete;
    SystemQuery& operator=(const SystemQuery&) = delete;

    bool VideoDecoderInstalled(std::string_view code) override {
        if (code.size() != 4 || locate_ == nullptr || close_ == nullptr || info_ == nullptr) return false;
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
        if (HIC decoder = locate_(ICTYPE_VIDEO, 0, &format, nullptr, ICMODE_DECOMPRESS); decoder != nullptr) {
            close_(decoder);
            return true;
        }
        // A driver registered under the code itself.
        ICINFO info{};
        info.dwSize = sizeof info;
        return info_(ICTYPE_VIDEO, fourcc, &info) != FALSE;
    }

    bool AudioDecoderInstalled(std::uint16_t tag) override {
        if (tagDetails_ == nullptr) return false;
        ACMFORMATTAGDETAILSW details{};
        details.cbStruct = sizeof details;
        details.dwFormatTag = tag;
        return tagDetails_(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR;
    }

private:
    HMODULE video_;
    HMODULE audio_;
    decltype(&ICLocate) locate_ = FunctionOf<decltype(&ICLocate)>(video_, "ICLocate");
    decltype(&ICClose) close_ = FunctionOf<decltype(&ICClose)>(video_, "ICClose");
    decltype(&ICInfo) info_ = FunctionOf<decltype(&ICInfo)>(video_, "ICInfo");
    decltype(&acmFormatTagDetailsW) tagDetails_ =
        FunctionOf<decltype(&acmFormatTagDetailsW)>(audio_, "acmFormatTagDetailsW");
};

}  // namespace

std::unique_ptr<DecoderQuery> SystemDecoderQuery() { return std::make_unique<SystemQuery>(); }

}  // namespace vellorin::cli
