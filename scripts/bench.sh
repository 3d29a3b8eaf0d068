#!/usr/bin/env bash
set -euo pipefail
echo "No benchmarks yet."
