/*
 * Names a two-byte audio format tag from a fixed table sorted by tag. AudioCodecName reads the tag
 * from the first two bytes of a field, low byte first, and passes it to AudioTagName. AudioTagName
 * binary-searches the table; for a tag with no row it builds a name from kUnknownAudioPrefix and
 * the tag in decimal. Compile-time checks keep the table's size and order what the search relies
 * on.
 */
#include "codecs/codec_names.h"

#include <algorithm>
#include <iterator>

namespace vellorin {
namespace {

// One row of the table: a tag and the name shown for it. The names are string literals, which have
// static storage, so a row's view never dangles.
struct AudioCodecRow {
    std::uint16_t tag;
    std::string_view name;
};

// In ascending tag order with no tag twice, so a binary search finds the same
// row as a scan from the top. Tags 0x0160 and 0x0161 share a name.
// Values wider than 16 bits that some tables carry are left out: no two-byte
// tag can equal them.
constexpr AudioCodecRow kAudioCodecTable[] = {
    {0x0000, "Unknown"},
    {0x0001, "PCM"},
    {0x0002, "MS ADPCM"},
    {0x0003, "IEEE Float"},
    {0x0004, "Compaq Computer's VSELP"},
    {0x0005, "IBM CVSD"},
    {0x0006, "Microsoft ALAW"},
    {0x0007, "Microsoft MULAW"},
    {0x0010, "OKI ADPCM"},
    {0x0011, "Intel's DVI ADPCM"},
    {0x0012, "Videologic's MediaSpace ADPCM"},
    {0x0013, "Sierra ADPCM"},
    {0x0014, "G.723 ADPCM"},
    {0x0015, "DSP Solutions's DIGISTD"},
    {0x0016, "DSP Solutions's DIGIFIX"},
    {0x0017, "Dialogic OKI ADPCM"},
    {0x0018, "MediaVision ADPCM"},
    {0x0019, "HP CU"},
    {0x0020, "Yamaha ADPCM"},
    {0x0021, "Speech Compession's Sonarc"},
    {0x0022, "DSP Group's True Speech"},
    {0x0023, "Echo Speech's EchoSC1"},
    {0x0024, "Audiofile AD36"},
    {0x0025, "APTX"},
    {0x0026, "AudioFile AF10"},
    {0x0027, "Prosody 1612"},
    {0x0028, "LRC"},
    {0x0030, "Dolby AC2"},
    {0x0031, "GSM 610"},
    {0x0032, "Microsoft MSN Audio Codec"},
    {0x0033, "Antex ADPCME"},
    {0x0034, "Control Res VQLPC"},
    {0x0035, "Digireal"},
    {0x0036, "DigiADPCM"},
    {0x0037, "Control Res CR10"},
    {0x0038, "NMS VBXADPCM"},
    {0x0039, "Roland TDAC Proprietary format"},
    {0x003A, "Echo SC3"},
    {0x003B, "Rockwell ADPCM"},
    {0x003C, "Rockwell Digit LK"},
    {0x003D, "Xebec"},
    {0x0040, "Antex Electronicx G.721"},
    {0x0041, "G.726 CELP"},
    {0x0042, "MSG723"},
    {0x0050, "MPEG"},
    {0x0052, "RT24 ( Voxware Metavoice )"},
    {0x0053, "PAC"},
    {0x0055, "MPEG Layer-3"},
    {0x0059, "Lucent G.723"},
    {0x0060, "Cirrus"},
    {0x0061, "Duck DK4 ADPCM or ESPCM"},
    {0x0062, "Duck DK3 ADPCM or Voxware"},
    {0x0063, "Canopus Atrac"},
    {0x0064, "G.726 ADPCM"},
    {0x0065, "G.727 ADPCM"},
    {0x0066, "DSAT"},
    {0x0067, "DSAT Display"},
    {0x0069, "Voxware Byte Aligned"},
    {0x0070, "Voxware AC8"},
    {0x0071, "Voxware AC10"},
    {0x0072, "Voxware AC16"},
    {0x0073, "Voxware AC20"},
    {0x0074, "Voxware MetaVoice"},
    {0x0075, "Voxware MetaSound"},
    {0x0076, "Voxware RT29HW"},
    {0x0077, "Voxware VR12"},
    {0x0078, "Voxware VR18"},
    {0x0079, "Voxware TQ40"},
    {0x0080, "Softsound"},
    {0x0081, "Voxware TQ60"},
    {0x0082, "MSRT24 ( Voxware Metavoice )"},
    {0x0083, "G.729A"},
    {0x0084, "MVI MV12"},
    {0x0085, "DF G.726"},
    {0x0086, "DF GSM610"},
    {0x0087, "ISI Audio"},
    {0x0088, "Onlive"},
    {0x0091, "SBC24"},
    {0x0092, "Dolby AC3 SPDIF"},
    {0x0097, "ZyXEL ADPCM"},
    {0x0098, "Phillops LPCBB"},
    {0x0099, "Packed"},
    {0x0100, "Rhetorex ADPCM"},
    {0x0101, "BeCubed Software's IRAT"},
    {0x0111, "Vivo G.723"},
    {0x0112, "Vivo Siren"},
    {0x0123, "Digital G.723"},
    {0x0160, "DivX WMA"},
    {0x0161, "DivX WMA"},
    {0x0200, "Creative ADPCM"},
    {0x0202, "Creative FastSpeech8"},
    {0x0203, "Creative FastSpeech10"},
    {0x0220, "Quarterdeck"},
    {0x0300, "FM Towns Snd"},
    {0x0400, "BTV Digital"},
    {0x0401, "IMC ( Intel Music Codec )"},
    {0x0680, "VMW VMPCM"},
    {0x1000, "OLIGSM"},
    {0x1001, "OLIADPCM"},
    {0x1002, "OLICELP"},
    {0x1003, "OLISBC"},
    {0x1004, "OLIOPR"},
    {0x1100, "LH Codec"},
    {0x1400, "Norris"},
    {0x1401, "ISIAudio"},
    {0x1500, "Soundspace Music Compression"},
    {0x2000, "DVM or AC3"},
    {0xFFFE, "OggVorbis Audio Decoder"},
};

// Pins the row count, so adding or removing a row fails the build until the count here is changed
// too.
static_assert(std::size(kAudioCodecTable) == 108);
static_assert(std::adjacent_find(std::begin(kAudioCodecTable), std::end(kAudioCodecTable),
                                 [](const AudioCodecRow& a, const AudioCodecRow& b) {
                                     // Using >= rejects a tag equal to the one before it as well
                                     // as a smaller one, so both a duplicate and a row out of
                                     // order fail the build.
                                     return a.tag >= b.tag;
                                 }) == std::end(kAudioCodecTable),
              "tags must be strictly ascending");

}  // namespace

std::string AudioTagName(std::uint16_t tag) {
    // lower_bound finds the first row whose tag is not below the one asked for. With tags strictly
    // ascending, that row is the match if any row is: 0x0161 lands on its own row, not on the
    // 0x0160 row that shares its name.
    const auto it = std::lower_bound(
        std::begin(kAudioCodecTable), std::end(kAudioCodecTable), tag,
        [](const AudioCodecRow& row, std::uint16_t value) { return row.tag < value; });
    if (it != std::end(kAudioCodecTable) && it->tag == tag) return std::string(it->name);
    // A tag with no row, such as 0x0008, gets the prefix followed by its value in decimal, "8",
    // not a hexadecimal spelling.
    return std::string(kUnknownAudioPrefix) + std::to_string(tag);
}

std::optional<std::string> AudioCodecName(std::string_view tagBytes) {
    // Fewer than two bytes hold no tag; any bytes after the second are ignored.
    if (tagBytes.size() < 2) return std::nullopt;
    const auto low = static_cast<unsigned char>(tagBytes[0]);
    const auto high = static_cast<unsigned char>(tagBytes[1]);
    // The first byte is the low one: bytes 0x55 then 0x00 give 0x0055, which is named MPEG
    // Layer-3.
    return AudioTagName(static_cast<std::uint16_t>(high * 256 + low));
}

}  // namespace vellorin
