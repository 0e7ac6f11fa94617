# shellcheck shell=bash
# Sourced: the flags the Debian packages are built with (Debian's build and
# hardening flags from dpkg-buildflags), for scripts/package.sh and for the
# benchmarks of what users run. CMake takes CFLAGS, CXXFLAGS and LDFLAGS from
# the environment but not CPPFLAGS, which carries _FORTIFY_SOURCE: it goes
# into both.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
export CFLAGS="$CPPFLAGS $CFLAGS" CXXFLAGS="$CPPFLAGS $CXXFLAGS"
