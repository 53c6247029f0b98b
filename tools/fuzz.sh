#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer; the `fuzz`
# preset in build-fuzz/) and runs each for SECONDS seconds, a few at a time, starting from its seed corpus
# in tests/fuzz/corpus/<name>/. With SECONDS 0 it only replays every seed corpus, as tools/test.sh does.
# One line per target; a crash names the saved input, and the script then exits non-zero.
#
#   tools/fuzz.sh [SECONDS] [NAME...]      default: 60 seconds, every target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-4}
build=build-fuzz
corpus_root=tests/fuzz/corpus
out=${FUZZ_OUT:-$build/fuzz-runs}

cmake --preset fuzz >/dev/null
if ! cmake --build "$build" --target fuzz_targets >"$build/fuzz-build.log" 2>&1; then
  cat "$build/fuzz-build.log" >&2
  exit 1
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for folder in "$corpus_root"/*/; do targets+=("$(basename "$folder")"); done
fi
mkdir -p "$out"

# The longest input a target is given while fuzzing. The JSON readers get room for nesting some ten thousand
# levels deep, as deep as it takes to overflow a stack in a copy; the other readers stay small and fast.
max_len_of() {
  case $1 in
    command_endpoint | message_relay | update_feed | update_answer | dialog_arguments | plugin_arguments | fs_write_request) echo 262144 ;;
    *) echo 4096 ;;
  esac
}

# Runs one target and writes its one-line summary to $out/NAME.result.
run_target() {
  local name=$1 program="$build/tests/fuzz/${1}_fuzz" log="$out/$1.log" artifacts="$out/$1-artifacts"
  rm -rf "$artifacts" "$out/$name-corpus"
  mkdir -p "$artifacts" "$out/$name-corpus"
  local status=0
  if [ "$seconds" = 0 ]; then
    "$program" -artifact_prefix="$artifacts/" "$corpus_root/$name"/* >"$log" 2>&1 || status=$?
  else
    # New inputs go to a working corpus in the build folder; the seeds stay as committed.
    # Seeds past the target's limit are replayed whole with SECONDS 0.
    nice "$program" -max_total_time="$seconds" -max_len="$(max_len_of "$name")" -timeout=10 -print_final_stats=1 -artifact_prefix="$artifacts/" \
      "$out/$name-corpus" "$corpus_root/$name" >"$log" 2>&1 || status=$?
  fi
  local saved
  saved=$(find "$artifacts" -type f | head -n 1)
  # A replayed input that fails is a corpus file already: the last one the target started on.
  [ -z "$saved" ] && [ "$status" -ne 0 ] && saved=$(sed -n 's/^Running: //p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ] || [ -n "$saved" ]; then
    local cause
    cause=$(grep -m1 -E 'ERROR: |runtime error|property failed|terminate called|Segmentation' "$log" || tail -n 1 "$log")
    echo "fuzz $name: CRASH: $cause; input saved in ${saved:-(none)}; log in $log" >"$out/$name.result"
    return
  fi
  if [ "$seconds" = 0 ]; then
    echo "fuzz $name: $(find "$corpus_root/$name" -type f | wc -l) corpus inputs, no crash" >"$out/$name.result"
    return
  fi
  local runs rate coverage
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  runs=${runs:-0}
  rate=$(( runs / seconds ))
  coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  echo "fuzz $name: $runs runs, no crash ($rate runs/s, cov: ${coverage:-?})" >"$out/$name.result"
}
export -f run_target max_len_of
export build corpus_root out seconds

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target "$1"' _ {}

failed=0
for name in "${targets[@]}"; do
  cat "$out/$name.result"
  grep -q ': CRASH: ' "$out/$name.result" && failed=1
done
exit "$failed"
