# Sourced by the host checks: where a build tree ($1, default build/test, configured with
# -DGK_BUILD_PLUGIN=ON) keeps the plug-in's bundles and the check hosts, as absolute paths.
dir="${1:-build/test}"
uri="https://zentrafold.example/plugins/groovekiln"

config="$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$dir/CMakeCache.txt")"
artefacts="$PWD/$dir/GrooveKiln_artefacts/$config"
vst3="$artefacts/VST3/Groove Kiln.vst3"
lv2="$artefacts/LV2/Groove Kiln.lv2"
lv2host="$PWD/$dir/tools/gk_lv2host"
vst3host="$PWD/$dir/tools/gk_vst3host_artefacts/$config/gk_vst3host"
demoloop="$PWD/$dir/tools/gk_demo_loop"
jackplay="$PWD/$dir/tools/gk_jackplay"

[ -d "$vst3" ] && [ -d "$lv2" ] && [ -x "$lv2host" ] && [ -x "$vst3host" ] && [ -x "$demoloop" ] \
    || fail "no bundles or no check hosts in $dir (configure it with -DGK_BUILD_PLUGIN=ON and build it)"
