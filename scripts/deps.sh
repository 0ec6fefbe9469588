#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only when some are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source libsoundtouch-dev
    libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    # MP3 is read through libmpg123; the tests encode their MP3 files with LAME.
    libmpg123-dev libmp3lame-dev
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libxcomposite-dev libfreetype-dev libfontconfig1-dev libgl1-mesa-dev
    libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev
    xvfb xauth fonts-dejavu-core
    # The tests' local web service (HTTP and HTTPS) and the tool that makes its certificate.
    libcpp-httplib-dev openssl
    # The host checks: the LV2 tools and the lilv host in tools/, and what the validator links at run time.
    lilv-utils liblilv-dev lv2-dev
    libasound2 libfreetype6 libflac12 libvorbis0a libvorbisfile3 libvorbisenc2 libogg0 libmpg123-0
    libpng16-16 libjpeg62-turbo zlib1g
    # Real hosts in the host checks: Ardour (its Lua session tool and export tool), jalv, and the
    # JACK server whose dummy driver jalv runs on.
    ardour jalv jackd2
    # gk_jackplay (tools/jackplay), which plays the loop into jalv on JACK's transport.
    libjack-jackd2-dev
    # The stacks of a host process that passes its deadline.
    gdb
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    # jackd2 asks whether JACK may run with real-time priority: the checks need no such rights.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $SUDO debconf-set-selections
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
