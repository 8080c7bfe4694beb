#!/usr/bin/env bash
# Installs everything the engine needs to build and test on Debian, and fetches the
# Lua 5.2 source package that the build compiles with the engine's own configuration.
# Safe to run again: it installs only what is missing and fetches the source once.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$repo/.deps"

packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev clang-format clang libclang-rt-dev lld
  zlib1g-dev libdeflate-dev libspeex-dev libyajl-dev libjsoncpp-dev libstb-dev
  libboost-dev googletest libgtest-dev libgmock-dev libbenchmark-dev libtbb-dev libssl-dev
  libsdl2-dev libxtst-dev xvfb xauth xfonts-base fonts-dejavu-core libsndfile1-dev libvorbis-dev
  fonts-noto-cjk python3-fonttools
  libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri glslang-tools
  libavcodec-dev libavformat-dev libswscale-dev libswresample-dev libavfilter-dev
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep 'install ok installed' >/dev/null; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# ccache speeds up rebuilds when it can be had; the build works without it.
if ! command -v ccache >/dev/null 2>&1; then
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ccache >/dev/null 2>&1 || true
fi

# Lua 5.2 comes from Debian's source package. The source entries are derived from the
# machine's own apt configuration (its deb822 .sources files, with Types: deb-src) and
# kept in a folder of our own, so the system's lists stay untouched.
lua_src="$deps/lua5.2"
if [ ! -f "$lua_src/src/lua.h" ]; then
  apt_dir="$deps/apt"
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/fetch"
  n=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$apt_dir/sources.list.d/src$n.sources"
  done
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' >"$apt_dir/sources.list.d/src.list" || true
  fi
  apt_opts=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "Debug::NoLocking=1"
    # The fetch folder is ours; apt need not drop to its sandbox user to write into it.
    -o "APT::Sandbox::User=root"
  )
  echo "setup: fetching the lua5.2 source package"
  apt-get "${apt_opts[@]}" update -qq
  (cd "$deps/fetch" && rm -rf ./* && apt-get "${apt_opts[@]}" source -qq lua5.2 >/dev/null)
  unpacked=$(find "$deps/fetch" -maxdepth 1 -mindepth 1 -type d -name 'lua5.2*' -print -quit)
  [ -n "$unpacked" ] || { echo "setup: lua5.2 source did not unpack" >&2; exit 1; }
  rm -rf "$lua_src"
  mv "$unpacked" "$lua_src"
  rm -rf "$deps/fetch" "$apt_dir"
fi
echo "setup: done"
