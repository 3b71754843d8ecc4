# Fetching Debian source packages through a private apt directory.
# Sourced by build-windows-libs. The machine's apt configuration is only read:
# its package sources are rewritten into deb-src entries for the release's main
# suite (no -updates, -security or -backports) in a directory of our own.

apt_dir=""     # set by apt_setup

# deb822 stanzas (debian.sources style) -> deb-src stanzas of the main suite.
apt_rewrite_deb822() {
  local codename=$1 file=$2
  awk -v main="$codename" '
    function flush(   i, n, s, out, keep) {
      if (!has_deb || disabled) { reset(); return }
      n = split(suites, s, /[ \t]+/); out = ""
      for (i = 1; i <= n; i++) if (s[i] == main) out = main
      if (out == "") { reset(); return }
      printf "Types: deb-src\nSuites: %s\n%s\n\n", out, rest
      reset()
    }
    function reset() { has_deb = 0; disabled = 0; suites = ""; rest = ""; field = "" }
    BEGIN { reset() }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ { if (field != "Types" && field != "Suites") rest = rest "\n" $0; next }
    {
      field = $0; sub(/:.*/, "", field)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (field == "Types") { has_deb = (" " value " ") ~ /[ \t]deb[ \t]/ }
      else if (field == "Suites") suites = value
      else if (field == "Enabled") disabled = (value == "no")
      else rest = (rest == "" ? "" : rest "\n") $0
    }
    END { flush() }
  ' "$file"
}

# One-line entries (sources.list style) -> deb-src lines of the main suite.
apt_rewrite_oneline() {
  local codename=$1 file=$2
  awk -v main="$codename" '
    /^[ \t]*deb[ \t]/ {
      line = $0; sub(/^[ \t]*deb[ \t]+/, "", line)
      opts = ""
      if (line ~ /^\[/) { opts = line; sub(/\].*/, "] ", opts); sub(/^[^]]*\][ \t]*/, "", line) }
      split(line, f, /[ \t]+/)
      if (f[2] == main) print "deb-src " opts line
    }
  ' "$file"
}

# Prepares $apt_dir with our own source list and an updated index.
apt_setup() {
  apt_dir=$1
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "cannot tell the Debian release from /etc/os-release" >&2; return 1; }
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local list="$apt_dir/sources.list.d/main-src.sources" tmp
  tmp=$(mktemp "$apt_dir/sources.XXXXXX")
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -r "$f" ] && apt_rewrite_deb822 "$codename" "$f" >>"$tmp"
  done
  local oneline="$apt_dir/sources.list"
  : >"$oneline.tmp"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$f" ] && apt_rewrite_oneline "$codename" "$f" >>"$oneline.tmp"
  done
  mv "$tmp" "$list"; mv "$oneline.tmp" "$oneline"
  if [ ! -s "$list" ] && [ ! -s "$oneline" ]; then
    echo "no $codename package source found in /etc/apt" >&2; return 1
  fi
  apt_private update -qq
}

apt_private() {
  apt-get \
    -o Dir::Etc::SourceList="$apt_dir/sources.list" \
    -o Dir::Etc::SourceParts="$apt_dir/sources.list.d" \
    -o Dir::State::Lists="$apt_dir/lists" \
    -o Dir::Cache="$apt_dir/cache" \
    -o Debug::NoLocking=1 \
    "$@"
}

# Downloads source package $1 at version $2 into directory $3, which is kept
# across recipe changes; a .complete stamp marks a verified download.
apt_fetch_source() {
  local pkg=$1 version=$2 dir=$3
  mkdir -p "$dir"
  [ -f "$dir/.complete" ] && return 0
  local sandbox=()
  [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
  if ! (cd "$dir" && apt_private "${sandbox[@]}" source --download-only -qq "$pkg=$version"); then
    # pixman's Debian diff is missing from the archive: apt reports a failure
    # once the upstream tarball has arrived, and that tarball is what we build.
    echo "apt-get source failed; checking what arrived"
  fi
  dsc_verify "$dir" || return 1
  touch "$dir/.complete"
}

# Checks the files named by the .dsc in $1 against its SHA-256 sums. Only the
# Debian diff or tarball may be missing.
dsc_verify() {
  local dir=$1 dsc sum size file bad=0
  dsc=$(ls "$dir"/*.dsc 2>/dev/null | head -n 1)
  [ -n "$dsc" ] || { echo "no .dsc in $dir"; return 1; }
  while read -r sum size file; do
    if [ ! -f "$dir/$file" ]; then
      case "$file" in
        *.diff.gz|*.debian.tar.*) echo "missing $file (building from the upstream tarball)" ;;
        *) echo "missing $file"; bad=1 ;;
      esac
      continue
    fi
    echo "$sum  $dir/$file" | sha256sum -c --quiet - || bad=1
  done < <(awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3' "$dsc")
  return $bad
}

# Unpacks the source in $1 into $2 with Debian's patches applied, or, where the
# Debian part is missing, the upstream tarball alone.
unpack_source() {
  local dir=$1 dest=$2 dsc
  dsc=$(ls "$dir"/*.dsc | head -n 1)
  rm -rf "$dest"
  if ls "$dir"/*.debian.tar.* "$dir"/*.diff.gz >/dev/null 2>&1; then
    dpkg-source --no-copy -x "$dsc" "$dest"
  else
    local orig
    orig=$(ls "$dir"/*.orig.tar.* | grep -v '\.asc$' | grep -v -- '-[a-z0-9]*\.tar\.' | head -n 1)
    mkdir -p "$dest"
    tar -xf "$orig" -C "$dest" --strip-components=1
  fi
}
