#!/usr/bin/env python3
"""Every codec ffprobe names gets a format from vellorin-cli, and the formats
agree with ffprobe: one codec as ffprobe names it gets one format, and codecs
of different families get different formats.

The streams: what ffmpeg (Debian's package) writes into AVI with each encoder
it has that AVI can carry, at its own codes and tags (the benchmark corpus is
made of some of these); the codes the issue of the tables named as missing
(xvid, avc1, HEVC, VP90, AV01; tags 0x0161, 0x2000, 0x00FF, and extensible
audio); and a long list of video codes that files carry, written into a file
in place of its own code (ffprobe names a video codec by its code), also in
spellings whose case no table holds (ffprobe finds those without regard to
case); and audio tags and SubFormats written in place of a file's own.

    formats_peer_test.py VELLORIN_CLI
"""
import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
VIDEO_INPUT = ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.3"]
AUDIO_INPUT = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.5"]

# Encoder: options. Each is written alone into an AVI file.
VIDEO_ENCODERS = {
    "mpeg4": [], "libxvid": [], "msmpeg4v2": [], "msmpeg4": [], "libx264": [], "libvpx": [], "libvpx-vp9": [],
    "libaom-av1": ["-cpu-used", "8"], "mjpeg": [], "ljpeg": [], "cinepak": [], "msvideo1": [], "huffyuv": [],
    "ffvhuff": [], "ffv1": [], "rawvideo": [], "mpeg1video": [], "mpeg2video": [],
    "dvvideo": ["-s", "720x576", "-pix_fmt", "yuv420p", "-r", "25"], "h261": ["-s", "176x144"],
    "h263": ["-s", "176x144"], "wmv1": [], "wmv2": [], "snow": ["-strict", "-2"], "asv1": [], "asv2": [],
    "zmbv": [], "utvideo": [], "magicyuv": [], "prores_ks": [], "png": [], "jpegls": ["-pix_fmt", "gray"],
    "cljr": [], "flashsv": [], "flv": [], "svq1": [], "v210": [], "r210": [], "y41p": [], "rpza": [],
    "zlib": [], "cfhd": [], "jpeg2000": [], "speedhq": ["-pix_fmt", "yuv420p"], "libtheora": [], "targa": [],
    "v308": [], "v408": [], "v410": [], "ayuv": [], "yuv4": [], "hap": [], "r10k": [],
}
AUDIO_ENCODERS = {
    "pcm_u8": [], "pcm_s16le": [], "pcm_s24le": [], "pcm_s32le": [], "pcm_f32le": [], "pcm_f64le": [],
    "pcm_alaw": [], "pcm_mulaw": [], "adpcm_ms": [], "adpcm_ima_wav": [], "adpcm_yamaha": [],
    "adpcm_swf": ["-ar", "22050"], "g726": ["-ar", "8000", "-ac", "1"], "g722": ["-ar", "16000", "-ac", "1"],
    "libmp3lame": [], "mp2": [], "ac3": [], "aac": [], "wmav1": [], "wmav2": [], "flac": [],
    "libgsm_ms": ["-ar", "8000", "-ac", "1"], "g723_1": ["-ar", "8000", "-ac", "1", "-b:a", "6300"],
    "libvorbis": [], "dca": ["-strict", "-2", "-ac", "2"], "libspeex": ["-ar", "16000", "-ac", "1"],
}
# Extensible audio: more than two channels, or more than 16 bits.
EXTENSIBLE = {"eac3": [], "ac3": [], "aac": [], "pcm_s24le": [], "pcm_f32le": []}

# Video codes that files carry, with their case variants.
VIDEO_CODES = """
XVID xvid XviD XVIX xvix DIVX divx DivX DX50 dx50 FMP4 fmp4 MP4V mp4v M4S2 m4s2 MP4S mp4s 3IV2 3iv2 BLZ0 DXGM
EM4A EPHV FVFW fvfw SMP4 smp4 UMP4 ump4 WV1F DIGI SEDG RMP4 DCOD GEOX GEOV HDX4 ZMP4 DM4V M4CC SIPP QMP4 M4T3
DMK2 VSPX DYM4 MPG4 mpg4 MP42 mp42 DIV2 div2 MP43 mp43 DIV3 div3 DIV4 div4 DIV5 div5 DIV6 div6 DVX3 AP41 COL1
col1 COL0 col0 3IVD 3ivd MPG3 mpg3 H264 h264 X264 x264 AVC1 avc1 DAVC SMV2 VSSH Q264 V264 GAVC UMSV tshd AVIN
INMC HEVC hevc H265 h265 X265 x265 HVC1 hvc1 HEV1 VP80 VP90 AV01 av01 VP60 VP61 VP62 VP6F vp6f VP6A VP70 VP71
VP30 VP31 vp30 vp31 VP50 mpg1 MPG1 PIM1 VCR2 MPEG mpeg mpg2 MPG2 PIM2 MMES mmes LMP2 slif EM2V M701 M702 M703
M704 M705 mpgv BW10 XMPG MP2V mp2v MJPG mjpg mJPG LJPG AVRn ACDV QIVG dmb1 DMB1 CJPG JPGL IJPG AVDJ SLMJ JPEG
jpeg ijpg MJLS MJPA MJPB dvsd DVSD dvhd DVHD dvsl DVSL dv25 DV25 dv50 DV50 dvcs CDVC cdvc CDVH CDV5 dvcp DVCP
dvpp pdvc SL25 SLDV AVd1 dvh1 dvhp dvh5 dvh6 dvh3 dvh4 dvhq cvid CVID CRAM cram MSVC msvc WHAM wham mrle MRLE
HFYU FFVH FFV1 LAGS ULRA ULRG ULY0 ULY2 ULY4 UQY2 UQRA UQRG ULH0 ULH2 ULH4 MAGY M8RG M8RA M8G0 M8Y0 M8Y2 M8Y4
M8YA RT21 rt21 IV31 IV32 iv31 iv32 IV41 iv41 IV50 iv50 SVQ1 SVQ3 WMV1 wmv1 WMV2 wmv2 WMV3 wmv3 WVC1 wvc1 WMVA
WVP2 WMVP MSS1 MSS2 TSCC tscc TSC2 FPS1 CSCD ZMBV QPEG Q1.0 Q1.1 theo drac SNOW H263 h263 U263 M263 L263 VX1K
X263 T263 s263 S263 I263 i263 H261 h261 ASV1 ASV2 DUCK PVEZ TM20 TR20 VCR1 AASC aasc KMVC CLJR Y41P YUY2 YUYV
UYVY YV12 yv12 I420 IYUV YVU9 YUV9 NV12 NV21 Y800 GREY Y8__ YVYU V422 v210 V210 2vuy yuv2 Y422 HDYC UYNV YV16
Y42B Y41B VDTZ CFHD AVdn apch apcn apcs apco ap4h CHQX CUVC LOCO MSZH ZLIB PNG1 MPNG RPZA rpza azpr 8BPS smc_
G2M2 G2M3 G2M4 CLLC YLC0 TDSC ICOD AURA AUR2 ULTI WNV1 R210 r210 raw_ XXAN
MP41 RV40 RGB2 RAW_ AVS2 CAVS DXSB FLV4
Xvid xViD Dx50 dX50 vp80 Vp90 Mjpg MjpG hfyu Hfyu ffv1 Ffv1 H264 h264 Avc1 hEvC Div3 Wmv3 Cvid Iv50 dvSD Ulrg
""".split()

# Audio tags and SubFormat GUIDs (as their 16 bytes in the file) that files
# carry, written in place of those of a file's own.
AUDIO_TAGS = [0x0166, 0x2048, 0x6C75]
SUBFORMATS = {"dfpwm": bytes.fromhex("3AC1FA38811D4361A40DCE53CA607CD1")}

# Formats that stand for several codecs as ffprobe names them: one family,
# told apart by ffprobe by what the family's streams carry.
FAMILIES = {
    "PCM": {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le"},
    "IEEE float": {"pcm_f32le", "pcm_f64le"},
    "WMA": {"wmav1", "wmav2"},
    "AAC": {"aac", "aac_latm"},
    "VP6": {"vp6", "vp6f", "vp6a"},
    "Motion JPEG": {"mjpeg", "mjpegb"},
    "H.263": {"h263", "h263i", "h263p"},
    "VC-1": {"wmv3", "vc1"},
    "TrueMotion 2": {"truemotion2", "truemotion2rt"},
    "Uncompressed": {"rawvideo", "v210", "r210", "v308", "v408", "v410", "y41p", "yuv4", "ayuv", "r10k"},
}


def ffmpeg(args, path):
    done = subprocess.run(["ffmpeg", "-v", "error", "-y", *args, path], capture_output=True)
    return done.returncode == 0 and os.path.exists(path)


def ffprobe_codec(path):
    """The codec ffprobe names the first stream's code as; also when it cannot
    start that codec's decoder on these bytes (its name then heads its complaint)."""
    done = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path],
                          capture_output=True, text=True)
    name = done.stdout.strip().splitlines()[0].split(",")[0] if done.stdout.strip() else ""
    if name and name != "unknown":
        return name
    complaint = re.search(r"\[([a-z0-9_]+) @", done.stderr)
    if complaint and complaint.group(1) not in ("avi",):
        return complaint.group(1)
    # A stream it names but cannot find the parameters of (a warning).
    done = subprocess.run(["ffprobe", "-v", "warning", path], capture_output=True, text=True)
    described = re.search(r"\((?:Audio|Video): ([a-z0-9_]+)", done.stderr)
    return described.group(1) if described and described.group(1) != "none" else None


def retag_video(source, code, path):
    data = bytearray(open(source, "rb").read())
    header = data.find(b"strh")
    data[header + 12:header + 16] = code
    fmt = data.find(b"strf")
    data[fmt + 24:fmt + 28] = code
    with open(path, "wb") as f:
        f.write(data)


def retag_audio(source, tag, path, subformat=None):
    data = bytearray(open(source, "rb").read())
    fmt = data.find(b"strf")
    if subformat is None:
        data[fmt + 8:fmt + 10] = tag.to_bytes(2, "little")
    else:
        data[fmt + 8 + 24:fmt + 8 + 40] = subformat
    with open(path, "wb") as f:
        f.write(data)


def make_files(folder):
    files = []
    for encoder, options in VIDEO_ENCODERS.items():
        path = os.path.join(folder, f"v-{encoder}.avi")
        size = [] if "-s" in options else ["-s", "64x64"]
        if ffmpeg([*VIDEO_INPUT, *size, *options, "-c:v", encoder, "-an"], path):
            files.append(path)
    for encoder, options in AUDIO_ENCODERS.items():
        path = os.path.join(folder, f"a-{encoder}.avi")
        if ffmpeg([*AUDIO_INPUT, *options, "-c:a", encoder, "-vn"], path):
            files.append(path)
    for encoder, options in EXTENSIBLE.items():
        path = os.path.join(folder, f"x-{encoder}.avi")
        if ffmpeg([*AUDIO_INPUT, *options, "-ac", "6", "-c:a", encoder, "-vn"], path):
            files.append(path)
    # The codes named as missing that ffmpeg writes under other codes.
    for source, code in (("v-libx264.avi", b"avc1"), ("v-libx264.avi", b"HEVC")):
        path = os.path.join(folder, f"r-{code.decode()}.avi")
        retag_video(os.path.join(folder, source), code, path)
        files.append(path)
    base = os.path.join(folder, "v-mpeg4.avi")
    for text in VIDEO_CODES:
        code = text.replace("_", " ").encode("latin-1")
        path = os.path.join(folder, "c-" + text.replace(".", "_") + ".avi")
        retag_video(base, code, path)
        files.append(path)
    for tag in AUDIO_TAGS:
        path = os.path.join(folder, f"t-{tag:04x}.avi")
        retag_audio(os.path.join(folder, "a-pcm_s16le.avi"), tag, path)
        files.append(path)
    for name, guid in SUBFORMATS.items():
        path = os.path.join(folder, f"s-{name}.avi")
        retag_audio(os.path.join(folder, "x-pcm_s24le.avi"), None, path, guid)
        files.append(path)
    return files


def main():
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        files = make_files(folder)
        done = subprocess.run([CLI, "--json"] + files, capture_output=True, text=True, check=True)
        ours = [json.loads(line) for line in done.stdout.splitlines()]
        formats_of = collections.defaultdict(set)   # ffprobe codec: our formats
        codecs_of = collections.defaultdict(set)    # our format: ffprobe codecs
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            codecs = list(pool.map(ffprobe_codec, files))
        named = 0
        for path, line, codec in zip(files, ours, codecs):
            stream = line["streams"][0] if line["streams"] else None
            if codec is None or stream is None:
                continue
            named += 1
            where = f"{os.path.basename(path)} ({stream['code']!r}, ffprobe {codec})"
            if stream.get("format") is None:
                failures.append(f"{where}: no format")
                continue
            formats_of[codec].add(stream["format"])
            codecs_of[stream["format"]].add(codec)
        for codec, formats in sorted(formats_of.items()):
            if len(formats) > 1:
                failures.append(f"ffprobe's {codec} has {len(formats)} formats: {sorted(formats)}")
        for fmt, codecs in sorted(codecs_of.items()):
            if len(codecs) > 1 and not codecs <= FAMILIES.get(fmt, set()):
                failures.append(f"format {fmt!r} stands for codecs of other families: {sorted(codecs)}")
        # And the codecs of one family share its format.
        for fmt, family in FAMILIES.items():
            given = set().union(*(formats_of[codec] for codec in family if codec in formats_of))
            if given - {fmt}:
                failures.append(f"the {fmt} family has the formats {sorted(given)}")
        for required in ("xvid", "avc1", "HEVC", "VP90", "AV01"):
            if not any(line["video_code"] == required for line in ours):
                failures.append(f"no file with the code {required}")
        for tag in (0x0161, 0x2000, 0x00FF, 0xFFFE):
            if not any(line["audio_tag"] == tag for line in ours):
                failures.append(f"no file with the tag {tag:#06x}")
    for failure in failures:
        print("FAIL", failure)
    print(f"{named} streams ffprobe names, {len(formats_of)} codecs, {len(codecs_of)} formats, "
          f"{len(failures)} failures")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
