/*
 * Maps codes found in media headers to the family name of their codec: four-byte video codes,
 * two-byte audio format tags and SubFormat GUID strings, each through its own table. The video
 * table is written in groups by family. At compile time it is copied twice, once sorted by exact
 * code and once by a case-folded code, and each copy gets a parallel array of numeric keys that
 * VideoFormat binary-searches, exact keys first. The audio and GUID tables are written already
 * sorted and are searched as they stand. Static assertions stop the build when an order these
 * searches need is broken, and the *Table functions return the tables in source order.
 */
#include "codecs/codec_formats.h"

#include "codecs/codec_names.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

namespace vellorin {
namespace {

// Where the facts come from. Audio: the format tags registered for the wave
// format, as the MinGW-w64 headers installed with the Windows compilers list
// them (mmreg.h), every one, named after its registered name; SubFormat
// GUIDs from the same headers (mfapi.h). Video: published FourCC registries
// and the codes AVI files are seen to carry, each case a key of its own. For
// both, ffprobe (Debian's ffmpeg) was asked which codec it decodes each code
// as: a code it decodes as one codec has that codec's family here. A code
// whose family is not known has no row: its format is none, never a guess.
// Decoders find a video code without regard to case when no spelling of
// theirs is the same byte for byte; so does VideoFormat, and the spellings of
// one code that differ in case alone are of one family.
//
// The family names, one spelling each.
constexpr std::string_view kMpeg4 = "MPEG-4 Visual";
// The Microsoft MPEG-4 versions are three families of their own, kept apart from kMpeg4; their
// codes map to these and not to MPEG-4 Visual.
constexpr std::string_view kMsMpeg4v1 = "Microsoft MPEG-4 v1";
constexpr std::string_view kMsMpeg4v2 = "Microsoft MPEG-4 v2";
constexpr std::string_view kMsMpeg4v3 = "Microsoft MPEG-4 v3";
constexpr std::string_view kH264 = "H.264";
constexpr std::string_view kHevc = "HEVC";
constexpr std::string_view kVvc = "VVC";
constexpr std::string_view kMpeg1 = "MPEG-1 Video";
// kMpeg2 also takes generic codes such as MPEG, mpeg and H262; plain MPEG-1 codes such as MPG1 map
// to kMpeg1 instead.
constexpr std::string_view kMpeg2 = "MPEG-2 Video";
constexpr std::string_view kMjpeg = "Motion JPEG";
constexpr std::string_view kDv = "DV";
constexpr std::string_view kH263 = "H.263";
constexpr std::string_view kH261 = "H.261";
// kRaw is the one family for the uncompressed picture layouts, the RGB codes and the YUV codes
// alike, listed at the end of the video table.
constexpr std::string_view kRaw = "Uncompressed";
constexpr std::string_view kMsRle = "Microsoft RLE";
constexpr std::string_view kMsVideo1 = "Microsoft Video 1";
// Indeo 3, 4 and 5 are separate families, each with its own IV3x, IV4x or IV5x codes; Indeo 2 is
// spelled inline in its rows.
constexpr std::string_view kIndeo3 = "Indeo 3";
constexpr std::string_view kIndeo4 = "Indeo 4";
constexpr std::string_view kIndeo5 = "Indeo 5";
constexpr std::string_view kVp3 = "VP3";
constexpr std::string_view kVp6 = "VP6";
constexpr std::string_view kVp7 = "VP7";
// kVc1 gathers WMV3, WMVA and WVC1 under one family, while WMV1 and WMV2 remain families of their
// own.
constexpr std::string_view kVc1 = "VC-1";
constexpr std::string_view kUtVideo = "Ut Video";
constexpr std::string_view kMagicYuv = "MagicYUV";
constexpr std::string_view kProRes = "ProRes";
constexpr std::string_view kFlic = "FLIC";

// Audio family names that many tags share, such as kAac, which tags from 0x00B0 up to 0xA106 map
// to. One constant per family keeps the spelling identical in every row that uses it.
constexpr std::string_view kPcm = "PCM";
constexpr std::string_view kFloat = "IEEE float";
constexpr std::string_view kAlaw = "A-law";
constexpr std::string_view kMulaw = "mu-law";
constexpr std::string_view kImaAdpcm = "IMA ADPCM";
constexpr std::string_view kOkiAdpcm = "OKI ADPCM";
constexpr std::string_view kG721 = "G.721 ADPCM";
constexpr std::string_view kG722 = "G.722";
constexpr std::string_view kG723 = "G.723";
// kG723 and kG7231 are separate families: 0x0042 and 0x0043 map to G.723.1, while 0x0059 and
// 0x0093 map to G.723.
constexpr std::string_view kG7231 = "G.723.1";
constexpr std::string_view kG726 = "G.726 ADPCM";
constexpr std::string_view kG728 = "G.728";
constexpr std::string_view kG729 = "G.729";
constexpr std::string_view kGsm = "GSM 6.10";
constexpr std::string_view kMpegAudio = "MPEG Audio";
// kMp3 is kept apart from kMpegAudio: tag 0x0055 has Layer 3's own name, while 0x0050 maps to the
// general MPEG Audio family.
constexpr std::string_view kMp3 = "MPEG Audio Layer 3";
constexpr std::string_view kAc3 = "AC-3";
constexpr std::string_view kDts = "DTS";
constexpr std::string_view kAac = "AAC";
constexpr std::string_view kWma = "WMA";
// kWmaPro is a family apart from kWma: 0x0160 and 0x0161 map to WMA, and 0x0162 and 0x0164 map to
// WMA Pro.
constexpr std::string_view kWmaPro = "WMA Pro";
constexpr std::string_view kAmr = "AMR";
// AMR-WB is kept apart from kAmr, and AMR-WB+ from both: 0x7361 is AMR, 0x7362 is AMR-WB and
// 0x7363 is AMR-WB+.
constexpr std::string_view kAmrWb = "AMR-WB";
constexpr std::string_view kVorbis = "Vorbis";
// kVoxware names the family of tags 0x0062 and 0x0069; the other Voxware tags carry a model in
// their name.
constexpr std::string_view kVoxware = "Voxware";
constexpr std::string_view kCelp54 = "CELP 54";
constexpr std::string_view kCelp68 = "CELP 68";
constexpr std::string_view kDvAudio = "DV Audio";
constexpr std::string_view kOnAvc = "On2 AVC";
// kLhSbc names three neighbouring tags, 0x1102 to 0x1104.
constexpr std::string_view kLhSbc = "Lernout & Hauspie SBC";

// Every code a key of its own, case included: "XVID" and "xvid" alike.
constexpr VideoFormatRow kVideoFormats[] = {
    // MPEG-4 Part 2 and its many writers
    {"3IV2", kMpeg4}, {"3iv2", kMpeg4}, {"3IVX", kMpeg4}, {"3ivx", kMpeg4}, {"BLZ0", kMpeg4}, {"DCOD", kMpeg4},
    {"DIGI", kMpeg4}, {"DIVX", kMpeg4}, {"divx", kMpeg4}, {"DivX", kMpeg4}, {"DM4V", kMpeg4}, {"DMK2", kMpeg4},
    {"DX50", kMpeg4}, {"dx50", kMpeg4}, {"DXGM", kMpeg4}, {"DYM4", kMpeg4}, {"EM4A", kMpeg4}, {"EPHV", kMpeg4},
    {"FMP4", kMpeg4}, {"fmp4", kMpeg4}, {"FVFW", kMpeg4}, {"fvfw", kMpeg4}, {"GEOV", kMpeg4}, {"GEOX", kMpeg4},
    {"HDX4", kMpeg4}, {"M4CC", kMpeg4}, {"M4S2", kMpeg4}, {"m4s2", kMpeg4}, {"M4T3", kMpeg4}, {"MP4S", kMpeg4},
    {"mp4s", kMpeg4}, {"MP4V", kMpeg4}, {"mp4v", kMpeg4}, {"QMP4", kMpeg4}, {"RMP4", kMpeg4}, {"SEDG", kMpeg4},
    {"SIPP", kMpeg4}, {"SMP4", kMpeg4}, {"smp4", kMpeg4}, {"UMP4", kMpeg4}, {"ump4", kMpeg4}, {"VSPX", kMpeg4},
    {"WV1F", kMpeg4}, {"XVID", kMpeg4}, {"xvid", kMpeg4}, {"XviD", kMpeg4}, {"XVIX", kMpeg4}, {"xvix", kMpeg4},
    {"ZMP4", kMpeg4},
    // The three Microsoft MPEG-4 versions, and the codecs made from them
    {"MP41", kMsMpeg4v1}, {"MPG4", kMsMpeg4v1}, {"mpg4", kMsMpeg4v1},
    {"DIV2", kMsMpeg4v2}, {"div2", kMsMpeg4v2}, {"MP42", kMsMpeg4v2}, {"mp42", kMsMpeg4v2},
    {"3IVD", kMsMpeg4v3}, {"3ivd", kMsMpeg4v3}, {"AP41", kMsMpeg4v3}, {"COL0", kMsMpeg4v3}, {"col0", kMsMpeg4v3},
    {"COL1", kMsMpeg4v3}, {"col1", kMsMpeg4v3}, {"DIV3", kMsMpeg4v3}, {"div3", kMsMpeg4v3}, {"DIV4", kMsMpeg4v3},
    {"div4", kMsMpeg4v3}, {"DIV5", kMsMpeg4v3}, {"div5", kMsMpeg4v3}, {"DIV6", kMsMpeg4v3}, {"div6", kMsMpeg4v3},
    {"DVX3", kMsMpeg4v3}, {"MP43", kMsMpeg4v3}, {"mp43", kMsMpeg4v3}, {"MPG3", kMsMpeg4v3}, {"mpg3", kMsMpeg4v3},
    // H.264, HEVC, VVC
    {"AVC1", kH264}, {"avc1", kH264}, {"AVIN", kH264}, {"DAVC", kH264}, {"GAVC", kH264}, {"H264", kH264},
    {"h264", kH264}, {"INMC", kH264}, {"Q264", kH264}, {"SMV2", kH264}, {"tshd", kH264}, {"UMSV", kH264},
    {"V264", kH264}, {"VSSH", kH264}, {"X264", kH264}, {"x264", kH264},
    {"H265", kHevc}, {"h265", kHevc}, {"HEV1", kHevc}, {"hev1", kHevc}, {"HEVC", kHevc}, {"hevc", kHevc},
    {"HVC1", kHevc}, {"hvc1", kHevc}, {"X265", kHevc}, {"x265", kHevc},
    {"H266", kVvc}, {"VVC1", kVvc}, {"vvc1", kVvc},
    // On2, Google, AOM
    {"VP30", kVp3}, {"vp30", kVp3}, {"VP31", kVp3}, {"vp31", kVp3}, {"VP50", "VP5"},
    {"VP60", kVp6}, {"VP61", kVp6}, {"VP62", kVp6}, {"VP6A", kVp6}, {"VP6F", kVp6}, {"vp6f", kVp6}, {"FLV4", kVp6},
    {"VP70", kVp7}, {"VP71", kVp7}, {"VP72", kVp7},
    {"VP80", "VP8"}, {"VP90", "VP9"}, {"AV01", "AV1"}, {"av01", "AV1"},
    // MPEG-1 and MPEG-2
    {"AEMI", kMpeg1}, {"AMPG", kMpeg1}, {"BW10", kMpeg1}, {"MPG1", kMpeg1}, {"mpg1", kMpeg1}, {"PIM1", kMpeg1},
    {"XMPG", kMpeg1},
    {"DVR ", kMpeg2}, {"EM2V", kMpeg2}, {"H262", kMpeg2}, {"LMP2", kMpeg2}, {"M701", kMpeg2}, {"M702", kMpeg2},
    {"M703", kMpeg2}, {"M704", kMpeg2}, {"M705", kMpeg2}, {"MMES", kMpeg2}, {"mmes", kMpeg2}, {"MP2V", kMpeg2},
    {"mp2v", kMpeg2}, {"MPEG", kMpeg2}, {"mpeg", kMpeg2}, {"MPG2", kMpeg2}, {"mpg2", kMpeg2}, {"mpgv", kMpeg2},
    {"PIM2", kMpeg2}, {"slif", kMpeg2}, {"VCR2", kMpeg2},
    // Motion JPEG and its relatives
    {"ACDV", kMjpeg}, {"AVDJ", kMjpeg}, {"AVRn", kMjpeg}, {"CJPG", kMjpeg}, {"DMB1", kMjpeg}, {"dmb1", kMjpeg},
    {"FLJP", kMjpeg}, {"FRWA", kMjpeg}, {"FRWD", kMjpeg}, {"GPEG", kMjpeg}, {"IJPG", kMjpeg}, {"ijpg", kMjpeg},
    {"JPEG", kMjpeg}, {"jpeg", kMjpeg}, {"JPGL", kMjpeg}, {"LJPG", kMjpeg}, {"Ljpg", kMjpeg}, {"MJPA", kMjpeg},
    {"MJPB", kMjpeg}, {"MJPG", kMjpeg}, {"mJPG", kMjpeg}, {"mjpg", kMjpeg}, {"QIVG", kMjpeg}, {"SLMJ", kMjpeg},
    {"WJPG", kMjpeg},
    {"MJLS", "JPEG-LS"}, {"MJ2C", "JPEG 2000"}, {"mjp2", "JPEG 2000"},
    // DV
    {"AVd1", kDv}, {"CDV5", kDv}, {"CDVC", kDv}, {"cdvc", kDv}, {"CDVH", kDv}, {"dv25", kDv}, {"DV25", kDv},
    {"dv50", kDv}, {"DV50", kDv}, {"dvc ", kDv}, {"dvcp", kDv}, {"DVCP", kDv}, {"dvcs", kDv}, {"dvh1", kDv},
    {"dvh3", kDv}, {"dvh4", kDv}, {"dvh5", kDv}, {"dvh6", kDv}, {"dvhd", kDv}, {"DVHD", kDv}, {"dvhp", kDv},
    {"dvhq", kDv}, {"dvpp", kDv}, {"dvsd", kDv}, {"DVSD", kDv}, {"dvsl", kDv}, {"DVSL", kDv}, {"IPDV", kDv},
    {"PDVC", kDv}, {"pdvc", kDv}, {"SL25", kDv}, {"SLDV", kDv},
    // H.261, H.263 and Sorenson Spark
    {"D261", kH261}, {"H261", kH261}, {"h261", kH261}, {"M261", kH261},
    {"D263", kH263}, {"H263", kH263}, {"h263", kH263}, {"I263", kH263}, {"i263", kH263}, {"ILVR", kH263},
    {"L263", kH263}, {"M263", kH263}, {"T263", kH263}, {"U263", kH263}, {"VIV1", kH263}, {"viv1", kH263},
    {"VIVO", kH263}, {"vivo", kH263}, {"VX1K", kH263}, {"X263", kH263},
    {"FLV1", "Sorenson Spark"}, {"S263", "Sorenson Spark"}, {"s263", "Sorenson Spark"},
    // Windows Media
    {"WMV1", "WMV1"}, {"wmv1", "WMV1"}, {"WMV2", "WMV2"}, {"wmv2", "WMV2"},
    {"WMV3", kVc1}, {"wmv3", kVc1}, {"WMVA", kVc1}, {"WVC1", kVc1}, {"wvc1", kVc1},
    {"WMVP", "WMV Image"}, {"WVP2", "WMV Image"},
    {"MSS1", "Microsoft Screen 1"}, {"MSS2", "Microsoft Screen 2"},
    {"CRAM", kMsVideo1}, {"cram", kMsVideo1}, {"MSVC", kMsVideo1}, {"msvc", kMsVideo1}, {"WHAM", kMsVideo1},
    {"wham", kMsVideo1},
    {{"\x01\x00\x00\x00", 4}, kMsRle}, {{"\x02\x00\x00\x00", 4}, kMsRle}, {"MRLE", kMsRle}, {"mrle", kMsRle},
    {"RLE4", kMsRle}, {"RLE8", kMsRle},
    // Intel Indeo
    {"IR21", "Indeo 2"}, {"RT21", "Indeo 2"}, {"rt21", "Indeo 2"},
    {"IV30", kIndeo3}, {"IV31", kIndeo3}, {"iv31", kIndeo3}, {"IV32", kIndeo3}, {"iv32", kIndeo3},
    {"IV33", kIndeo3}, {"IV34", kIndeo3}, {"IV35", kIndeo3}, {"IV36", kIndeo3}, {"IV37", kIndeo3},
    {"IV38", kIndeo3}, {"IV39", kIndeo3},
    {"IV40", kIndeo4}, {"IV41", kIndeo4}, {"iv41", kIndeo4}, {"IV42", kIndeo4}, {"IV43", kIndeo4},
    {"IV44", kIndeo4}, {"IV45", kIndeo4}, {"IV46", kIndeo4}, {"IV47", kIndeo4}, {"IV48", kIndeo4},
    {"IV49", kIndeo4},
    {"IV50", kIndeo5}, {"iv50", kIndeo5}, {"IV51", kIndeo5},
    // Lossless and intermediate codecs
    {"CFHD", "CineForm"}, {"cfhd", "CineForm"}, {"CLLC", "Canopus Lossless"}, {"CHQX", "Canopus HQX"},
    {"CUVC", "Canopus HQ"}, {"AVdn", "DNxHD"}, {"FFV1", "FFV1"}, {"FFVH", "FFVHuff"}, {"HFYU", "Huffyuv"},
    {"LAGS", "Lagarith"}, {"LOCO", "LOCO"}, {"MSZH", "MSZH"}, {"ZLIB", "ZLIB"}, {"MPNG", "PNG"},
    {"PNG1", "PNG"}, {"png ", "PNG"}, {"SNOW", "Snow"}, {"YLC0", "YUY2 Lossless"}, {"Hap1", "Hap"},
    {"Hap5", "Hap"}, {"HapY", "Hap"}, {"SHQ0", "SpeedHQ"}, {"SHQ1", "SpeedHQ"}, {"SHQ2", "SpeedHQ"},
    {"SHQ3", "SpeedHQ"}, {"SHQ4", "SpeedHQ"}, {"SHQ5", "SpeedHQ"}, {"SHQ7", "SpeedHQ"}, {"SHQ9", "SpeedHQ"},
    {"ap4h", kProRes}, {"apch", kProRes}, {"apcn", kProRes}, {"apco", kProRes}, {"apcs", kProRes},
    {"ULH0", kUtVideo}, {"ULH2", kUtVideo}, {"ULH4", kUtVideo}, {"ULRA", kUtVideo}, {"ULRG", kUtVideo},
    {"ULY0", kUtVideo}, {"ULY2", kUtVideo}, {"ULY4", kUtVideo}, {"UQRA", kUtVideo}, {"UQRG", kUtVideo},
    {"UQY2", kUtVideo},
    {"M8G0", kMagicYuv}, {"M8RA", kMagicYuv}, {"M8RG", kMagicYuv}, {"M8Y0", kMagicYuv}, {"M8Y2", kMagicYuv},
    {"M8Y4", kMagicYuv}, {"M8YA", kMagicYuv}, {"MAGY", kMagicYuv},
    // Screen and game capture
    {"CSCD", "CamStudio"}, {"FPS1", "Fraps"}, {"FSV1", "Flash Screen Video"}, {"G2M2", "GoToMeeting"},
    {"G2M3", "GoToMeeting"}, {"G2M4", "GoToMeeting"}, {"TDSC", "TDSC"}, {"TSCC", "TechSmith Screen Capture"},
    {"tscc", "TechSmith Screen Capture"}, {"TSC2", "TechSmith Screen Capture 2"}, {"ZMBV", "ZMBV"},
    // Older codecs of one maker each
    {"AASC", "Autodesk Animator"}, {"aasc", "Autodesk Animator"}, {"AFLC", kFlic}, {"AFLI", kFlic},
    {"FLIC", kFlic}, {"AMVF", "AMV"}, {"ASV1", "ASUS V1"}, {"ASV2", "ASUS V2"}, {"AUR2", "AuraVision Aura 2"},
    {"AURA", "AuraVision Aura"}, {"BINK", "Bink Video"}, {"CLJR", "Cirrus Logic AccuPak"},
    {"cvid", "Cinepak"}, {"CVID", "Cinepak"}, {"CYUV", "Creative YUV"}, {"cyuv", "Creative YUV"},
    {"drac", "Dirac"}, {"DUCK", "TrueMotion 1"}, {"PVEZ", "TrueMotion 1"}, {"TM20", "TrueMotion 2"},
    {"TR20", "TrueMotion 2"}, {"ESCP", "Escape"}, {"ICOD", "Apple Intermediate Codec"},
    {"KMVC", "Karl Morton's Video"}, {"NUV1", "NuppelVideo"}, {"Q1.0", "QPEG"}, {"Q1.1", "QPEG"},
    {"QPEG", "QPEG"}, {"qpeq", "QPEG"}, {"rpza", "Apple Video"}, {"RPZA", "Apple Video"}, {"azpr", "Apple Video"},
    {"rv20", "RealVideo 2"}, {"rv30", "RealVideo 3"}, {"RV40", "RealVideo 4"}, {"CAVS", "AVS"}, {"AVS2", "AVS2"}, {"smc ", "Apple Graphics"}, {"8BPS", "Planar RGB"},
    {"SV10", "Sorenson Video 1"}, {"SVQ1", "Sorenson Video 1"}, {"svq1", "Sorenson Video 1"},
    {"SVQ3", "Sorenson Video 3"}, {"tga ", "Targa"}, {"theo", "Theora"}, {"THEO", "Theora"},
    {"UCOD", "ClearVideo"}, {"ULTI", "Ultimotion"}, {"VCR1", "ATI VCR1"}, {"VIXL", "Miro VideoXL"},
    {"WNV1", "Winnov WNV1"}, {"XXAN", "Xan"},
    // Subtitles as pictures, carried as a video stream
    {"DXSB", "XSUB"},
    // Pictures as they are: RGB, YUV in its many layouts
    {{"\x00\x00\x00\x00", 4}, kRaw}, {{"\x03\x00\x00\x00", 4}, kRaw}, {"2vuy", kRaw}, {"AYUV", kRaw},
    {"CPLA", kRaw}, {"GREY", kRaw}, {"HDYC", kRaw}, {"I420", kRaw}, {"i420", kRaw}, {"IRAW", kRaw},
    {"IYUV", kRaw}, {"iyuv", kRaw}, {"NV12", kRaw}, {"NV21", kRaw}, {"r210", kRaw}, {"R210", kRaw},
    {"R10k", kRaw}, {"raw ", kRaw}, {"RGB ", kRaw}, {"RGB2", kRaw}, {"RGBT", kRaw}, {"UYNV", kRaw}, {"UYVY", kRaw},
    {"uyvy", kRaw}, {"v210", kRaw}, {"V210", kRaw}, {"v308", kRaw}, {"v408", kRaw}, {"v410", kRaw},
    {"V422", kRaw}, {"V655", kRaw}, {"VDTZ", kRaw}, {"Y211", kRaw}, {"Y411", kRaw}, {"Y41B", kRaw},
    {"Y41P", kRaw}, {"Y41T", kRaw}, {"Y422", kRaw}, {"Y42B", kRaw}, {"Y42T", kRaw}, {"Y800", kRaw},
    {"Y8  ", kRaw}, {"YUV9", kRaw}, {"yuv2", kRaw}, {"yuv4", kRaw}, {"YUY2", kRaw}, {"yuy2", kRaw},
    {"YUYV", kRaw}, {"yuyv", kRaw}, {"YV12", kRaw}, {"yv12", kRaw}, {"YV16", kRaw}, {"YVU9", kRaw},
    {"YVYU", kRaw}, {"yvyu", kRaw},
};

// Every registered tag, and tags files carry that are not registered, in
// ascending order.
constexpr AudioFormatRow kAudioFormats[] = {
    {0x0001, kPcm},
    {0x0002, "MS ADPCM"},
    {0x0003, kFloat},
    {0x0004, "VSELP"},
    {0x0005, "CVSD"},
    {0x0006, kAlaw},
    {0x0007, kMulaw},
    {0x0008, kDts},
    {0x0009, "DRM"},
    {0x000A, "WMA Voice"},
    {0x000B, "WMA Voice"},
    {0x0010, kOkiAdpcm},
    {0x0011, kImaAdpcm},
    {0x0012, "MediaSpace ADPCM"},
    {0x0013, "Sierra ADPCM"},
    {0x0014, "G.723 ADPCM"},
    {0x0015, "DIGISTD"},
    {0x0016, "DIGIFIX"},
    {0x0017, kOkiAdpcm},
    {0x0018, "Media Vision ADPCM"},
    {0x0019, "HP CU"},
    {0x001A, "HP Dynamic Voice"},
    {0x0020, "Yamaha ADPCM"},
    {0x0021, "Sonarc"},
    {0x0022, "TrueSpeech"},
    {0x0023, "Echo SC-1"},
    {0x0024, "AudioFile AF36"},
    {0x0025, "aptX"},
    {0x0026, "AudioFile AF10"},
    {0x0027, "Prosody 1612"},
    {0x0028, "LRC"},
    {0x0030, "AC-2"},
    {0x0031, kGsm},
    {0x0032, "MSN Audio"},
    {0x0033, "Antex ADPCME"},
    {0x0034, "VQLPC"},
    {0x0035, "DigiReal"},
    {0x0036, "DigiADPCM"},
    {0x0037, "CR10"},
    {0x0038, "VBX ADPCM"},
    {0x0039, kImaAdpcm},
    {0x003A, "Echo SC-3"},
    {0x003B, "Rockwell ADPCM"},
    {0x003C, "Rockwell DigiTalk"},
    {0x003D, "Xebec"},
    {0x0040, kG721},
    {0x0041, "G.728 CELP"},
    {0x0042, kG7231},
    {0x0043, kG7231},
    {0x0044, kG729},
    {0x0045, kG726},
    {0x0050, kMpegAudio},
    {0x0052, "RT24"},
    {0x0053, "PAC"},
    {0x0055, kMp3},
    {0x0059, kG723},
    {0x0060, "Cirrus"},
    {0x0061, "ESPCM"},
    {0x0062, kVoxware},
    {0x0063, "ATRAC"},
    {0x0064, kG726},
    {0x0065, kG722},
    {0x0066, "DSAT"},
    {0x0067, "DSAT Display"},
    {0x0069, kVoxware},
    {0x0070, "Voxware AC8"},
    {0x0071, "Voxware AC10"},
    {0x0072, "Voxware AC16"},
    {0x0073, "Voxware AC20"},
    {0x0074, "Voxware RT24"},
    {0x0075, "Voxware MetaSound"},
    {0x0076, "Voxware RT29HW"},
    {0x0077, "Voxware VR12"},
    {0x0078, "Voxware VR18"},
    {0x0079, "Voxware TQ40"},
    {0x007A, "Voxware SC3"},
    {0x007B, "Voxware SC3"},
    {0x0080, "SoftSound"},
    {0x0081, "Voxware TQ60"},
    {0x0082, "MSRT24"},
    {0x0083, kG729},
    {0x0084, "MVI2"},
    {0x0085, kG726},
    {0x0086, kGsm},
    {0x0088, "ISIAudio"},
    {0x0089, "OnLive!"},
    {0x008A, "FT SX20"},
    {0x008B, kG721},
    {0x008C, kG729},
    {0x008D, "Congruency"},
    {0x0091, "SBC24"},
    {0x0092, kAc3},
    {0x0093, kG723},
    {0x0094, "Prosody 8 kb/s"},
    {0x0097, "ZyXEL ADPCM"},
    {0x0098, "LPCBB"},
    {0x0099, "Studer Packed"},
    {0x00A0, "PhonyTalk"},
    {0x00A1, kGsm},
    {0x00A2, "G.720a"},
    {0x00A3, kG7231},
    {0x00A4, "TETRA ACELP"},
    {0x00B0, kAac},
    {0x00FF, kAac},
    {0x0100, "Rhetorex ADPCM"},
    {0x0101, "IRAT"},
    {0x0111, kG7231},
    {0x0112, "Siren"},
    {0x0120, "Philips CELP"},
    {0x0121, "Grundig"},
    {0x0123, kG723},
    {0x0125, "Sanyo LD ADPCM"},
    {0x0130, "ACELP.net"},
    {0x0131, "ACELP 4800"},
    {0x0132, "ACELP 8V3"},
    {0x0133, kG729},
    {0x0134, kG729},
    {0x0135, "ACELP.KELVIN"},
    {0x0136, kAmr},
    {0x0140, kG726},
    {0x0141, kCelp68},
    {0x0142, kCelp54},
    {0x0150, "PureVoice"},
    {0x0151, "PureVoice Half Rate"},
    {0x0155, "GSM"},
    {0x0160, kWma},
    {0x0161, kWma},
    {0x0162, kWmaPro},
    {0x0163, "WMA Lossless"},
    {0x0164, kWmaPro},
    {0x0166, "XMA2"},
    {0x0170, "NAP ADPCM"},
    {0x0171, kMulaw},
    {0x0172, kAlaw},
    {0x0173, "NAP 16K"},
    {0x0174, "SyCom SYC008"},
    {0x0175, kG726},
    {0x0176, kCelp54},
    {0x0177, kCelp68},
    {0x0178, "Knowledge Adventure ADPCM"},
    {0x0180, kAac},
    {0x0190, kDts},
    {0x0200, "Creative ADPCM"},
    {0x0202, "FastSpeech8"},
    {0x0203, "FastSpeech10"},
    {0x0210, "UHER ADPCM"},
    {0x0215, kDvAudio},
    {0x0216, kDvAudio},
    {0x0220, "Quarterdeck"},
    {0x0230, "I-Link VC"},
    {0x0240, "Raw Sport"},
    {0x0241, kAc3},
    {0x0249, "Generic Passthrough"},
    {0x0250, "HSX"},
    {0x0251, "RPELP"},
    {0x0260, "CS2"},
    {0x0270, "Sony SCX"},
    {0x0271, "Sony SCY"},
    {0x0272, "ATRAC3"},
    {0x0273, "Sony SPC"},
    {0x0280, "Telum Audio"},
    {0x0281, "Telum IA Audio"},
    {0x0285, "Norcom ADPCM"},
    {0x028F, kG722},
    {0x0300, "FM Towns"},
    {0x0350, "Micronas"},
    {0x0351, "CELP833"},
    {0x0400, "Brooktree Digital"},
    {0x0401, "Intel Music Coder"},
    {0x0402, "Indeo Audio"},
    {0x0450, "QDesign Music"},
    {0x0500, kOnAvc},
    {0x0501, kOnAvc},
    {0x0680, "VMPCM"},
    {0x0681, "TPC"},
    {0x08AE, "LightWave Lossless"},
    {0x1000, "GSM"},
    {0x1001, "Olivetti ADPCM"},
    {0x1002, "Olivetti CELP"},
    {0x1003, "Olivetti SBC"},
    {0x1004, "Olivetti OPR"},
    {0x1100, "Lernout & Hauspie"},
    {0x1101, "Lernout & Hauspie CELP"},
    {0x1102, kLhSbc},
    {0x1103, kLhSbc},
    {0x1104, kLhSbc},
    {0x1400, "Norris"},
    {0x1401, "ISIAudio"},
    {0x1500, "MusiCompress"},
    {0x1600, kAac},
    {0x1601, kAac},
    {0x1602, kAac},
    {0x1608, kAac},
    {0x1609, kAac},
    {0x160A, kAac},
    {0x160B, kAac},
    {0x1610, kAac},
    {0x181C, "Voxware RT24"},
    {0x1971, "Sonic Foundry Lossless"},
    {0x1979, "Innings ADPCM"},
    {0x1C07, "SX8300P"},
    {0x1C0C, "SX5363S"},
    {0x1F03, "CU-SeeMe"},
    {0x1FC4, "ALF2"},
    {0x2000, kAc3},
    {0x2001, kDts},
    {0x2048, "Sonic"},
    {0x3313, "MakeAVIS"},
    {0x4143, kAac},
    {0x4201, kAmr},
    {0x4243, kG726},
    {0x434C, "LEAD Speech"},
    {0x5346, "SWF ADPCM"},
    {0x564C, kVorbis},
    {0x566F, kVorbis},
    {0x5756, "WavPack"},
    {0x674F, kVorbis},
    {0x6750, kVorbis},
    {0x6751, kVorbis},
    {0x676F, kVorbis},
    {0x6770, kVorbis},
    {0x6771, kVorbis},
    {0x6C61, "ALAC"},
    {0x6C75, kMulaw},
    {0x7000, "3Com NBX"},
    {0x704F, "Opus"},
    {0x706D, kAac},
    {0x7361, kAmr},
    {0x7362, kAmrWb},
    {0x7363, "AMR-WB+"},
    {0x7A21, kAmr},
    {0x7A22, kAmr},
    {0xA100, kG7231},
    {0xA101, "AVQSBC"},
    {0xA102, "Comverse SBC"},
    {0xA103, kG729},
    {0xA104, kAmrWb},
    {0xA105, kG726},
    {0xA106, kAac},
    {0xA107, kG726},
    {0xA108, "ASAO"},
    {0xA109, "Speex"},
    {0xA10A, "MASC"},
    {0xA10B, "Spectrum analyzer output"},
    {0xA10C, "Spectrum analyzer output"},
    {0xA10D, kGsm},
    {0xA10E, "GSM 6.20"},
    {0xA10F, "GSM 6.60"},
    {0xA110, "GSM 6.90"},
    {0xA111, kAmrWb},
    {0xA112, kG722},
    {0xA113, kG728},
    {0xA114, kG729},
    {0xA115, "Siren"},
    {0xA116, "iLBC"},
    {0xA117, "RadioTime"},
    {0xA118, "NICE ACA"},
    {0xA119, "NICE ADPCM"},
    {0xA11A, kG721},
    {0xA11B, kG726},
    {0xA11C, "G.722.1"},
    {0xA11D, kG728},
    {0xA11E, kG729},
    {0xA11F, kG729},
    {0xA120, kG7231},
    {0xA121, "LBC"},
    {0xA122, kG728},
    {0xA123, kG729},
    {0xA124, "Codian"},
    {0xAC40, "AC-4"},
    {0xF1AC, "FLAC"},
};

// SubFormat GUIDs that are not format tags (mfapi.h), and the one DFPWM
// streams carry.
constexpr GuidFormatRow kGuidFormats[] = {
    {"{36B7927C-3D87-4A2A-9196-A21AD9E935E6}", "AC-4"},
    {"{38FAC13A-1D81-6143-A40D-CE53CA607CD1}", "DFPWM"},
    {"{45B37C1B-8C70-4E59-A7BE-A1E42C81C80D}", kDts},
    {"{7998B2A0-17DD-49B6-8DFA-9B278552A2AC}", "AC-4"},
    {"{8D2FD10B-5841-4A6B-8905-588FEC1ADED9}", kVorbis},
    {"{A2E58EB7-0FA9-48BB-A40C-FA0E156D0645}", kDts},
    {"{A7FB87AF-2D02-42FB-A4D4-05CD93843BDD}", "E-AC-3"},
    {"{C2FE6F0A-4E3C-4DF1-9B60-50863091E4B9}", kDts},
    {"{E06D802C-DB46-11CF-B4D1-00805F6CBBEA}", kAc3},
    {"{E06D8032-DB46-11CF-B4D1-00805F6CBBEA}", kPcm},
    {"{E06D8033-DB46-11CF-B4D1-00805F6CBBEA}", kDts},
};

// The video rows by code, for a binary search; built when compiling.
constexpr auto kVideoByCode = [] {
    // A std::array copy is needed because kVideoFormats keeps its grouped source order for
    // VideoFormatTable, and std::sort needs storage of its own. Sorting inside a constexpr lambda
    // makes the sorted table a compile-time constant with no start-up cost.
    std::array<VideoFormatRow, std::size(kVideoFormats)> rows{};
    std::copy(std::begin(kVideoFormats), std::end(kVideoFormats), rows.begin());
    // Ordered as std::string_view compares, byte by byte. So "DIVX" sorts before "DivX", because
    // upper-case letters have smaller byte values than lower-case ones.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.code < b.code; });
    return rows;
}();

// A code with the letters a-z taken as A-Z (no other byte changes), its
// four bytes packed into one number: cheap to compare, also while the
// table is sorted when compiling.
using FoldedCode = std::uint32_t;
// Packs the first byte into the highest eight bits and each later byte below it, so comparing two
// results compares the codes byte by byte. A code shorter than four bytes is padded with zero
// bytes, and bytes past the fourth are ignored. For example, "XviD", "xvid" and "XVID" all give
// the same number.
constexpr FoldedCode Folded(std::string_view code) {
    FoldedCode folded = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Testing i < code.size() keeps a short code in bounds; its missing bytes count as zero.
        const auto c = static_cast<unsigned char>(i < code.size() ? code[i] : '\0');
        // Only a-z is folded. Digits, spaces, punctuation and bytes of 0x80 and above are kept as
        // they are, so "VP6F" and "vp6f" meet, while "Q1.0" folds to itself.
        folded = folded << 8 | (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return folded;
}

// The video rows by their code so folded, for the second search.
constexpr auto kVideoByFoldedCode = [] {
    // Starts from the exact-code order, but the re-sort below sets the order on its own. Rows
    // whose codes differ only in case end up next to each other, in an order that std::sort does
    // not promise to keep.
    auto rows = kVideoByCode;
    // Comparing Folded values orders codes by their upper-cased bytes: "DIVX", "DivX" and "divx"
    // fall together, and "DIV3" sorts before them because '3' is below 'X'.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return Folded(a.code) < Folded(b.code); });
    return rows;
}();

// The codes of both, packed and folded, in their rows' order: searched by
// comparing numbers.
template <auto Pack, std::size_t N>
constexpr std::array<std::uint32_t, N> Keys(const std::array<VideoFormatRow, N>& rows) {
    // Pack is applied to each row in place, so keys[i] always belongs to rows[i]. VideoFormat
    // relies on this when it turns a position in the keys into the row to read.
    std::array<std::uint32_t, N> keys{};
    // Pack is called at compile time, so both PackedCode and Folded have to be constexpr for these
    // arrays to build.
    for (std::size_t i = 0; i < N; ++i) keys[i] = Pack(rows[i].code);
    return keys;
}
// The exact keys follow kVideoByCode's order only if PackedCode orders codes as their byte
// comparison does; the assertion below checks this for every row.
constexpr auto kVideoCodes = Keys<PackedCode>(kVideoByCode);
// The folded keys are sorted by construction, because kVideoByFoldedCode was sorted by this same
// function.
constexpr auto kVideoFoldedCodes = Keys<Folded>(kVideoByFoldedCode);

// Each of these fails the build when a search below would be given keys out of order: lower_bound
// on unsorted input can miss a row that is there.
static_assert(std::is_sorted(kVideoCodes.begin(), kVideoCodes.end()));
static_assert(std::is_sorted(kVideoFoldedCodes.begin(), kVideoFoldedCodes.end()));
// is_sorted allows equal neighbours, so a tag written twice would pass; lower_bound would then
// return the first of the two.
static_assert(std::is_sorted(std::begin(kAudioFormats), std::end(kAudioFormats),
                             [](const auto& a, const auto& b) { return a.tag < b.tag; }));
// Rows are ordered as their strings compare byte by byte, so a new GUID goes where its text sorts,
// not where its numeric value would.
static_assert(std::is_sorted(std::begin(kGuidFormats), std::end(kGuidFormats),
                             [](const auto& a, const auto& b) { return a.guid < b.guid; }));

}  // namespace

// Looks up the exact spelling first, then any spelling that differs only in the case of a-z. For
// "DivX" the first search hits its own row. "Xvid" has no row, so the first search misses and the
// folded search finds the rows of XVID, xvid and XviD, all MPEG-4 Visual.
std::optional<std::string_view> VideoFormat(std::string_view code) {
    // Every code of the table is four bytes: a code of another size is none.
    if (code.size() != 4) return std::nullopt;
    const std::uint32_t packed = PackedCode(code);
    // lower_bound gives the first key not below packed. It is a hit only if it equals packed,
    // which is checked next, because a miss still returns the next larger key or the end.
    const auto it = std::lower_bound(kVideoCodes.begin(), kVideoCodes.end(), packed);
    // The key's offset from the start is the row's index in kVideoByCode, because Keys built the
    // two in step.
    if (it != kVideoCodes.end() && *it == packed) return kVideoByCode[static_cast<std::size_t>(it - kVideoCodes.begin())].format;
    const FoldedCode folded = Folded(code);
    // Among several rows that fold to one key, lower_bound returns the first in the folded table's
    // order; which one it is does not change the answer when spellings that differ only in case
    // share a family.
    const auto same = std::lower_bound(kVideoFoldedCodes.begin(), kVideoFoldedCodes.end(), folded);
    // No spelling matches even with case ignored, as for "ABCD", so the result is nullopt.
    if (same == kVideoFoldedCodes.end() || *same != folded) return std::nullopt;
    // The offset into the folded keys indexes kVideoByFoldedCode, as in the exact search.
    return kVideoByFoldedCode[static_cast<std::size_t>(same - kVideoFoldedCodes.begin())].format;
}

// Binary search on kAudioFormats, which is written in tag order. For 0x0055 it returns MPEG Audio
// Layer 3; 0x0000 has no row in this table and gives nullopt.
std::optional<std::string_view> AudioFormat(std::uint16_t tag) {
    const auto it = std::lower_bound(std::begin(kAudioFormats), std::end(kAudioFormats), tag,
                                     [](const AudioFormatRow& row, std::uint16_t key) { return row.tag < key; });
    // A row found whose tag differs holds the next larger tag, not a match.
    if (it == std::end(kAudioFormats) || it->tag != tag) return std::nullopt;
    return it->format;
}

// Matches the GUID text exactly as the table spells it, braces and upper-case hexadecimal
// included. A lower-case or brace-less spelling of a listed GUID finds no row and gives nullopt.
std::optional<std::string_view> SubFormatFormat(std::string_view guid) {
    const auto it = std::lower_bound(std::begin(kGuidFormats), std::end(kGuidFormats), guid,
                                     [](const GuidFormatRow& row, std::string_view key) { return row.guid < key; });
    // The row lower_bound stops at is the first GUID not below the key; only text equal byte for
    // byte counts as a match.
    if (it == std::end(kGuidFormats) || it->guid != guid) return std::nullopt;
    return it->format;
}

// The video table in its source order, grouped by family rather than sorted, so searching it needs
// a sorting of its own.
std::span<const VideoFormatRow> VideoFormatTable() { return kVideoFormats; }
// The audio table comes back in ascending tag order, as the assertion above requires.
std::span<const AudioFormatRow> AudioFormatTable() { return kAudioFormats; }
// The GUID rows come back in the string order the assertion above checks.
std::span<const GuidFormatRow> GuidFormatTable() { return kGuidFormats; }

}  // namespace vellorin
