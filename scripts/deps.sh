#!/usr/bin/env bash
# Installs the Debian packages the kit needs to build and test, if missing.
set -euo pipefail
# clang, its sanitizer and libFuzzer runtimes and llvm's symbolizer: the
# sanitizer build and the fuzz harnesses. The ARM cross tools and qemu-arm: the
# core's differential test and the core monitor's disassembler check.
# pari-gp: the GF(2) arithmetic the hash predictions are checked against.
# pciutils: lspci decodes the PCI unit's configuration header in its test.
# Qt 6 Widgets (with the GL and Vulkan headers its CMake package asks for),
# Xvfb and xauth, and the DejaVu fonts: the development environment's
# windows, their offscreen tests and screenshots. iproute2: CI raises the
# loopback of the namespace it runs the example command in.
pkgs=(cmake ninja-build g++ libgtest-dev libgmock-dev libbenchmark-dev ccache python3 gtkwave
      pkg-config libtirpc-dev rpcsvc-proto rpcbind zlib1g-dev qpdf tshark python3-crcmod python3-scapy
      clang lld libclang-rt-14-dev llvm make valgrind
      gcc-arm-none-eabi binutils-arm-none-eabi qemu-user pari-gp pciutils
      qt6-base-dev libgl-dev libvulkan-dev xvfb xauth fonts-dejavu-core iproute2)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  echo 'wireshark-common wireshark-common/install-setuid boolean false' | $SUDO debconf-set-selections 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
