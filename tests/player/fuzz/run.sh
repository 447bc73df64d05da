#!/usr/bin/env bash
# Fuzzes the player's decode path with libFuzzer for a bounded time:
#   tests/player/fuzz/run.sh [seconds=60]
# Builds with clang (address sanitizer, leak checks), seeds a corpus with short fixtures in every
# format made by ffmpeg, and fails when libFuzzer finds a crash, a hang (10 s) or a leak.
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
seconds="${1:-60}"
work="$(mktemp -d /tmp/korvel-decode-fuzz-XXXXXX)"
# The folder stays when something was found, with the input that caused it.
trap 'status=$?; [ $status -eq 0 ] && rm -rf "$work" || echo "inputs kept in $work"' EXIT
src="$root/src"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address -I"$src" \
  $(pkg-config --cflags libavformat libavcodec libswresample libavutil) \
  "$root/tests/player/fuzz/DecodeFuzz.cxx" \
  "$src/commands/player/TrackDecode.cxx" "$src/commands/player/DecoderSource.cxx" \
  "$src/commands/player/GainStage.cxx" \
  "$src/wrap/ffmpeg/FfmpegError.cxx" "$src/wrap/ffmpeg/ByteSource.cxx" \
  "$src/wrap/ffmpeg/InputFormat.cxx" "$src/wrap/ffmpeg/AudioDecoder.cxx" \
  "$src/wrap/ffmpeg/Resampler.cxx" \
  $(pkg-config --libs libavformat libavcodec libswresample libavutil) -o "$work/decode_fuzz"
mkdir -p "$work/corpus"
for spec in "wav:pcm_s16le" "flac:flac" "m4a:alac" "wv:wavpack" "mp3:libmp3lame" "ogg:libvorbis" \
            "opus:libopus" "aac:aac" "wma:wmav2"; do
  ext="${spec%%:*}"; codec="${spec#*:}"
  ffmpeg -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.1" \
    -ac 2 -c:a "$codec" -metadata title=Fuzz "$work/corpus/seed.$codec.$ext"
done
"$work/decode_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
  -artifact_prefix="$work/" "$work/corpus" >"$work/log" 2>&1 || { tail -n 40 "$work/log"; exit 1; }
tail -n 3 "$work/log"
