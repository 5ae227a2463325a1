# Sourced by the scripts that start programs: their temporary folder is the
# build folder's, never the machine's. Wine's server keeps a folder with its
# socket and lock under $TMPDIR and leaves it there when it ends; the
# installer builder and the compilers put their scratch there too.
export TMPDIR="${VARNEL_BUILD:-$PWD/build}/tmp/tmpdir"
mkdir -p "$TMPDIR"

# remove_wine_server_folder PREFIX: after the prefix's server has ended, the
# folder it kept under $TMPDIR is removed: Wine makes a folder of a random
# name for the prefix and writes that name into it (PREFIX/wineserver).
remove_wine_server_folder() {
  local name
  name=$(cat "$1/wineserver" 2>/dev/null) || return 0
  [[ "$name" =~ ^wine-[A-Za-z0-9_]+$ ]] || return 0
  rm -rf "${TMPDIR:?}/$name"
}
