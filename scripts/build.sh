#!/usr/bin/env bash
# Installs what is missing, configures and builds the Release tree in build/release with the VST3
# and LV2 bundles, and installs the bundles for the user in ~/.vst3 and ~/.lv2.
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

# Demo rebuild hook: the product's headless host command renders the demo through the installed
# bundle. The command does not exist yet; this step runs as soon as it is built.
demo_host_command=build/release/tools/gk_demo_host
if [ -x "$demo_host_command" ]; then
    "$demo_host_command"
else
    echo "No demo host command ($demo_host_command) yet: the demo is not rebuilt"
fi
