#!/usr/bin/env bash
# Builds the benchmark programs if needed, runs them all once and prints one table of their figures.
# Usage: bench/run.sh [build dir]   (default build-bench)
# Installs what is missing first, redis-server included (the server is measured beside its PING);
# KOVEX_NO_INSTALL=1 skips that, and a missing redis-server then leaves its rows skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${KOVEX_NO_INSTALL:-}" = 1 ] || scripts/install-deps.sh --bench
dir=${1:-build-bench}
# An existing tree keeps its build type; a new one gets the optimised one with symbols.
if [ -f "$dir/CMakeCache.txt" ]; then cmake -S . -B "$dir" >/dev/null
else cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi
cmake --build "$dir" -j "$(nproc)" --target kovex-bench-simlink kovex-bench-network kovex-bench-server \
  kovex-bench-render kovex-bench-startup kovex-bench-bridge kovex-server kovex-find kovex-test-xplane \
  kovex-simulator KOVEXFuel kovex-bench-record >/dev/null
bin=$dir/bin
export SDL_VIDEODRIVER=offscreen

simlink=$("$bin/kovex-bench-simlink")
network=$("$bin/kovex-bench-network")
server=$("$bin/kovex-bench-server")
render=$("$bin/kovex-bench-render")
bridge=$("$bin/kovex-bench-bridge")
web=$(python3 bench/server/web/web_bench.py "$bin/kovex-server")
find=$(sh bench/find/find_bench.sh "$bin")
# In a network namespace of its own, so the beacons stay on this machine.
beacon=$(sh tests/sources/netns.sh python3 bench/autofind/beacon_bench.py "$bin")
mqtt=$(python3 bench/server/mqtt/mqtt_bench.py "$bin/kovex-server" "$bin/kovex-test-xplane" 2>/dev/null || true)
# A recorded 3-hour flight's page drawn in headless Chromium.
flightpage=$(python3 bench/server/record/flightpage_bench.py "$bin/kovex-server")
record=$(python3 bench/server/record/record_bench.py "$bin/kovex-server" "$bin/kovex-bench-record")
# Ten downloads of a 300 000-sample flight's CSV beside a browser's live pushes.
exports=$(python3 bench/server/web/export_bench.py "$bin/kovex-server")
# The panel on an Xvfb of its own, read at its pixels; the page in headless Chromium.
latency=$(python3 bench/latency/latency_bench.py "$bin")
# Start-up and memory: each side in its own process, best of three starts.
best() { sort -g | head -1; }
panel_ms=$(for i in 1 2 3; do "$bin/kovex-bench-startup" --panel; done | awk '/^first frame ms/ {print $4}' | best)
bare_ms=$(for i in 1 2 3; do "$bin/kovex-bench-startup" --bare; done | awk '/^first frame ms/ {print $4}' | best)
panel_kib=$("$bin/kovex-bench-startup" --panel | awk '/^resident KiB/ {print $3}')
bare_kib=$("$bin/kovex-bench-startup" --bare | awk '/^resident KiB/ {print $3}')
# A fairer floor: the bare window that also reads and uploads the same twelve images.
images_ms=$(for i in 1 2 3; do "$bin/kovex-bench-startup" --bare-images; done | awk '/^first frame ms/ {print $4}' | best)
images_kib=$("$bin/kovex-bench-startup" --bare-images | awk '/^resident KiB/ {print $3}')
images_recreate=$("$bin/kovex-bench-startup" --bare-recreation | awk '/^bare re-creation ms/ {print $4}')
# The panel's own loop for 5 s beside the stand-in, on an X server, where every swap shows its frame.
loop=$(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env SDL_VIDEODRIVER=x11 "$bin/kovex-bench-startup" --loop 5)
# Its floor there: the bare window's twelve images drawn once a frame, with the same exchange.
bare_loop=$(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" env SDL_VIDEODRIVER=x11 "$bin/kovex-bench-startup" --bare-loop 5)
# The program's own loop on the offscreen driver, whose swaps never wait: paced, minimised, and its
# turns back to back there for the processor time of the same frames without pacing.
paced=$("$bin/kovex-bench-startup" --paced 5)
minimised=$("$bin/kovex-bench-startup" --minimised 5)
unpaced=$("$bin/kovex-bench-startup" --loop 5)

# field TEXT PATTERN N: the Nth blank-separated field of the first line matching PATTERN.
field() { printf '%s\n' "$1" | awk -v p="$2" -v n="$3" 'index($0, p) {print $n; exit}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }
row() { printf '%-44s %14s %14s %8s\n' "$1" "$2" "$3" "$4"; }

fsuipc=$(field "$simlink" "ten-read frame exchange:" 5)
bare_rt=$(field "$simlink" "bare message round trip:" 6)
frame=$(field "$network" "frame of ten requests" 8)
tcp=$(field "$network" "ten bare TCP round trips" 9)
ours1=$(field "$server" "kovex-server (panel requests)" 4)
ours50=$(field "$server" "kovex-server (panel requests)" 5)
redis1=$(field "$server" "redis-server PING" 3)
redis50=$(field "$server" "redis-server PING" 4)
draw=$(field "$render" "panel frame at" 7)
quads=$(field "$render" "bare replay of its" 9)
recreate=$(field "$render" "window re-creation" 6)
cpu_frame=$(field "$loop" "cpu ms per frame" 5)
bare_frame=$(field "$bare_loop" "cpu ms per frame" 5)
paced_fps=$(field "$paced" "frames per s" 4)
paced_cpu=$(field "$paced" "cpu ms per s" 5)
refresh=$(field "$paced" "refresh Hz" 3)
unpaced_cpu=$(awk -v f="$(field "$unpaced" "cpu ms per frame" 5)" -v n="$paced_fps" 'BEGIN { printf "%.1f", f * n }')
minimised_cpu=$(field "$minimised" "cpu ms per s" 5)
age_max=$(printf '%s\n' "$bridge" | sed -n 's/^value age.* max \([0-9.]*\) .*/\1/p')
age_target=$(printf '%s\n' "$bridge" | sed -n 's/^value age.*target <= \([0-9.]*\)).*/\1/p')
bridge_us=$(printf '%s\n' "$bridge" | sed -n 's/^server per request.*(us): \([0-9.]*\) .*/\1/p')
model_us=$(printf '%s\n' "$bridge" | sed -n 's/^server per request.*(us): [0-9.]* \([0-9.]*\) .*/\1/p')
web_age=$(printf '%s\n' "$web" | sed -n 's/^value age at the browser.* max *\([0-9.]*\) ms.*/\1/p')
web_target=$(printf '%s\n' "$web" | sed -n 's/^value age at the browser.*at most \([0-9.]*\) ms.*/\1/p')
web_idle=$(printf '%s\n' "$web" | sed -n 's/^server CPU time per second, no browser *\([0-9.]*\) ms/\1/p')
beacon_median=$(printf '%s\n' "$beacon" | sed -n 's/^beacon to first.* median \([0-9.]*\) .*/\1/p')
beacon_target=$(printf '%s\n' "$beacon" | sed -n 's/^beacon to first.*target <= \([0-9.]*\)).*/\1/p')
web_busy=$(printf '%s\n' "$web" | sed -n 's/^server CPU time per second, 20 browsers *\([0-9.]*\) ms/\1/p')
find_best=$(printf '%s\n' "$find" | sed -n 's/^server start to --find.*(ms): \([0-9]*\) .*/\1/p')
find_worst=$(printf '%s\n' "$find" | sed -n 's/^server start to --find.*(ms): [0-9]* \([0-9]*\) .*/\1/p')
mqtt_age=$(printf '%s\n' "$mqtt" | sed -n 's/^value age at the subscriber.* max *\([0-9.]*\) over.*/\1/p')
mqtt_target=$(printf '%s\n' "$mqtt" | sed -n 's/^value age at the subscriber.*target <= \([0-9.]*\)).*/\1/p')
mqtt_idle=$(printf '%s\n' "$mqtt" | sed -n 's/^server CPU time per second, 5 panels *\([0-9.]*\) ms$/\1/p')
flightpage_ms=$(printf '%s\n' "$flightpage" | sed -n 's/^3-hour flight page.* median \([0-9]*\) .*/\1/p')
mqtt_busy=$(printf '%s\n' "$mqtt" | sed -n 's/^server CPU time per second, 5 panels, MQTT *\([0-9.]*\) ms.*/\1/p')
record_idle=$(printf '%s\n' "$record" | sed -n 's/^server CPU time per second, 5 panels *\([0-9.]*\) ms$/\1/p')
record_busy=$(printf '%s\n' "$record" | sed -n 's/^server CPU time per second, 5 panels, record *\([0-9.]*\) ms.*/\1/p')
record_bytes=$(printf '%s\n' "$record" | sed -n 's/^database bytes per flight hour \([0-9]*\) .*/\1/p')
export_delay=$(printf '%s\n' "$exports" | sed -n 's/^push delay added.*(ms): [-0-9.]* \/ \([-0-9.]*\) .*/\1/p')
export_growth=$(printf '%s\n' "$exports" | sed -n 's/^server resident memory growth.*(MB): \([-0-9.]*\) .*/\1/p')
# lat NAME COLUMN: from the line "value age at ... NAME": p95 (2), the budget (3) or their ratio (4).
lat() {
  printf '%s\n' "$latency" | awk -v n="$1" -v c="$2" 'index($0, n) && /p95\/budget/ {
    for (i = 1; i <= NF; i++) { if ($i == "p95" && p == "") p = $(i + 1); if ($i == "p95/budget") r = $(i + 1); if ($i == "(budget") b = $(i + 1) }
    print (c == 2 ? p : c == 3 ? b : r); exit }'
}
[ -n "$redis1" ] || echo "redis-server is not installed: its column is skipped" >&2

echo "KOVEXFuel benchmarks, $(nproc) cores, $(awk -F': ' '/^model name/ {print $2; exit}' /proc/cpuinfo)," \
  "GL renderer $(printf '%s\n' "$render" | sed -n 's/^renderer: //p')"
row "measure" "KOVEXFuel" "baseline" "ratio"
row "FSUIPC frame exchange / bare round trip (us)" "$fsuipc" "$bare_rt" "$(ratio "$fsuipc" "$bare_rt")"
row "network frame, 10 requests / 10 TCP rt (us)" "$frame" "$tcp" "$(ratio "$frame" "$tcp")"
row "server / redis PING, 1 client (per s)" "$ours1" "${redis1:-skipped}" "$(ratio "$ours1" "$redis1")"
row "server / redis PING, 50 clients (per s)" "$ours50" "${redis50:-skipped}" "$(ratio "$ours50" "$redis50")"
row "drawing one frame / bare quads (ms)" "$draw" "$quads" "$(ratio "$draw" "$quads")"
row "window re-creation (ms)" "$recreate" "" ""
row "start to first frame / bare GL window (ms)" "$panel_ms" "$bare_ms" "$(ratio "$panel_ms" "$bare_ms")"
row "resident memory / bare GL window (KiB)" "$panel_kib" "$bare_kib" "$(ratio "$panel_kib" "$bare_kib")"
row "first frame / bare window + images (ms)" "$panel_ms" "$images_ms" "$(ratio "$panel_ms" "$images_ms")"
row "resident / bare window + images (KiB)" "$panel_kib" "$images_kib" "$(ratio "$panel_kib" "$images_kib")"
row "re-creation / bare window + images (ms)" "$recreate" "$images_recreate" "$(ratio "$recreate" "$images_recreate")"
row "CPU time per shown frame / bare loop (ms)" "$cpu_frame" "$bare_frame" "$(ratio "$cpu_frame" "$bare_frame")"
row "paced frames per s / refresh, offscreen" "$paced_fps" "$refresh" "$(ratio "$paced_fps" "$refresh")"
row "CPU per s paced / same frames unpaced (ms)" "$paced_cpu" "$unpaced_cpu" "$(ratio "$paced_cpu" "$unpaced_cpu")"
row "CPU per s minimised / 1 % of a core (ms)" "$minimised_cpu" "10" "$(ratio "$minimised_cpu" 10)"
row "X-Plane value age at reply, max/target (ms)" "$age_max" "$age_target" "$(ratio "$age_max" "$age_target")"
row "server per request, X-Plane / model (us)" "$bridge_us" "$model_us" "$(ratio "$bridge_us" "$model_us")"
row "web value age, max / target (ms)" "$web_age" "$web_target" "$(ratio "$web_age" "$web_target")"
row "server CPU per s, 20 browsers / none (ms)" "$web_busy" "$web_idle" "$(ratio "$web_busy" "$web_idle")"
row "server start to --find, worst/target (ms)" "${find_worst:-skipped}" "3000" "$(ratio "$find_worst" 3000)"
row "beacon to X-Plane value, median/target (ms)" "$beacon_median" "$beacon_target" "$(ratio "$beacon_median" "$beacon_target")"
row "MQTT value age, max / target (ms)" "${mqtt_age:-skipped}" "$mqtt_target" "$(ratio "$mqtt_age" "$mqtt_target")"
row "server CPU per s, 5 panels, MQTT / none (ms)" "${mqtt_busy:-skipped}" "$mqtt_idle" "$(ratio "$mqtt_busy" "$mqtt_idle")"
row "3-hour flight page drawn, median/target (ms)" "${flightpage_ms:-skipped}" "500" "$(ratio "$flightpage_ms" 500)"
row "server CPU per s, 5 panels, record / none (ms)" "$record_busy" "$record_idle" "$(ratio "$record_busy" "$record_idle")"
row "database bytes per flight hour / 1 MB" "$record_bytes" "1000000" "$(ratio "$record_bytes" 1000000)"
row "CSV downloads: push delay max/target (ms)" "$export_delay" "50" "$(ratio "$export_delay" 50)"
row "CSV downloads: server growth/target (MB)" "$export_growth" "32" "$(ratio "$export_growth" 32)"
row "value at needle p95, network / budget (ms)" "$(lat "network road" 2)" "$(lat "network road" 3)" "$(lat "network road" 4)"
row "value at needle p95, FSUIPC / budget (ms)" "$(lat "FSUIPC road" 2)" "$(lat "FSUIPC road" 3)" "$(lat "FSUIPC road" 4)"
row "value at page meter p95 / budget (ms)" "$(lat "page's meter" 2)" "$(lat "page's meter" 3)" "$(lat "page's meter" 4)"
