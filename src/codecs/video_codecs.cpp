/*
 * Maps a four-byte video codec code to a readable name. The rows are written in no particular
 * order. At compile time a sorted copy of them and a parallel array of packed keys are built, and
 * static_asserts stop the build when the count, the key order, the key form or key uniqueness is
 * off. VideoCodecName searches the packed keys by binary search and takes the name from the row at
 * the same index, so the two arrays must stay in step. Codes it does not know come back as
 * kUnknownVideoPrefix followed by the code itself.
 */
#include "codecs/codec_names.h"

#include <algorithm>
#include <array>

namespace vellorin {
namespace {

// A row holds two views of string literals, which live for the whole program, so the sorted copy
// and the names built from it never outlive their text.
struct VideoCodecRow {
    std::string_view key;  // exactly four bytes, compared byte for byte
    // Never empty, since EveryKeyIsFourPrintableBytes fails the build otherwise; VideoCodecName
    // returns it as a new std::string.
    std::string_view name;
};

// Keys are case-sensitive and unique, so the first match and any exact-match
// lookup agree. A key with several spellings has one row per spelling.
// Two historical entries are left out because no lookup could ever reach
// them: a five-character key, and a second "STVA" shadowed by the first.
constexpr VideoCodecRow kVideoCodecTable[] = {
    {"3IVX", "3ivx"},
    {"3IV1", "3ivx"},
    {"3IV2", "3ivx"},
    {"AASC", "Autodesk Animator Codec"},
    {"AEMI", "Array VideoONE MPEG1-l Capture"},
    {"AFLI", "Autodesk Animator Codec"},
    {"AFLC", "Autodesk Animator Codec"},
    {"AMPG", "Array VideoONE MPEG"},
    {"ANIM", "Intel RDX"},
    {"AP41", "AngelPotion MPEG-4"},
    {"ASV1", "Asus Video 1"},
    {"ASV2", "Asus Video 2"},
    {"ASVX", "Asus Video 2.0"},
    {"AUR2", "AuraVision Aura 2"},
    {"AURA", "AuraVision Aura 1"},
    {"BINK", "Bink Video"},
    {"BT20", "Brooktree MediaStream"},
    {"BTCV", "Brooktree Composite Video"},
    {"BW10", "Broadway MPEG Capture/Compression"},
    {"CC12", "Intel YUV12"},
    {"CDVC", "Canopus DV"},
    {"CFCC", "DPS Perception"},
    {"CGDI", "Camcorder Video"},
    {"CHAM", "Winnov Caviara Cham"},
    {"CJPG", "WebCam JPEG"},
    {"CLJR", "Proprietary YUV 4 pixels"},
    {"CMYK", "Common Data Format in Printing"},
    {"CPLA", "Weitek 4:2:0 YUV Planar"},
    {"CRAM", "Microsoft Video 1"},
    {"CVID", "Cinepak by Supermac"},
    {"CWLT", "Microsoft Color WLT DIB"},
    {"CYUV", "Creative Labs YUV"},
    {"D261", "H.261"},
    {"D263", "H.263"},
    {"div3", "DivX;-) 3"},
    {"DIV3", "DivX;-) MPEG-4 3 ( Low Motion )"},
    {"DIV4", "DivX;-) MPEG-4 4 ( Fast Motion )"},
    {"DIVX", "Open DivX;-) Codec"},
    {"DMB1", "Rainbow Runner Hardware Compression"},
    {"DUCK", "True Motion 1.0"},
    {"DVE2", "DVE-2 Videoconferencing"},
    {"dvcp", "DV Codec( MainConcept ) or Sony Digital Video"},
    {"DVSD", "DV Codec( MainConcept ) or Sony Digital Video"},
    {"DVX1", "DVX1000SP Video Decoder"},
    {"DVX2", "DVX2000S Video Decoder"},
    {"DVX3", "DVX2000S Video Decoder"},
    {"DX50", "DivX 5.0"},
    {"DXT1", "DirectX Texture Compression 1"},
    {"DXT2", "DirectX Texture Compression 2"},
    {"DXT3", "DirectX Texture Compression 3"},
    {"DXT4", "DirectX Texture Compression 4"},
    {"DXT5", "DirectX Texture Compression 5"},
    {"DXTC", "DirectX Texture Compression"},
    {"ESCP", "Eidos Technologies Escape"},
    {"ETV1", "eTreppid Video Codec"},
    {"ETV2", "eTreppid Video Codec"},
    {"ETVC", "eTreppid Video Codec"},
    {"FLIC", "Autodesk FLI/FLC Animation"},
    {"FLJP", "Field Encoded Motion JPEG"},
    {"FRWA", "Forward Motion JPEG with alpha channel"},
    {"FRWD", "Forward Motion JPEG"},
    {"FVF1", "Fractal Video Frame"},
    {"GLZW", "Motion GLZW"},
    {"GPEG", "Motion JPEG"},
    {"GWLT", "Microsoft Greyscale WLT DIB"},
    {"H260", "H.260"},
    {"H261", "H.261"},
    {"H262", "H.262"},
    {"H263", "H.263"},
    {"H264", "H.264"},
    {"H265", "H.265"},
    {"H266", "H.266"},
    {"H267", "H.267"},
    {"H268", "H.268"},
    {"H269", "H.269"},
    {"HFYU", "Huffmann Lossless Codec"},
    {"HMCR", "Rendition Motion Compensation Format"},
    {"I263", "I263"},
    {"I420", "Intel Indeo 4"},
    {"IAN ", "Intel RDX / Indeo4 Codec"},
    {"ICLB", "CellB Vidoeconferencing Codec"},
    {"IGOR", "Power DVD"},
    {"IJPG", "Intergrapg JPEG"},
    {"ILVC", "Intel Layered Video"},
    {"ILVR", "ITU-T H.263+"},
    {"IPDV", "Giga AVI DV Codec"},
    {"IR21", "Intel Indeo 2.1"},
    {"IRAW", "Intel YUV Uncompressed"},
    {"IV30", "Intel Indeo Video 3"},
    {"IV31", "Intel Indeo Video 3.1"},
    {"IV32", "Intel Indeo Video 3.2"},
    {"IV33", "Intel Indeo Video 3.3"},
    {"IV34", "Intel Indeo Video 3.4"},
    {"IV35", "Intel Indeo Video 3.5"},
    {"IV36", "Intel Indeo Video 3.6"},
    {"IV37", "Intel Indeo Video 3.7"},
    {"IV38", "Intel Indeo Video 3.8"},
    {"IV39", "Intel Indeo Video 3.9"},
    {"IV40", "Intel Indeo Video 4.0"},
    {"IV41", "Intel Indeo Video 4.1"},
    {"IV42", "Intel Indeo Video 4.2"},
    {"IV43", "Intel Indeo Video 4.3"},
    {"IV44", "Intel Indeo Video 4.4"},
    {"IV45", "Intel Indeo Video 4.5"},
    {"IV46", "Intel Indeo Video 4.6"},
    {"IV47", "Intel Indeo Video 4.7"},
    {"IV48", "Intel Indeo Video 4.8"},
    {"IV49", "Intel Indeo Video 4.9"},
    {"IV50", "Intel Indeo Video 5.0"},
    {"IV51", "Intel Indeo Video 5.1"},
    {"JPGL", "JPEG Light"},
    {"JPEG", "Still Image JPEG DIB"},
    {"KMVC", "Karl Morton's"},
    {"LEAD", "LEAD Video Codec"},
    {"Ljpg", "LEAD MJPEG Codec"},
    {"M261", "M261"},
    {"M263", "M263"},
    {"MC12", "Motion Compensation Format"},
    {"MCAM", "Motion Compensation Format"},
    {"mJPG", "Motion JPEG including Huffman Tables"},
    {"MJPG", "Motion JPEG DIB"},
    {"MP42", "Microsoft MPEG-4 Video Codec"},
    {"MC4S", "MPEG-4"},
    {"MP43", "Microsoft MPEG-4 Video Codec"},
    {"MPEG", "MPEG1 Video Frame"},
    {"MPG4", "Microsoft MPEG-4 Video Codec"},
    {"MRCA", "MR Codec"},
    {"MRLE", "Microsoft Run Length Encoding"},
    {"MSS1", "Windows Screen Video"},
    {"MSVC", "Microsoft Video 1"},
    {"MWV1", "Aware Motion Wavelets"},
    {"nAVI", "nAVI (SmR)"},
    {"NUV1", "NuppelVideo"},
    {"PDVC", "I-O Data Device DVC Codec"},
    {"PGVV", "Radius Video Vision"},
    {"PHMO", "Photomotion"},
    {"PIM1", "PIM1 ( Pinnacle Systems )"},
    {"PIMJ", "Lossless JPEG ( Pegasus Imaging )"},
    {"qpeq", "QPEG 1.1 Format Video"},
    {"QPEG", "QPEG 1.1 Format Video"},
    {"RGBT", "RGBT ( Computer Concepts )"},
    {"RLE4", "QuickTime Run Length Encoded 4"},
    {"RLE8", "QuickTime Run Length Encoded 8"},
    {"RT21", "Indeo 2.1"},
    {"rv20", "RealVideo G2"},
    {"rv30", "RealVideo 8"},
    {"RVC ", "Intel RDX"},
    {"RVx ", "Intel RDX"},
    {"RVX ", "Intel RDX"},
    {"s422", "VideoCap C210 YUV Codec"},
    {"SDCC", "Sun Digital Camera Codec"},
    {"SFMC", "Crystal Net SFM Codec"},
    {"SMSC", "Radius - proprietary ( SMSD )"},
    {"SMSD", "Radius - proprietary ( SMSC )"},
    {"smsv", "Wavelet Video"},
    {"SPIG", "Radius Spigot"},
    {"SPLC", "Splash Studios ACM Audio Codec"},
    {"SQZ2", "Microsoft VXtreme Video Codec"},
    {"STVA", "ST CMOS Imager Data ( Bayer )"},
    {"STVB", "ST CMOS Imager Data ( Nudged Bayer )"},
    {"STVC", "ST CMOS Imager Data ( Bunched )"},
    {"STVX", "ST CMOS Imager Data ( Extended CODEC Data Format )"},
    {"SV10", "Sorenson Video R1"},
    {"SVQ1", "Sorenson Video R1"},
    {"TLMS", "TeraLogic Motion Infraframe Codec A"},
    {"TLST", "TeraLogic Motion Infraframe Codec B"},
    {"TM20", "True Motion 2.0"},
    {"TM2X", "True Motion 2X"},
    {"TMIC", "TeraLogic Motion Infraframe Codec 2"},
    {"tmot", "TrueMotion Video Compression"},
    {"TMOT", "TrueMotion S"},
    {"TR20", "TrueMotion RT 2.0"},
    {"TSCC", "TechSmith Screen Capture"},
    {"TV10", "Tecomac Low-Bit Rate Codec"},
    {"TY2C", "Trident Decompression Driver"},
    {"UCOD", "ClearVideo ( eMajix )"},
    {"ULTI", "Ultimotion"},
    {"UYVY", "UYVY 4:2:2 byte ordering"},
    {"V422", "21 bit YUV 4:2:2 Format"},
    {"V655", "16 bit YUV 4:2:2 Format"},
    {"VCR1", "ATI VCR 1.0"},
    {"VCR2", "ATI VCR 2.0"},
    {"VCR3", "ATI VCR 3.0"},
    {"VCR4", "ATI VCR 4.0"},
    {"VCR5", "ATI VCR 5.0"},
    {"VCR6", "ATI VCR 6.0"},
    {"VCR7", "ATI VCR 7.0"},
    {"VCR8", "ATI VCR 8.0"},
    {"VCR9", "ATI VCR 9.0"},
    {"VDCT", "Video Maker Pro DIB"},
    {"VDOM", "VDOWave"},
    {"VDOW", "VDOLive"},
    {"VDTZ", "VideoTizer YUV Codec"},
    {"VIDS", "YUV 4:2:2 CCIR 610 for V422"},
    {"VIVO", "Vivo H.263"},
    {"vivo", "Vivo H.263"},
    {"VIXL", "Video XL ( Miro Computer Products AG  )"},
    {"VGPX", "VGPX ( Alaris )"},
    {"VLV1", "VLCAP.DRV"},
    {"VP30", "On2 OpenSource VP-3"},
    {"VP31", "On2 OpenSource VP-3"},
    {"vp30", "On2 OpenSource VP-3"},
    {"vp31", "On2 OpenSource VP-3"},
    {"VX1K", "VX1000S Video Codec"},
    {"VX2K", "VX2000S Video Codec"},
    {"VXSP", "VX1000SP Video Codec"},
    {"WBVC", "W9960"},
    {"WHAM", "Microsoft Video 1"},
    {"wham", "Microsoft Video 1"},
    {"WJPG", "Winbond JPEG"},
    {"WMV1", "Windows Media Video 7"},
    {"WMV2", "Windows Media Video 8"},
    {"WNV1", "Winnov Hardware Compression"},
    {"X263", "X263"},
    {"XLV0", "XL Video Decoder"},
    {"Y211", "YUV 2:1:1 Packed"},
    {"Y411", "YUV 4:1:1 Packed"},
    {"Y41B", "YUV 4:1:1 Planar"},
    {"Y41P", "PC1 4:1:1"},
    {"Y41T", "PC1 4:1:1 with transparency"},
    {"Y42B", "YUV 4:2:2 Planar"},
    {"Y42T", "PCI 4:2:2 with transparency"},
    {"YC12", "Inteel YUV12 Codec"},
    {"YUV8", "Winnov Caviar YUV8"},
    {"YUV9", "YUV9"},
    {"YUY2", "YUYV 4:2:2 byte ordering packed"},
    {"YUYV", "BI_YUYV, Canopus"},
    {"YV12", "YVU12 Planar"},
    {"YVU9", "YVU9 Planar"},
    {"YVYU", "YVYU 4:2:2 byte odering"},
    {"ZPEG", "Metheus Video Zipper"},
};

// The static_assert below pins this at 231, so adding or removing a row also means changing that
// number.
constexpr std::size_t kVideoCodecCount = std::size(kVideoCodecTable);

// The table sorted by key, built at compile time, for a binary search.
constexpr auto kVideoCodecsByKey = [] {
    // Starts as empty rows; copy and sort then run during constant evaluation, which needs the
    // constexpr std::copy and std::sort of C++20.
    std::array<VideoCodecRow, kVideoCodecCount> rows{};
    std::copy(std::begin(kVideoCodecTable), std::end(kVideoCodecTable), rows.begin());
    // string_view's less-than compares bytes, so capitals come before small letters and a space
    // before both: "RVC " < "RVX " < "RVx ", and "DIV3" < "div3".
    std::sort(rows.begin(), rows.end(),
              [](const VideoCodecRow& a, const VideoCodecRow& b) { return a.key < b.key; });
    return rows;
}();

// Checked on the unsorted table, which holds the same rows. "IAN " passes because a space is 0x20,
// while a five-byte key or an empty name fails the build.
constexpr bool EveryKeyIsFourPrintableBytes() {
    for (const auto& row : kVideoCodecTable) {
        if (row.key.size() != 4 || row.name.empty()) return false;
        for (char c : row.key) {
            // Rejects any byte of 0x80 or more whether char is signed (negative, so below 0x20) or
            // unsigned (above 0x7E).
            if (c < 0x20 || c > 0x7E) return false;
        }
    }
    return true;
}

// Finds duplicates only because the sorted copy puts equal keys side by side, so a second "STVA"
// row would sit next to the first. The test is case-sensitive, so "vivo" and "VIVO" both stay.
constexpr bool NoKeyTwice() {
    return std::adjacent_find(kVideoCodecsByKey.begin(), kVideoCodecsByKey.end(),
                              [](const VideoCodecRow& a, const VideoCodecRow& b) {
                                  return a.key == b.key;
                              }) == kVideoCodecsByKey.end();
}

// The keys packed, in the same order: searched without a call a comparison.
constexpr auto kVideoCodecKeys = [] {
    std::array<std::uint32_t, kVideoCodecCount> keys{};
    // Index i here and row i of kVideoCodecsByKey belong together; VideoCodecName turns a found
    // key's position into its row by that index.
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = PackedCode(kVideoCodecsByKey[i].key);
    return keys;
}();

static_assert(kVideoCodecCount == 231);
// The rows were sorted as strings but are searched as packed integers; this stops the build unless
// PackedCode orders the keys the same way, which the lower_bound search needs.
static_assert(std::is_sorted(kVideoCodecKeys.begin(), kVideoCodecKeys.end()));
static_assert(EveryKeyIsFourPrintableBytes());
static_assert(NoKeyTwice());

}  // namespace

// Returns nothing only for a code shorter than four bytes. Traces: "DIVX" gives "Open DivX;-)
// Codec". "divx" has no row, because keys are case-sensitive, so it gives kUnknownVideoPrefix plus
// "divx". "DIVX1" skips the search and gives the prefix plus "DIVX1".
std::optional<std::string> VideoCodecName(std::string_view code) {
    // Covers an empty code too; such a code is too short to be any key and gets no fallback name
    // either.
    if (code.size() < 4) return std::nullopt;
    // The length is given because the literal constructor would stop at the first NUL and make an
    // empty view. Only exactly four NUL bytes match; a longer code that starts with them goes to
    // the fallback.
    if (code == std::string_view("\0\0\0\0", 4)) return std::string(kRawVideoName);

    // Every key is four bytes: a longer code is none of them.
    if (code.size() == 4) {
        // The same PackedCode turns both the table keys and this input into integers, so equal
        // byte sequences compare equal here.
        const std::uint32_t key = PackedCode(code);
        // lower_bound gives the first key not less than the one sought, or the end; the next test
        // confirms an exact match rather than the next larger key.
        const auto it = std::lower_bound(kVideoCodecKeys.begin(), kVideoCodecKeys.end(), key);
        if (it != kVideoCodecKeys.end() && *it == key) {
            // The distance into kVideoCodecKeys is also the index of the matching row in
            // kVideoCodecsByKey.
            return std::string(kVideoCodecsByKey[static_cast<std::size_t>(it - kVideoCodecKeys.begin())].name);
        }
    }

    // Reached for a four-byte code with no row and for every code longer than four bytes; the
    // whole code is appended, bytes past the fourth and unprintable ones included.
    std::string fallback(kUnknownVideoPrefix);
    fallback += code;
    return fallback;
}

}  // namespace vellorin
