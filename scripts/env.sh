# . scripts/env.sh: for the shell that sources it, KIT names the kit's
# folder, KIT_BUILD its build (by default $KIT/build), and the build's
# programs are on the PATH, so that they run by name from a folder of your
# own.
KIT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KIT_BUILD=${KIT_BUILD:-$KIT/build}
export KIT KIT_BUILD
kit_build=$KIT_BUILD
for kit_dir in chip variants assembler linker core/monitor remote debugclient debugclient/dbgtest \
               driver utils gui/shell/frame; do
  case ":$PATH:" in
    *":$kit_build/$kit_dir:"*) ;;
    *) PATH=$kit_build/$kit_dir:$PATH ;;
  esac
done
export PATH
unset kit_build kit_dir
