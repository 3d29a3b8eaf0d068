#!/usr/bin/env bash
# Renders the demo material and an editor snapshot into demo-output/, then says where
# everything is. Run by `make demo` with the build folder as $1.
set -euo pipefail
build_dir="${1:-build/release}"
cd "$(dirname "${BASH_SOURCE[0]}")/.."

render="$build_dir/bin/orlenza-render"
out_dir="demo-output"
artefacts="$build_dir/Orlenza_artefacts/Release"

if [ ! -x "$render" ]; then
    echo "demo: $render is missing; build first (make build)" >&2
    exit 1
fi

"$render" --demo "$out_dir"

# Drawing the editor wants a display; lend it a virtual one when there is none.
snapshot=("$render" --snapshot "$out_dir/editor.png" --scale 2)
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a "${snapshot[@]}"
else
    "${snapshot[@]}"
fi
echo "  editor.png          the plug-in window at twice its size"

echo
echo "Renderer: $render (try --help)"
echo "Built plug-ins:"
echo "  VST3:       $artefacts/VST3/Orlenza.vst3"
echo "  LV2:        $artefacts/LV2/Orlenza.lv2"
echo "  Standalone: $artefacts/Standalone/Orlenza"
echo "Factory presets: $build_dir/presets/lv2/Orlenza-presets.lv2 (LV2), $build_dir/presets/vst3 (VST3)"
