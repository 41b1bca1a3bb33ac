# . scripts/env.sh: for the shell that sources it, KIT names the kit's
# folder and the kit's programs (of the build in $KIT_BUILD, by default
# $KIT/build) are on the PATH, so that they run by name from a folder of
# your own.
KIT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export KIT
kit_build=${KIT_BUILD:-$KIT/build}
for kit_dir in chip variants assembler linker core/monitor remote debugclient debugclient/dbgtest \
               driver utils gui/shell/frame; do
  case ":$PATH:" in
    *":$kit_build/$kit_dir:"*) ;;
    *) PATH=$kit_build/$kit_dir:$PATH ;;
  esac
done
export PATH
unset kit_build kit_dir
