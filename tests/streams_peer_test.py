#!/usr/bin/env python3
"""vellorin-cli --json describes every stream as ffprobe does.

ffmpeg (Debian's package) writes AVI files of several shapes: mixed codecs,
two audio tracks, audio before video, audio only, uncompressed video, a
frame rate that is not whole, streams with titles. For each, every stream's
type, code, size, frame rate, channels, sample rate, bits, length (ffprobe's
frame count), duration, bit rate and title, and the file's duration, are
compared with what ffprobe -show_streams -show_format says of the same file.
(ffmpeg writes no text streams into AVI; hand-made files cover what it
never writes.)

Where the two define a value differently, the difference is named here and
that value is not compared:
- ffprobe gives a PCM or MS ADPCM stream beside a video stream no duration
  of its own (it times them by the data it reads); vellorin-cli gives the
  header's length x scale / rate.
- PCM: ffprobe times a stream by the bytes of its data, vellorin-cli by the
  header's length; ffmpeg's last packet can run past the length (an audio
  block): they agree within 0.05 s, as the file durations do.
- An MP3 stream whose header says 0 bytes a second (ffmpeg writes so for
  variable bit rates): ffprobe's bit rate is read from the frames, vellorin-cli
  gives the header's 0.

    streams_peer_test.py VELLORIN_CLI
"""
import fractions
import json
import os
import subprocess
import sys
import tempfile

CLI = sys.argv[1]
VIDEO = ["-f", "lavfi", "-i", "testsrc=size={size}:rate={rate}:duration=2"]
AUDIO = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate={rate}:duration=2"]

# name: (inputs, ffmpeg options after them)
SHAPES = {
    "xvid-mp3": ([VIDEO, AUDIO], ["-c:v", "mpeg4", "-vtag", "XVID", "-c:a", "libmp3lame"]),
    "mjpeg-pcm": ([VIDEO, AUDIO], ["-c:v", "mjpeg", "-c:a", "pcm_s16le"]),
    "two-audio-tracks": ([VIDEO, AUDIO, AUDIO], ["-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4",
                                                  "-c:a:0", "libmp3lame", "-c:a:1", "ac3"]),
    "audio-first": ([VIDEO, AUDIO], ["-map", "1", "-map", "0", "-c:v", "mjpeg", "-c:a", "adpcm_ms",
                                     "-metadata:s:a:0", "title=Commentary", "-metadata:s:v:0", "title=Picture"]),
    "audio-only": ([AUDIO], ["-c:a", "pcm_u8", "-ac", "1"]),
    "raw-video-ntsc": ([VIDEO], ["-c:v", "rawvideo", "-pix_fmt", "bgr24"]),
    "huffyuv-stereo-pcm": ([VIDEO, AUDIO], ["-c:v", "huffyuv", "-c:a", "pcm_s16le", "-ac", "2"]),
}
RATES = {"raw-video-ntsc": "30000/1001"}


def make(folder, name):
    inputs, options = SHAPES[name]
    command = ["ffmpeg", "-v", "error", "-y"]
    for source in inputs:
        command += [part.format(size="64x48", rate=RATES.get(name, "25") if source is VIDEO else 44100)
                    for part in source]
    path = os.path.join(folder, name + ".avi")
    subprocess.run(command + options + [path], check=True)
    return path


def ffprobe(path):
    done = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                          check=True, capture_output=True, text=True)
    return json.loads(done.stdout)


def compare(name, ours, theirs, failures):
    checked = 0

    def same(what, mine, peer):
        nonlocal checked
        checked += 1
        if mine != peer:
            failures.append(f"{name}: {what}: vellorin-cli {mine!r}, ffprobe {peer!r}")

    streams = theirs["streams"]
    same("stream count", len(ours["streams"]), len(streams))
    for i, (mine, peer) in enumerate(zip(ours["streams"], streams)):
        where = f"stream {i}"
        same(f"{where} type", mine["type"], {"video": "video", "audio": "audio"}.get(peer["codec_type"]))
        tag = int(peer["codec_tag"], 16)
        if peer["codec_type"] == "video":
            same(f"{where} code", mine["code"], tag.to_bytes(4, "little").decode("latin-1"))
            same(f"{where} width", mine["width"], peer["width"])
            same(f"{where} height", mine["height"], peer["height"])
            rate = fractions.Fraction(peer["r_frame_rate"])
            mine_rate = mine["frame_rate"]
            same(f"{where} frame rate", None if mine_rate is None else round(mine_rate, 9), round(float(rate), 9))
        else:
            same(f"{where} code", mine["code"], tag)
            same(f"{where} channels", mine["channels"], peer["channels"])
            same(f"{where} sample rate", mine["sample_rate"], int(peer["sample_rate"]))
            if peer.get("bits_per_sample", 0):
                same(f"{where} bits per sample", mine["bits_per_sample"], peer["bits_per_sample"])
            if mine["bit_rate"] != 0:  # 0: see the module's note
                same(f"{where} bit rate", mine["bit_rate"], int(peer["bit_rate"]))
        same(f"{where} length", mine["length"], int(peer["nb_frames"]))
        same(f"{where} title", mine["title"], peer.get("tags", {}).get("title"))
        if "duration" not in peer:  # PCM or MS ADPCM beside video: see the module's note
            pass
        elif peer.get("codec_name", "").startswith("pcm_"):  # see the module's note
            checked += 1
            if abs(mine["duration"] - float(peer["duration"])) > 0.05:
                failures.append(f"{name}: {where} duration: vellorin-cli {mine['duration']}, ffprobe {peer['duration']}")
        else:
            same(f"{where} duration", round(mine["duration"], 6), round(float(peer["duration"]), 6))
    # The duration is the longest stream's length in its header; ffprobe counts
    # the data where it can (in the index, past the head vellorin-cli reads)
    # and leaves out streams it cannot time. The two agree within an audio
    # block or a frame.
    checked += 1
    if abs(ours["duration"] - float(theirs["format"]["duration"])) > 0.05:
        failures.append(f"{name}: duration: vellorin-cli {ours['duration']}, ffprobe {theirs['format']['duration']}")
    same("all streams seen", ours["streams_complete"], True)
    return checked


def main():
    failures = []
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        paths = [make(folder, name) for name in SHAPES]
        done = subprocess.run([CLI, "--json"] + paths, check=True, capture_output=True, text=True)
        lines = [json.loads(line) for line in done.stdout.splitlines()]
        for path, ours in zip(paths, lines):
            checked += compare(os.path.basename(path), ours, ffprobe(path), failures)
    for failure in failures:
        print("FAIL", failure)
    print(f"{len(SHAPES)} files, {checked - len(failures)} fields agree with ffprobe, {len(failures)} differ")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
