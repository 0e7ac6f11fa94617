# The installed layout (GNUInstallDirs), and the relative paths by which the
# installed files find one another, so that an installed tree works under any
# prefix and wherever it is copied.
include(GNUInstallDirs)

# The filter module is a plug-in of the macpaint command, in a folder of its
# own under the library folder.
set(MACPAINT_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/macpaint)

# From the command's folder to the module's and to the kernel library's, and
# from the module's folder to the kernel library's.
file(RELATIVE_PATH MACPAINT_MODULEDIR_FROM_BINDIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR}/macpaint)
file(RELATIVE_PATH MACPAINT_LIBDIR_FROM_BINDIR
     ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH MACPAINT_LIBDIR_FROM_MODULEDIR
     ${CMAKE_INSTALL_FULL_LIBDIR}/macpaint ${CMAKE_INSTALL_FULL_LIBDIR})
foreach(path MACPAINT_MODULEDIR_FROM_BINDIR MACPAINT_LIBDIR_FROM_BINDIR MACPAINT_LIBDIR_FROM_MODULEDIR)
  string(REGEX REPLACE "/$" "" ${path} "${${path}}")
endforeach()

# No installed file holds a path of this build: debug information names the
# sources and the build folders relative to the source and build trees.
if(NOT WIN32)
  add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
                      -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()
