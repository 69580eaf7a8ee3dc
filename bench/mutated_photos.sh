#!/usr/bin/env bash
# Damaged photos by the ten thousand through a real run (the engine test's generator, with
# more files per seed photo): prints how each format's files ended, the run's time, the
# application process's own peak memory and the largest any process reached.   bench/mutated_photos.sh [BUILD_DIR=build/dev] [PER_SEED=2000]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
per_seed=${2:-2000}
bash tests/media/generate.sh "$build/tests/media/generated" "$build/tests/engine/make_colour_media" >/dev/null
echo "== $((per_seed * 5)) damaged photos (load: $(cut -d' ' -f1-3 /proc/loadavg))"
PARVULA_MUTATED_PER_SEED=$per_seed /usr/bin/time -f "run: %e s wall; largest process, workers included: %M KB" \
  "$build/tests/engine/engine_tests" --gtest_filter='MutatedPhotos.*' --gtest_brief=1 2>&1 |
  grep -E '^(jpg|png|webp|heic):|^application peak|run:|FAILED|PASSED'
