# The cache of libraries cross-built from Debian's source packages, shared by
# the web and the Windows builds. Sourced after debian-source.sh by a script
# that defines:
#   lib_binaries    the installed packages whose sources are built
#   libs_installed  prints the installed versions the libraries are for, on one line
#   libs_recipe     prints everything besides the source versions that decides
#                   the libraries' bytes (a change gives a new folder)
#   libs_build PREFIX SOURCES   builds the unpacked trees of SOURCES into PREFIX
#
# The libraries are kept in ${XDG_CACHE_HOME:-~/.cache}/zephyrdive/NAME-libs-<hash>:
# KEY names the source versions built and the recipe; FOR lists the installed
# versions that have led to the folder, so that a machine already served needs
# no network to find it again; SHA256SUMS is verified before each use, and a
# folder that fails the check is rebuilt.

_libcache_verified() {  # _libcache_verified PREFIX: the folder is whole and unchanged
  [ -f "$1/KEY" ] && [ -f "$1/SHA256SUMS" ] &&
    (cd "$1" && sha256sum --quiet --strict -c SHA256SUMS >/dev/null 2>&1)
}

# library_cache NAME TAG WHAT SOURCE...: prints the libraries' folder, built
# first when no folder serves; TAG starts each line it says ("web"), WHAT
# names the libraries ("WebAssembly libraries"), SOURCE... the source
# packages in the order KEY lists them.
library_cache() {
  local name=$1 tag=$2 what=$3; shift 3
  local sources=("$@") installed recipe cache dir
  installed=$(libs_installed)
  recipe=$(libs_recipe)
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/zephyrdive
  for dir in "$cache/$name"-libs-*; do
    [ -f "$dir/FOR" ] && grep -qxF "$installed" "$dir/FOR" || continue
    [ "$(sed 1,${#sources[@]}d "$dir/KEY" 2>/dev/null)" = "$recipe" ] && _libcache_verified "$dir" || continue
    echo "$dir"
    return
  done
  local work key= prefix s
  work=$(mktemp -d)
  trap "rm -rf '$work'" EXIT
  echo "$tag: the $what: fetching Debian's source packages" >&2
  DEBIAN_SOURCE_TAG=$tag debian_source_fetch "$work" "${lib_binaries[@]}" || { rm -rf "$work"; exit 69; }
  for s in "${sources[@]}"; do
    key+="$s $(awk -v s="$s" '$1 == s { print $2 }' "$work/versions")"$'\n'
  done
  key+=$recipe
  prefix=$cache/$name-libs-$(printf '%s' "$key" | sha256sum | cut -c1-16)
  if ! { _libcache_verified "$prefix" && [ "$(cat "$prefix/KEY")" = "$key" ]; }; then
    echo "$tag: building the $what (once; cached in $prefix)" >&2
    rm -rf "$prefix" "$prefix.new"
    mkdir -p "$prefix.new"
    libs_build "$prefix.new" "$work"
    printf '%s\n' "$key" >"$prefix.new/KEY"
    (cd "$prefix.new" && find lib include KEY -type f -print0 | sort -z | xargs -0 sha256sum >SHA256SUMS)
    mv "$prefix.new" "$prefix"
  fi
  echo "$installed" >>"$prefix/FOR"
  rm -rf "$work"
  trap - EXIT
  echo "$prefix"
}
