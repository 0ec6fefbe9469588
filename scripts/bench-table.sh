#!/usr/bin/env bash
# One table of the benchmarks that say how fast the product is, all run in one go on this machine:
# the product's block (x real time), the analysis frame over its spectrum step alone, every
# effect timed against its JUCE twin (ours over JUCE: below 1 is faster) and the offline export
# (x real time, and over the render that waits for its analysis). Builds the Release benchmarks
# in build/release first (GK_BENCH_JOBS compile jobs, default 6). Prints one markdown table;
# the benchmarks' own JSON stays in build/release/bench-table.
set -euo pipefail
cd "$(dirname "$0")/.."

# Some benchmarks make editor components: a display of their own, never whatever server is at :0.
if [ -z "${GK_BENCH_DISPLAY:-}" ]; then
    exec env GK_BENCH_DISPLAY=1 xvfb-run -a "$0" "$@"
fi

build=build/release
out="$build/bench-table"

# Every benchmark that reports ours_over_juce, whoever added it.
mapfile -t ratioBenches < <(grep -l 'reportRatio\|ours_over_juce' bench/*.cpp | xargs -n1 basename | sed 's/\.cpp$//' | sort)
benches=(ProductBench FrameAnalysisBench ExportBench "${ratioBenches[@]}")

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGK_BUILD_BENCHMARKS=ON > /dev/null
cmake --build "$build" --parallel "${GK_BENCH_JOBS:-6}" --target "${benches[@]}" > /dev/null

rm -rf "$out"
mkdir -p "$out"

run() {
    local bench="$1" filter="$2"
    echo "running $bench ($filter)" >&2
    "$build/bench/$bench" --benchmark_filter="$filter" --benchmark_out="$out/$bench.json" \
        --benchmark_out_format=json > "$out/$bench.log" 2>&1 \
        || { echo "$bench failed, see $out/$bench.log" >&2; exit 1; }
}

run ProductBench '^productBlock/'
run FrameAnalysisBench '^(analyseOneFrame|spectrumOnly)/'
run ExportBench '.'

for bench in "${ratioBenches[@]}"; do
    run "$bench" '[Rr]atio'
done

python3 - "$out" "${ratioBenches[@]}" <<'EOF'
import json, re, sys

out, ratio_benches = sys.argv[1], sys.argv[2:]

def load(bench):
    with open(f"{out}/{bench}.json") as f:
        data = json.load(f)
    return [b for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred")]

def arg(name, key):
    m = re.search(rf"{key}:(\d+)", name)
    return int(m.group(1)) if m else None

def base(name):
    # The name without its arguments.
    return name.split("/", 1)[0]

rows = []

for b in load("ProductBench"):
    fresh = "fresh noise" if arg(b["name"], "fresh_input") else "its own output"
    rows.append((f"product block, 6 decks + 2 EQ slots, {fresh}", "512",
                 f"{b['realtime_x']:.0f}x real time ({b['cpu_time']:.1f} {b['time_unit']} of CPU a block)"))

frames = {}
for b in load("FrameAnalysisBench"):
    frames[(base(b["name"]), arg(b["name"], "window"), arg(b["name"], "rate"))] = b["cpu_time"]

for (kind, window, rate), t in sorted(frames.items()):
    spectrum = frames.get(("spectrumOnly", window, rate))
    if kind == "analyseOneFrame" and spectrum:
        rows.append((f"analysis frame / spectrum step, {rate} Hz", f"window {window}", f"ratio {t / spectrum:.2f}"))

for bench in ratio_benches:
    for b in load(bench):
        if "ours_over_juce" not in b:
            continue
        extra = ", ".join(f"{k} {v}" for k, v in re.findall(r"/(\w+):(\d+)", b["name"]) if k not in ("block", "iterations"))
        name = f"{bench}: {base(b['name'])}" + (f" ({extra})" if extra else "")
        rows.append((name, str(arg(b["name"], "block") or ""), f"ours/JUCE {b['ours_over_juce']:.2f}"))

for b in load("ExportBench"):
    rows.append(("export (offline render of the drum loop)", b["name"].split("/")[1],
                 f"{b['export_x_realtime']:.0f}x real time; its time over the waiting render's {b['ratio']:.2f}"))

print("| benchmark | block | result |")
print("|---|---|---|")
for name, block, result in rows:
    print(f"| {name} | {block} | {result} |")
EOF
