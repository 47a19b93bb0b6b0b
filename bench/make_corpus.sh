#!/usr/bin/env bash
# Makes the benchmark's corpus: a few dozen distinct AVI files written by
# ffmpeg (several video and audio codecs, stream orders and lengths), copied
# until there are COUNT files in folders of 100.  make_corpus.sh DIR COUNT
set -euo pipefail
out="$1"
count="$2"
variants="$out.variants"
rm -rf "$out" "$variants"
mkdir -p "$out" "$variants"

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video() { printf -- '-f lavfi -i testsrc=size=%s:rate=15:duration=%s' "$1" "$2"; }
audio() { printf -- '-f lavfi -i sine=frequency=440:sample_rate=22050:duration=%s' "$1"; }

n=0
for seconds in 1 3; do
  for size in 64x48 160x120; do
    # video codec and tag | audio codec ("" for none) | "small" to keep the
    # frames small (codecs that hardly compress)
    while IFS='|' read -r vcodec acodec small; do
      if [ -n "$small" ] && [ "$size" != 64x48 ]; then continue; fi
      n=$((n + 1))
      name="$variants/v$n.avi"
      if [ -n "$acodec" ]; then
        # shellcheck disable=SC2046
        ff $(video "$size" "$seconds") $(audio "$seconds") $vcodec $acodec -shortest "$name"
      else
        # shellcheck disable=SC2046
        ff $(video "$size" "$seconds") $vcodec "$name"
      fi
    done <<'LIST'
-c:v mpeg4 -vtag DIVX|-c:a libmp3lame -b:a 64k
-c:v mpeg4 -vtag XVID|-c:a ac3 -b:a 96k
-c:v msmpeg4v2|-c:a pcm_s16le
-c:v mjpeg -q:v 5|-c:a adpcm_ms
-c:v cinepak|-c:a pcm_u8
-c:v msvideo1|-c:a adpcm_ima_wav
-c:v huffyuv||small
-c:v rawvideo -pix_fmt bgr24||small
-c:v libx264 -preset ultrafast -pix_fmt yuv420p|-c:a libmp3lame -b:a 64k
-c:v ffv1|-c:a pcm_s16le|small
LIST
  done
done
# The audio stream first.
n=$((n + 1))
# shellcheck disable=SC2046
ff $(video 160x120 2) $(audio 2) -map 1:a -map 0:v -c:v mpeg4 -vtag XVID -c:a libmp3lame "$variants/v$n.avi"

mapfile -t sources < <(find "$variants" -name '*.avi' | sort)
for ((i = 0; i < count; i++)); do
  folder="$out/$(printf 'f%03d' $((i / 100)))"
  [ $((i % 100)) -eq 0 ] && mkdir -p "$folder"
  cp "${sources[$((i % ${#sources[@]}))]}" "$folder/$(printf 'clip%05d.avi' "$i")"
done
echo "corpus: $count files from ${#sources[@]} variants, $(du -sh "$out" | cut -f1)"
