# The Debian packages the project needs, and their install; sourced by .ci/run and demo/run.
packages=(cmake g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core fonts-ipaexfont-gothic
  libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libcairo2-dev
  libcurl4-openssl-dev zlib1g-dev libsdl2-dev angelscript-dev libmxml-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev python3 libcpp-httplib-dev)
# What CI needs besides: its sanitizer tree is built with clang, whose sanitizer and libFuzzer
# runtimes come in libclang-rt-14-dev (which clang only recommends), and whose sanitizers name
# the source lines of a report through llvm-symbolizer (in llvm). One test closes the main
# window as a window manager does, on an X server of its own (Xvfb, in xvfb); without it, that
# test is skipped. Both trees build with Ninja (ninja-build) and link with lld.
ci_packages=(clang libclang-rt-14-dev llvm xvfb ninja-build lld)

# Installs the packages that are not installed yet, and those named (as root, or through sudo
# when there is one).
install_missing_packages() {
  local missing=() p
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local as_root=()
  if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null; then as_root=(sudo); fi
  "${as_root[@]}" apt-get update
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}
