// The codec managers of Windows: the video compression manager (msvfw32)
// and the audio compression manager (msacm32).
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <vfw.h>

#include <cstring>

#include "cli/codec_check.h"

namespace vellorin::cli {
namespace {

class SystemQuery final : public DecoderQuery {
public:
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
        if (HIC decoder = ICLocate(ICTYPE_VIDEO, 0, &format, nullptr, ICMODE_DECOMPRESS); decoder != nullptr) {
            ICClose(decoder);
            return true;
        }
        // A driver registered under the code itself.
        ICINFO info{};
        info.dwSize = sizeof info;
        return ICInfo(ICTYPE_VIDEO, fourcc, &info) != FALSE;
    }

    bool AudioDecoderInstalled(std::uint16_t tag) override {
        ACMFORMATTAGDETAILSW details{};
        details.cbStruct = sizeof details;
        details.dwFormatTag = tag;
        return acmFormatTagDetailsW(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) == MMSYSERR_NOERROR;
    }
};

}  // namespace

std::unique_ptr<DecoderQuery> SystemDecoderQuery() { return std::make_unique<SystemQuery>(); }

}  // namespace vellorin::cli
