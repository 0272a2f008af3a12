#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded
# time from its committed seed corpus. Any crash, hang, sanitizer report or
# leak makes it fail; the finding is left in the build directory.
#
# usage: fuzz/run.sh [SECONDS_PER_TARGET]      (default 60)
#        COCO_FUZZ_BUILD=DIR fuzz/run.sh ...    (default build-fuzz)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${COCO_FUZZ_BUILD:-$root/build-fuzz}
seconds=${1:-60}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCOCO_BUILD_FUZZ=ON -DCOCO_BUILD_TESTS=OFF \
  -DCOCO_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_targets

status=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="$root/fuzz/corpus/$name"
  # New inputs go to a scratch corpus, so the committed seeds stay as they are.
  work="$build/fuzz/corpus-$name"
  artifacts="$build/fuzz/findings-$name/"
  mkdir -p "$work" "$artifacts" "$seeds"
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts" -print_final_stats=1 "$work" "$seeds"; then
    echo "$name: FAILED, see $artifacts" >&2
    status=1
  fi
done
exit $status
