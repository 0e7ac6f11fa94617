# The Debian packages of the native build, made by CPack's DEB generator from
# the install rules' components, one package each, split as Debian splits a
# library and its users (scripts/package.sh configures the build for it:
# prefix /usr, the distribution's hardening flags):
#
#   libhostkrn1           the stand-in kernel library
#   libmacpaint1          the host library and the filter module it loads
#   libmacpaint-dev       headers, development links, pkg-config, CMake package
#   macpaint              the command, its man page and completion
#   macpaint-common       the MIME type and the file(1) rules (all architectures)
#   macpaint-gdk-pixbuf   the gdk-pixbuf loader and the thumbnailer entry
#   macpaint-qt6-plugin   the Qt 6 image-format plug-in
#   python3-macpaint      the Pillow plug-in (all architectures)
#
# dpkg-shlibdeps gives each package's dependencies on the system's libraries;
# the packages' dependencies on one another are their components' (each at
# this version). The two library packages carry a shlibs file and the
# ldconfig trigger, and no maintainer scripts: CPack would write ldconfig
# calls for a package whose shared libraries it inspects, so for these two it
# inspects none, and cmake/DebianLibraryDepends.cmake runs dpkg-shlibdeps on
# them itself. cmake/DebianDocs.cmake gives every package the copyright and
# changelog files that Debian keeps beside the documents.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGE_NAME macpaint)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The macpaint authors")
set(CPACK_PACKAGE_CONTACT "Seed 830632a5 maintainers <maintainers@users.noreply.c-seed-830632a5.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The project's own libraries, in the other packages' staging folders
# (dpkg-shlibdeps runs in each package's own), are private to dpkg-shlibdeps:
# the packages' dependencies on one another come from the components.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ../kernel${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}
  ../library${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})

set(MACPAINT_DEB_INTRO "\
MacPaint images are 576 x 720 pixels at one bit a pixel, their rows coded
in PackBits, with or without a MacBinary header.")

# A component's package: its name, section, architecture ("" for the
# build's) and description (its synopsis, then the text after the
# introduction). CPack adds no summary of its own to a component's
# description while CPACK_PACKAGE_DESCRIPTION_SUMMARY is left unset.
function(macpaint_deb_package component name section architecture summary text)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${name} PARENT_SCOPE)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION ${section} PARENT_SCOPE)
  if(architecture)
    set(CPACK_DEBIAN_${upper}_PACKAGE_ARCHITECTURE ${architecture} PARENT_SCOPE)
  endif()
  set(CPACK_DEBIAN_${upper}_DESCRIPTION "${summary}\n${MACPAINT_DEB_INTRO}\n\n${text}"
      PARENT_SCOPE)
endfunction()

macpaint_deb_package(kernel libhostkrn1 libs "" "stand-in host kernel for the MacPaint filter module" "\
This package holds libhostkrn, the kernel services (memory, files,
bitmaps, palettes) that the MacPaint filter module imports from its host.")
macpaint_deb_package(library libmacpaint1 libs "" "library to read and write MacPaint images" "\
This package holds libmacpaint, a C library that probes, loads and saves
MacPaint images in one call each, and the filter module through which it
does every read and write.")
macpaint_deb_package(dev libmacpaint-dev libdevel "" "library to read and write MacPaint images - development files" "\
This package holds the headers of libmacpaint, of the filter module's
boundary and of the kernel services, with the development links, a
pkg-config file and a CMake package.")
macpaint_deb_package(command macpaint graphics "" "converter of MacPaint images to and from PNG, PBM, TIFF and more" "\
The macpaint command converts MacPaint images to PNG, PBM and TIFF, and
PNG, PBM, PGM, PPM, JPEG, GIF, TIFF, WebP and BMP images to MacPaint,
dithered or by a threshold, and makes contact sheets of collections.")
macpaint_deb_package(common macpaint-common graphics all "MIME type and file(1) rules for MacPaint images" "\
This package holds the MIME type image/x-macpaint for shared-mime-info,
by the names and first bytes of MacPaint files, and rules for file(1)
(/usr/share/file/magic/macpaint).")
macpaint_deb_package(pixbuf macpaint-gdk-pixbuf graphics "" "MacPaint image loader for gdk-pixbuf" "\
This package holds a gdk-pixbuf loader that reads and writes MacPaint
images through libmacpaint, so that GTK programs open them, and the
thumbnailer entry with which file managers show their thumbnails.")
macpaint_deb_package(qt macpaint-qt6-plugin graphics "" "MacPaint image-format plug-in for Qt 6" "\
This package holds a Qt 6 image-format plug-in that reads and writes
MacPaint images through libmacpaint, so that Qt programs open them.")
macpaint_deb_package(python python3-macpaint python all "MacPaint image plug-in for Pillow" "\
This package holds the Python 3 package macpaint: importing it lets
Pillow open and save MacPaint images, through libmacpaint.")

set(CPACK_COMPONENTS_ALL kernel library dev command common)
if(MACPAINT_BUILD_PLUGINS)
  list(APPEND CPACK_COMPONENTS_ALL pixbuf qt python)
endif()

set(CPACK_COMPONENT_LIBRARY_DEPENDS kernel)
set(CPACK_COMPONENT_DEV_DEPENDS kernel library)
# The command links the kernel and loads the module of libmacpaint1.
set(CPACK_COMPONENT_COMMAND_DEPENDS kernel library)
set(CPACK_COMPONENT_PIXBUF_DEPENDS library common)
set(CPACK_COMPONENT_QT_DEPENDS library common)
set(CPACK_COMPONENT_PYTHON_DEPENDS library)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS macpaint-common)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3:any, python3-pil")

# The command loads its image libraries, and libarchive for the container
# readers, by name when a file needs them (cli/libraries/shared_library.h), so dpkg-shlibdeps, which reads only the
# linked libraries, cannot see them: their packages are named here, each at
# the version its shlibs file gives (libtiff6's is the first with
# TIFFClientOpenExt and the open options); shlibdeps' findings are added to
# them. scripts/check_package.sh checks them against the shlibs files of the
# libraries the build loads.
set(CPACK_DEBIAN_COMMAND_PACKAGE_DEPENDS "libpng16-16 (>= 1.6.2-1), libjpeg62-turbo (>= 1:2.1.5), \
libgif7 (>= 5.2.1), libtiff6 (>= 4.5.0), libwebp7 (>= 1.2.4), libarchive13 (>= 3.6.2), \
libdeflate0 (>= 1.14)")

# The library packages: a shlibs file each, the ldconfig trigger, and their
# dependencies from cmake/DebianLibraryDepends.cmake.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
foreach(component kernel library)
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_SHLIBDEPS OFF)
endforeach()
set(shlibs_dir ${PROJECT_BINARY_DIR}/debian)
file(CONFIGURE OUTPUT ${shlibs_dir}/kernel/shlibs
  CONTENT "libhostkrn 1 libhostkrn1 (>= ${PROJECT_VERSION})\n")
file(CONFIGURE OUTPUT ${shlibs_dir}/library/shlibs
  CONTENT "libmacpaint 1 libmacpaint1 (>= ${PROJECT_VERSION})\n")
set(CPACK_DEBIAN_KERNEL_PACKAGE_CONTROL_EXTRA
  ${shlibs_dir}/kernel/shlibs ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA
  ${shlibs_dir}/library/shlibs ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)

# What the scripts run before packing read (CPack passes on CPACK_ variables
# only).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake
  ${PROJECT_SOURCE_DIR}/cmake/DebianLibraryDepends.cmake)
set(CPACK_MACPAINT_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_MACPAINT_DATADIR ${CMAKE_INSTALL_DATADIR})
set(CPACK_MACPAINT_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_MACPAINT_LIBRARY_COMPONENTS kernel library)
include(CPack)
