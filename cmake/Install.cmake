# Install rules of the native build: the macpaint command, the kernel
# library, the filter module as the plug-in of the command and of
# libmacpaint, libmacpaint, the public headers with pkg-config files and a
# CMake package, the man page, the bash completion, the documents and the
# example hosts. Every path an installed file holds is
# relative to where the file is, so the tree works under any prefix and
# wherever it is copied.
#
# Each rule names its component, which is a Debian package
# (cmake/Package.cmake): kernel (libhostkrn1), library (libmacpaint1: the
# library and the module), dev (libmacpaint-dev), command (macpaint), and
# the plug-ins' own (plugins/).
include(CMakePackageConfigHelpers)

set(MACPAINT_MODULE_FILE_NAME libfltmacpaint${CMAKE_SHARED_LIBRARY_SUFFIX})
set(MACPAINT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/macpaint)
set(MACPAINT_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The kernel as libhostkrn.so.1.0.0 and its soname link; the development
# link goes with the headers.
install(TARGETS hostkrn EXPORT macpaint-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT kernel NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/macpaint)
install(TARGETS fltmacpaint EXPORT macpaint-targets
  LIBRARY DESTINATION ${MACPAINT_INSTALL_MODULEDIR} COMPONENT library)
# libmacpaint.so.1.1.0 with its soname link, beside the module's folder,
# where it looks for the module; the development link goes with the headers.
install(TARGETS libmacpaint EXPORT macpaint-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET macpaint)
  install(TARGETS macpaint RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT command)
  # Installed into a folder the dynamic linker searches anyway (a
  # distribution's /usr/lib/<multiarch>), the program loses its run path:
  # with one, the loader first probes that folder's hardware-capability
  # subfolders for the kernel library, some twenty failed look-ups at every
  # start. Installed anywhere else it keeps it, and finds the kernel library
  # from its own folder, as in the build tree.
  if("${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES OR
     "${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES)
    install(CODE "file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}${CMAKE_INSTALL_FULL_BINDIR}/$<TARGET_FILE_NAME:macpaint>\")"
      COMPONENT command)
  endif()
endif()

# What a host includes: the boundary (records, callbacks, result codes) and
# the kernel services, in their source folders under include/macpaint.
install(FILES filter/macpaint_filter.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/macpaint/filter COMPONENT dev)
install(FILES host/kernel.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/macpaint/host COMPONENT dev)
install(FILES kernel/hostkrn.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/macpaint/kernel COMPONENT dev)
# What a program of the library includes: <macpaint/macpaint.h>.
install(FILES libmacpaint/include/macpaint/macpaint.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/macpaint COMPONENT dev)

# pkg-config: the prefix is found from the .pc file's own folder.
file(RELATIVE_PATH MACPAINT_PREFIX_FROM_PKGCONFIGDIR
     ${CMAKE_INSTALL_PREFIX}/${MACPAINT_INSTALL_PKGCONFIGDIR} ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" MACPAINT_PREFIX_FROM_PKGCONFIGDIR "${MACPAINT_PREFIX_FROM_PKGCONFIGDIR}")
configure_file(cmake/macpaint.pc.in ${PROJECT_BINARY_DIR}/macpaint.pc @ONLY)
configure_file(cmake/libmacpaint.pc.in ${PROJECT_BINARY_DIR}/libmacpaint.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/macpaint.pc ${PROJECT_BINARY_DIR}/libmacpaint.pc
  DESTINATION ${MACPAINT_INSTALL_PKGCONFIGDIR} COMPONENT dev)

# find_package(macpaint): the imported targets and the module's path.
install(EXPORT macpaint-targets NAMESPACE macpaint::
  DESTINATION ${MACPAINT_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(cmake/macpaint-config.cmake.in
  ${PROJECT_BINARY_DIR}/macpaint-config.cmake
  INSTALL_DESTINATION ${MACPAINT_INSTALL_CMAKEDIR}
  PATH_VARS MACPAINT_INSTALL_MODULEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/macpaint-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/macpaint-config.cmake
  ${PROJECT_BINARY_DIR}/macpaint-config-version.cmake
  DESTINATION ${MACPAINT_INSTALL_CMAKEDIR} COMPONENT dev)

# The command's man page (compressed, as man pages are installed) and bash
# completion.
if(TARGET macpaint)
  find_program(GZIP gzip REQUIRED)
  set(man_page ${PROJECT_BINARY_DIR}/doc/macpaint.1)
  add_custom_command(OUTPUT ${man_page}.gz
    COMMAND ${GZIP} -9 -n -f -k ${man_page}
    DEPENDS ${man_page}
    COMMENT "Compressing the macpaint(1) man page"
    VERBATIM)
  add_custom_target(macpaint_man_page ALL DEPENDS ${man_page}.gz)
  install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT command)
  install(FILES doc/bash-completion/macpaint
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT command)
endif()

# The command's package keeps the README, the host contract and the example
# hosts; cmake/DebianDocs.cmake gives every package its copyright file and
# changelog.
install(FILES README.md LICENSE doc/host-contract.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT command)
# The two ways to host the module, each a C program to build with
# pkg-config: the library's one call, and the module's entry points.
install(FILES examples/host/picture_to_pbm.c examples/host/module_to_pbm.c
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT command)
