#!/usr/bin/env bash
# run-fuzzer.sh BINARY SEED_DIR WORK_DIR SECONDS [RSS_LIMIT_MB [MALLOC_LIMIT_MB]]
# New inputs go to WORK_DIR, never into the committed seed corpus. An input that takes more resident
# memory than RSS_LIMIT_MB (2048 unless given), or asks for a single block of more than MALLOC_LIMIT_MB
# (as much as RSS_LIMIT_MB unless given), is a finding. So is one input that runs for two minutes: the
# largest seeds take seconds in this instrumented build and several times that on a loaded machine,
# which libFuzzer's usual limit of ten seconds would report as a hang.
set -euo pipefail
binary=$1 seeds=$2 work=$3 seconds=$4 rss=${5:-2048} malloc=${6:-${5:-2048}}
mkdir -p "$work" "$seeds"
exec "$binary" -max_total_time="$seconds" -rss_limit_mb="$rss" -malloc_limit_mb="$malloc" -timeout=120 \
     -print_final_stats=1 "$work" "$seeds"
