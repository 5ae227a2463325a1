# Sourced by the scripts that start programs: their temporary folder is the
# build folder's, never the machine's. Wine's server keeps a folder with its
# socket and lock under $TMPDIR and leaves it there when it ends; the
# installer builder and the compilers put their scratch there too.
export TMPDIR="${VARNEL_BUILD:-$PWD/build}/tmp/tmpdir"
mkdir -p "$TMPDIR"

# remove_wine_server_folder PREFIX: after the prefix's server has ended, the
# folder it kept under $TMPDIR (Wine names it by the prefix's device and
# inode, in a folder of the prefix's own) is removed.
remove_wine_server_folder() {
  local id
  id=$(printf 'server-%x-%x' $(stat -c '%d %i' "$1")) || return 0
  for d in "$TMPDIR"/wine-*/"$id"; do
    [ -d "$d" ] || continue
    rm -rf "$d"
    rmdir "$(dirname "$d")" 2>/dev/null || true
  done
}
