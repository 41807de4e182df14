#!/usr/bin/env bash
# Builds Vornel EQ, installs the VST3 into ~/.vst3 and the LV2 into ~/.lv2 and runs it: the
# Standalone app when a display is available, otherwise a short headless render through the
# installed VST3.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/tools/install-deps.sh"
"$repo/tools/build.sh" VornelEQ_VST3 VornelEQ_LV2 VornelEQ_Standalone vornel-host

artefacts="$repo/build/VornelEQ_artefacts/Release"
bundle_name="Vornel EQ.vst3"
install_dir="$HOME/.vst3"

mkdir -p "$install_dir"
rm -rf "${install_dir:?}/$bundle_name"
cp -R "$artefacts/VST3/$bundle_name" "$install_dir/"
echo "Installed $install_dir/$bundle_name"

lv2_bundle_name="Vornel EQ.lv2"
lv2_install_dir="$HOME/.lv2"
mkdir -p "$lv2_install_dir"
rm -rf "${lv2_install_dir:?}/$lv2_bundle_name"
cp -R "$artefacts/LV2/$lv2_bundle_name" "$lv2_install_dir/"
echo "Installed $lv2_install_dir/$lv2_bundle_name (https://tamberlow.com/plugins/vornel-eq)"

has_display() {
    [ -n "${DISPLAY:-}" ] || return 1
    if command -v xdpyinfo >/dev/null 2>&1; then
        xdpyinfo >/dev/null 2>&1
    fi
}

if has_display; then
    echo "Starting the Standalone app on display $DISPLAY"
    exec "$artefacts/Standalone/Vornel EQ"
fi

host="$repo/build/vornel-host"
plugin="$install_dir/$bundle_name"
demo_dir="$repo/build/demo"
mkdir -p "$demo_dir"

echo
echo "No display: headless demo through the installed VST3 ($plugin)"
echo
"$host" info --plugin "$plugin"
echo
echo "== 3 s logarithmic sweep, 20 Hz to 20 kHz at -12 dBFS, all bands bypassed (the default)"
"$host" render --plugin "$plugin" --signal sweep --seconds 3 --level -12 --out "$demo_dir/sweep.wav"
echo
echo "== 2 s pink noise at -18 dBFS RMS through three bands: a 48 dB/oct low cut at 80 Hz,"
echo "   a -9 dB bell at 1 kHz and a dynamic high shelf that boosts 12 kHz up to 6 dB when quiet"
"$host" render --plugin "$plugin" --signal pink --seconds 2 --level -18 \
    --set band1_bypass=0 --set band1_type=0 --set band1_slope=2 --set band1_freq=80 \
    --set band5_bypass=0 --set band5_freq=1000 --set band5_gain=-9 --set band5_q=1.5 \
    --set band8_bypass=0 --set band8_type=3 --set band8_freq=12000 --set band8_dynamic_enabled=1 \
    --set band8_dynamic_range=6 --set band8_dynamic_threshold=-30 --out "$demo_dir/pink-eq.wav"
echo
echo "== the same noise with global bypass on: the output is the input, delayed by the latency"
"$host" render --plugin "$plugin" --signal pink --seconds 2 --level -18 --set global_bypass=1 --out "$demo_dir/pink-bypassed.wav"
echo
echo "== saving the plug-in's state with band 3 at -4.5 dB and reading it back"
"$host" state --plugin "$plugin" --save "$demo_dir/state.bin" --set band3_gain=-4.5 --set band3_bypass=0
"$host" state --plugin "$plugin" --load "$demo_dir/state.bin" | grep -E "^ +(0|5|6|39|40|44) "
echo
echo "Demo files are in $demo_dir"
