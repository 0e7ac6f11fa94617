# The Debian package of the native build, made by CPack's DEB generator from
# the install rules (scripts/package.sh configures the build for it: prefix
# /usr, the distribution's hardening flags). dpkg-shlibdeps gives the
# dependencies; the kernel library gets its shlibs entry and the ldconfig
# trigger; cmake/DebianDocs.cmake adds the copyright and changelog files that
# Debian keeps beside the documents.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME macpaint)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The macpaint authors")
set(CPACK_PACKAGE_CONTACT "Seed 830632a5 maintainers <maintainers@users.noreply.c-seed-830632a5.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter of MacPaint images to and from PNG and PBM")
set(CPACK_PACKAGE_DESCRIPTION "\
The macpaint command converts MacPaint images (576 x 720 pixels, 1 bit per
pixel, PackBits rows, with or without a MacBinary header) to PNG and PBM,
and PNG, PBM, PGM and PPM images to MacPaint, dithered or by a threshold.
It does so through a filter module that it loads at run time; the package
also holds the module's kernel library, headers, pkg-config file and CMake
package, for other programs that host the module.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program loads its image libraries, and libarchive for the container
# readers, by name when a file needs them
# (cli/libraries/shared_library.h), so dpkg-shlibdeps, which reads only the linked
# libraries, cannot see them: their packages are named here, each at the
# version its shlibs file gives (libtiff6's is the first with
# TIFFClientOpenExt and the open options); shlibdeps' findings are added to
# them. scripts/check_package.sh checks them against the shlibs files of the
# libraries the build loads.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpng16-16 (>= 1.6.2-1), libjpeg62-turbo (>= 1:2.1.5), \
libgif7 (>= 5.2.1), libtiff6 (>= 4.5.0), libwebp7 (>= 1.2.4), libarchive13 (>= 3.6.2)")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The loader's cache is refreshed by dpkg's ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# What cmake/DebianDocs.cmake reads (CPack passes on CPACK_ variables only).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake)
set(CPACK_MACPAINT_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_MACPAINT_DOCDIR ${CMAKE_INSTALL_DOCDIR})
include(CPack)
