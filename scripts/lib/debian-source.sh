# Debian source packages of the versions this machine runs, for builds that
# compile libraries again for another target (WebAssembly, Windows).
# Sourced by bash scripts; needs apt-get, apt-cache, apt-config, dpkg-query and
# dpkg-source (dpkg-dev).
#
#   debian_source_fetch DEST PACKAGE...
#     PACKAGE is a binary package installed here, best the development package
#     the build links through (libopenmpt-dev, zlib1g-dev: their names stay
#     when a release renames the runtime packages, as Debian 13 and Ubuntu
#     24.04 did with libopenmpt0t64); its source package and source version
#     are asked of dpkg. Or SOURCE=VERSION for a source package of a given
#     version.
#     Which version is taken:
#       1. the wanted (installed) version, where the archive serves its source;
#       2. otherwise the newest version the archive serves with the same
#          upstream version (epoch and upstream, without the Debian revision):
#          1:1.2.13.dfsg-1 for an installed 1:1.2.13.dfsg-1+deb12u1;
#       3. otherwise nothing: the call fails, saying what the archive serves.
#     "Serves" means listed in a signed Sources index and downloadable: a
#     version whose files answer 404 counts as not served.
#     The sources are found through a deb-src list of its own that mirrors every
#     deb entry of apt's sources (sources.list and sources.list.d: one-line
#     .list files and deb822 .sources files; disabled entries and other files
#     ignored); apt's own lists are not touched. A repository without a source
#     index is skipped with one line; only when no index at all can be read
#     does the call fail. apt-get checks each file against the signed index,
#     dpkg-source each archive against the .dsc.
#     Result: DEST/SOURCE/ holds each unpacked source tree, and DEST/versions
#     one line per PACKAGE: "SOURCE VERSION-TAKEN WANTED-VERSION". One line per
#     package on stderr says which version was taken and why.
#     Returns 0; 69 where the sources cannot be had (no index, no version of
#     the same upstream, a package not installed), 70 where unpacking fails.
#
#   debian_source_installed BINARY
#     Prints "SOURCE VERSION" of an installed binary package (nothing and
#     status 1 when it is not installed). "Installed" is dpkg's status of the
#     package, not whether dpkg knows its name: dpkg also knows packages that
#     were removed or only ever listed. Of a package installed for several
#     architectures, this machine's own is taken.
#
#   DPKG_ADMINDIR  dpkg's database (default dpkg's own), as for dpkg-query
#
#   DEBIAN_SOURCE_TAG  the prefix of the lines it prints (default "debian-source")

debian_source_installed() {
  local native line
  native=$(dpkg --print-architecture)
  # One line per architecture the name is known for; the status's second
  # letter is "i" for an installed package ("ii ", "hi ").
  line=$(dpkg-query -W -f='${db:Status-Abbrev}|${Architecture}|${source:Package} ${source:Version}\n' -- "$1" \
    2>/dev/null | awk -F'|' -v native="$native" '
      substr($1, 2, 1) != "i" { next }
      $2 == native || $2 == "all" { print $3; found = 1; exit }
      other == "" { other = $3 }
      END { if (!found && other != "") print other }') || true
  [ -n "$line" ] || return 1
  echo "$line"
}

_debsrc_say() { echo "${DEBIAN_SOURCE_TAG:-debian-source}: $*" >&2; }

# epoch:upstream of a Debian version, without the revision.
_debsrc_upstream() {
  local v=$1
  [[ $v == *-* ]] && v=${v%-*}
  [[ $v == *:* ]] || v=0:$v
  echo "$v"
}

# Writes deb-src entries mirroring apt's deb entries into DIR (a SourceParts
# folder of its own).
_debsrc_mirror_sources() {
  local parts=$1 list=/etc/apt/sources.list sourceparts=/etc/apt/sources.list.d/
  eval "$(apt-config shell list Dir::Etc::SourceList/f sourceparts Dir::Etc::SourceParts/d)"
  local f n=0
  # One-line entries: "deb [options] URI SUITE [COMPONENT...]".
  for f in "$list" "$sourceparts"*.list; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    sed -n -e 's/#.*//' -e 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$f" >"$parts/mirror-$n.list"
  done
  # deb822 stanzas: each one whose Types include deb and that is not disabled
  # is copied with Types: deb-src; continuation lines (an inline Signed-By key)
  # stay with their field.
  for f in "$sourceparts"*.sources; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    awk '
      function flush() {
        if (body != "" && deb && !disabled) printf "Types: deb-src\n%s\n", body
        body = ""; deb = 0; disabled = 0; field = ""
      }
      /^#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^[[:space:]]/ { if (field != "types") body = body $0 "\n"; next }
      {
        field = tolower($0); sub(/:.*/, "", field)
        value = $0; sub(/^[^:]*:[[:space:]]*/, "", value)
        if (field == "types") { if ((" " value " ") ~ /[[:space:]]deb[[:space:]]/) deb = 1; next }
        if (field == "enabled" && tolower(value) ~ /^(no|false|0)/) disabled = 1
        body = body $0 "\n"
      }
      END { flush() }' "$f" >"$parts/mirror-$n.sources"
  done
}

# All versions of source package NAME in the indexes, newest first.
_debsrc_served() {  # _debsrc_served NAME APT-OPTIONS...
  local name=$1; shift
  local versions v sorted=() i inserted
  versions=$(apt-cache "$@" showsrc --only-source "$name" 2>/dev/null |
    awk '/^Package:/ { p = $2 } /^Version:/ && p == "'"$name"'" { print $2 }' | sort -u)
  for v in $versions; do
    inserted=
    for i in "${!sorted[@]}"; do
      if dpkg --compare-versions "$v" gt "${sorted[$i]}"; then
        sorted=("${sorted[@]:0:$i}" "$v" "${sorted[@]:$i}")
        inserted=1
        break
      fi
    done
    [ -n "$inserted" ] || sorted+=("$v")
  done
  printf '%s\n' "${sorted[@]}"
}

debian_source_fetch() {
  local dest=$1; shift
  [ $# -gt 0 ] || { _debsrc_say "no packages named"; return 64; }
  mkdir -p "$dest"
  dest=$(cd "$dest" && pwd)

  # What is wanted: source name, version, and what it was asked as.
  local package names=() wants=() asked=() line  # asked: the binary package, if one
  for package in "$@"; do
    if [[ $package == *=* ]]; then
      names+=("${package%%=*}"); wants+=("${package#*=}"); asked+=("")
    else
      line=$(debian_source_installed "$package") ||
        { _debsrc_say "$package is not installed (scripts/setup installs it)"; return 69; }
      names+=("${line% *}"); wants+=("${line#* }"); asked+=("$package")
    fi
  done

  local apt_dir
  apt_dir=$(mktemp -d)
  # apt downloads as the user _apt, which must reach the folders.
  chmod 755 "$apt_dir"
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  _debsrc_mirror_sources "$apt_dir/parts"
  local options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
    -o APT::Get::Only-Source=true -o Acquire::Languages=none)
  if ! grep -qs . "$apt_dir"/parts/*; then
    rm -rf "$apt_dir"
    _debsrc_say "apt's sources list no deb entry to take source packages from"
    return 69
  fi

  # A repository without a source index (many third-party ones) is skipped.
  apt-get "${options[@]}" update >"$apt_dir/update.log" 2>&1 || true
  local skipped
  skipped=$(awk '
      err != "" { r = $0; sub(/^[[:space:]]+/, "", r); print err ": " r; err = ""; next }
      /^Err:/ {  # one line per repository: "Err:N URI SUITE[/COMPONENT] WHAT"
        split($0, f, " ")
        if (!seen[f[2] " " f[3]]++) { err = $0; sub(/^Err:[0-9]+ /, "", err) }
        next
      }
      /^[EWN]: / && !/Failed to fetch|GPG error|Some index files failed|performed unsandboxed/ {
        sub(/^[EWN]: /, ""); print
      }' "$apt_dir/update.log" | awk '!seen[$0]++')
  [ -z "$skipped" ] || while IFS= read -r line; do
    _debsrc_say "skipped: $line"
  done <<<"$skipped"
  if ! compgen -G "$apt_dir/lists/*Sources*" >/dev/null; then
    cat "$apt_dir/update.log" >&2
    rm -rf "$apt_dir"
    _debsrc_say "cannot read a source index from any of apt's sources"
    return 69
  fi

  : >"$dest/versions"
  local i name want served candidates c taken why tried download log reason
  for i in "${!names[@]}"; do
    name=${names[$i]} want=${wants[$i]}
    served=$(_debsrc_served "$name" "${options[@]}")
    # The wanted version first, then the same upstream version, newest first.
    candidates=()
    grep -qxF -- "$want" <<<"$served" && candidates+=("$want")
    for c in $served; do
      [ "$c" != "$want" ] && [ "$(_debsrc_upstream "$c")" = "$(_debsrc_upstream "$want")" ] &&
        candidates+=("$c")
    done
    taken= tried= reason=
    download=$apt_dir/download-$name
    for c in "${candidates[@]}"; do
      rm -rf "$download"
      mkdir -p "$download"
      chmod 777 "$download"
      log=$apt_dir/source-$name.log
      if (cd "$download" && apt-get "${options[@]}" source --download-only "$name=$c") >"$log" 2>&1; then
        taken=$c
        break
      fi
      reason=$(sed -n -e 's/^E: Failed to fetch [^ ]* *//p' -e 's/^E: //p' "$log" | head -1)
      reason=$(echo ${reason:-the download failed} | sed 's/ *\[IP: [^]]*\]//')
      tried="${tried:+$tried; }$c: $reason"
    done
    if [ -z "$taken" ]; then
      [ -z "$tried" ] || _debsrc_say "$name: tried $tried"
      _debsrc_say "$name: the archive serves no source of $want nor of its upstream version" \
        "$(_debsrc_upstream "$want" | sed 's/^0://') (it lists: $(echo ${served:-nothing}))"
      rm -rf "$apt_dir"
      return 69
    fi
    if [ "$taken" = "$want" ]; then
      why="the ${asked[$i]} version installed here"
      [ -n "${asked[$i]}" ] || why="the version asked for"
    else
      why="${asked[$i]} here is $want, whose source the archive"
      [ -n "${asked[$i]}" ] || why="$want was asked for; its source the archive"
      if grep -qxF -- "$want" <<<"$served"; then
        why="$why lists but does not serve"
      else
        why="$why does not list"
      fi
      why="$why; the same upstream version instead${tried:+ (not served: $tried)}"
    fi
    _debsrc_say "$name $taken: $why"
    # dpkg-source checks each archive against the .dsc's checksums.
    if ! (cd "$download" && dpkg-source -x ./*.dsc tree) >"$apt_dir/unpack.log" 2>&1; then
      cat "$apt_dir/unpack.log" >&2
      rm -rf "$apt_dir"
      _debsrc_say "$name $taken: unpacking failed"
      return 70
    fi
    rm -rf "${dest:?}/$name"
    mv "$download/tree" "$dest/$name"
    echo "$name $taken $want" >>"$dest/versions"
  done
  rm -rf "$apt_dir"
}
