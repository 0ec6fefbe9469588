#!/usr/bin/env bash
# Installs what is missing, configures and builds the Release tree in build/release with the VST3
# and LV2 bundles, installs the bundles for the user in ~/.vst3 and ~/.lv2, and ends with the main
# job: the project's demo drum loop rebuilt through the plug-in by the headless host gk_render.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGK_BUILD_TESTS=OFF -DGK_BUILD_PLUGIN=ON
cmake --build build/release --parallel "$(nproc)"

# The user's plug-in folders, where Linux hosts look for VST3 and LV2 bundles.
artefacts=build/release/GrooveKiln_artefacts/Release
for format in vst3 lv2; do
    folder="$HOME/.$format"
    bundle="Groove Kiln.$format"
    mkdir -p "$folder"
    rm -rf "${folder:?}/$bundle"
    cp -R "$artefacts/${format^^}/$bundle" "$folder/"
    echo "Installed $folder/$bundle"
done

# The main job: the demo drum loop (made by the project from its own kick, snare and hat) rebuilt
# through the plug-in by the headless host, each one-shot in the deck of the fingerprint it teaches
# (a fingerprint learns in the band that holds its hit: the kick in 1, the snare in 4, the hat in 6).
# The flatness thresholds come down as a user sets them for drums this tonal, and the output is the
# rebuilt Beats layer alone.
tools=build/release/tools
demo=build/release/demo
"$tools/gk_demo_loop" "$demo"
"$tools/gk_render" --out "$demo/rebuilt" --save-state "$demo/rebuilt/demo-loop.state" \
    --deck 1="$demo/kick.wav" --deck 4="$demo/snare.wav" --deck 6="$demo/hat.wav" \
    --set "Var Threshold=-48" --print varianceThreshold=-48 --set Crossfade=100 \
    "$demo/demo-loop.wav"
echo "The demo loop and its one-shots are in $demo; what the plug-in rebuilt is in $demo/rebuilt"
