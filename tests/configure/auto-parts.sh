#!/usr/bin/env bash
# Configures the whole project as machines with some of the test tools missing would see it:
# AUTO must leave the tests out with one line saying why, and never fail the configure that
# `make demo` runs; ON must fail and name what is missing.
# Usage: auto-parts.sh SOURCE_DIR WORK_DIR JUCE_DIR
set -u
src=$1 work=$2 juce=$3
rm -rf "$work"
mkdir -p "$work"
failures=0

# case: what is missing | ORLENZA_BUILD_TESTS | configure must succeed | tests built | the line names
cases=(
  "lv2_validate;lilv|AUTO|yes|no|lv2_validate (lv2-dev, sordi), lilv (liblilv-dev)"
  "GoogleTest|AUTO|yes|no|googletest"
  "jack|AUTO|yes|no|libjack-jackd2-dev"
  "|AUTO|yes|yes|"
  "lilv|ON|no|no|lilv (liblilv-dev)"
)

for row in "${cases[@]}"; do
  IFS='|' read -r absent tests must_succeed built names <<<"$row"
  log="$work/configure.log"
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORLENZA_JUCE_DIR="$juce" \
        -DORLENZA_BUILD_TESTS="$tests" -DORLENZA_BUILD_BENCHMARKS=OFF \
        "-DORLENZA_TEST_TOOLS_ABSENT=$absent" >"$log" 2>&1
  status=$?
  what="missing '${absent:-nothing}', ORLENZA_BUILD_TESTS=$tests"
  before=$failures
  fail() { echo "FAIL ($what): $*"; failures=$((failures + 1)); }

  if [ "$must_succeed" = yes ]; then
    if [ $status -ne 0 ]; then fail "configure failed:"; tail -n 20 "$log"; continue; fi
    grep -q '^build orlenza_demo:' "$work/build/build.ninja" || fail "no orlenza_demo target"
    if [ "$built" = yes ]; then
      grep -q 'orlenza_tests' "$work/build/build.ninja" || fail "the tests are not configured"
      ! grep -q 'left out' "$log" || fail "says it left something out: $(grep 'left out' "$log")"
    else
      ! grep -q 'orlenza_tests' "$work/build/build.ninja" || fail "the tests are configured"
      lines=$(grep -c 'the tests left out' "$log")
      [ "$lines" -eq 1 ] || fail "expected one line saying the tests are left out, got $lines"
      grep 'the tests left out' "$log" | grep -qF "$names" || fail "the line does not name '$names': $(grep 'left out' "$log")"
    fi
  else
    [ $status -ne 0 ] || fail "configure succeeded"
    grep -qF "$names" "$log" || fail "the error does not name '$names'"
  fi
  [ "$failures" -eq "$before" ] && echo "ok ($what)"
done

rm -rf "$work"
exit $((failures > 0))
