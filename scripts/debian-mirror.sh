# Sourced by the scripts that make a Debian root (test-package.sh,
# test-fresh-machine.sh): sets mirror and security to the archives this
# machine's apt sources name for $suite, unless $VEXALO_DEBIAN_MIRROR and
# $VEXALO_DEBIAN_SECURITY_MIRROR say otherwise. Needs suite and fail().
mirror="${VEXALO_DEBIAN_MIRROR:-}"
security="${VEXALO_DEBIAN_SECURITY_MIRROR:-}"
apt_sources() {
  apt-get indextargets --format '$(REPO_URI) $(CODENAME) $(ORIGIN)' 'Identifier: Packages' 'Target-Of: deb' |
    awk -v codename="$1" '$2 == codename && $3 == "Debian" { print $1; exit }'
}
[ -n "$mirror" ] || mirror="$(apt_sources "$suite")"
[ -n "$security" ] || security="$(apt_sources "$suite-security")"
[ -n "$mirror" ] || fail "no Debian $suite mirror in the apt sources: set VEXALO_DEBIAN_MIRROR"
