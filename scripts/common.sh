# Shared set-up for run.sh and test.sh: the Debian packages the build needs.
# Sourced, not run.

QUORVEL_PACKAGES=(
  build-essential cmake pkg-config
  libwxgtk3.2-dev
  libsdl2-dev
  libsndfile1-dev libpng-dev libcli11-dev nlohmann-json3-dev
  pybind11-dev python3-dev python3-numpy python3-pytest
  python3-dask python3-distributed python3-matplotlib python3-soundfile python3-xarray
  libgtest-dev libgmock-dev libbenchmark-dev
  libfftw3-dev
  xvfb xauth xdotool imagemagick
  fonts-noto-cjk
  clang libclang-rt-14-dev
  librsvg2-bin desktop-file-utils appstream groff-base file lintian
  # The tests make Ogg Vorbis, Opus, MP3, ADPCM ... files with these.
  sox libsox-fmt-base ffmpeg
)

# Installs whatever is missing. As root it installs directly; otherwise it
# prints the one command to run and fails.
ensure_packages() {
  local missing=()
  local p
  for p in "${QUORVEL_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing packages: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "These Debian packages are missing. Install them with:"
    echo "  sudo apt-get install ${missing[*]}"
    return 1
  fi
}

# Configures and builds one tree: build_tree DIR [cmake args...] [--target T]
build_tree() {
  local dir=$1
  shift
  local args=() target=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--target" ]; then
      target=(--target "$2")
      shift 2
    else
      args+=("$1")
      shift
    fi
  done
  cmake -S "$ROOT" -B "$dir" "${args[@]}"
  cmake --build "$dir" -j"$(nproc)" "${target[@]}"
}
