#!/usr/bin/env bash
set -euo pipefail
build_dir="${1:-build/release}"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
artefacts="$build_dir/Orlenza_artefacts/Release"
echo "Built plug-ins:"
echo "  VST3:       $artefacts/VST3/Orlenza.vst3"
echo "  LV2:        $artefacts/LV2/Orlenza.lv2"
echo "  Standalone: $artefacts/Standalone/Orlenza"
