#!/usr/bin/env bash
# One fuzzer for a bounded time (VELLORIN_FUZZ_SECONDS, 60) from seeds made
# here, with inputs as large as the head and a little more. The last line
# shows the coverage: the edges of the core the fuzzer reached.
#   fuzz_run.sh SOURCE_DIR FUZZER SAMPLES_EXE
set -euo pipefail
source_dir=$1 fuzzer=$2 samples=$3
target=$(basename "$fuzzer")
work=$(dirname "$fuzzer")
seeds="$work/seeds/$target"
rm -rf "$seeds" && mkdir -p "$seeds" "$work/corpus/$target"
case "$target" in
  analysis_fuzz)
    "$samples" "$seeds"
    # Heads of files as ffmpeg writes them, of real size: index room in every
    # stream list, raw video whose header list runs past the head, many streams.
    for codecs in "mpeg4 -c:a libmp3lame" "rawvideo -s 1920x1080 -pix_fmt bgr24" \
                  "mpeg4 -map 0 -map 1 -map 1 -map 1 -c:a pcm_s24le"; do
      # shellcheck disable=SC2086  # the codec options are words
      ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=0.2 -f lavfi -i sine=duration=0.2 \
        -c:v $codecs "$work/seed.avi"
      head -c 33000 "$work/seed.avi" >"$seeds/ffmpeg-$(echo "$codecs" | tr -c 'a-z0-9' _).avi"
    done ;;
  prefix_fuzz)
    python3 "$source_dir/tests/wine_diff/run.py" --seeds "$seeds" - - ;;
esac
log="$work/$target.log"
"$fuzzer" -max_total_time="${VELLORIN_FUZZ_SECONDS:-60}" -max_len=33000 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/$target-" "$work/corpus/$target" "$seeds" 2>"$log" \
  || { tail -n 60 "$log"; exit 1; }
echo "$target: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)"
