#!/usr/bin/env bash
# Sets up the machine, builds and runs the whole test suite: once in a
# normal build, then the fuzz targets briefly, then the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh release
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300

# The fuzz targets must keep building; a short run of each over the fixtures
# (when they are there) shows that they start and hold for a while.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARB_FUZZ=ON -DARB_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_soap_answer fuzz_inflate fuzz_datapacket_binary fuzz_datapacket_xml fuzz_crypto_answer
seeds=../shared/fixtures/cds
for target in fuzz_soap_answer fuzz_inflate fuzz_datapacket_binary fuzz_datapacket_xml fuzz_crypto_answer; do
  corpus=$(mktemp -d)
  case "$target" in
    fuzz_datapacket_*) cp "$seeds"/*.cds "$seeds"/*.xml "$corpus"/ 2>/dev/null || true ;;
    fuzz_crypto_answer) cp fuzz/seeds/crypto_answer/* "$corpus"/ ;;
  esac
  log=$(mktemp)
  if ! ./build-fuzz/fuzz/$target -max_total_time=20 -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target found a fault" >&2
    exit 1
  fi
  echo "$target: $(grep -E '^stat::number_of_executed_units' "$log")"
  rm -rf "$corpus" "$log"
done

bash scripts/build.sh asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600
