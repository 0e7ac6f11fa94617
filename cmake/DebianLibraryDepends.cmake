# Run by CPack once the packages' files are in their staging folders: the
# dependencies of the library packages on the system's libraries, from
# dpkg-shlibdeps, which CPack runs only for packages whose shared libraries
# it also writes ldconfig calls for (cmake/Package.cmake). The project's own
# libraries in the staging folders are private to it; the packages'
# dependencies on one another are their components'.
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(private "")
foreach(component IN LISTS CPACK_MACPAINT_LIBRARY_COMPONENTS)
  list(APPEND private "-l${staging}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_MACPAINT_LIBDIR}")
endforeach()

# dpkg-shlibdeps reads the package's name from debian/control.
set(work "${CPACK_TOPLEVEL_DIRECTORY}/library-depends")
file(MAKE_DIRECTORY "${work}/debian")
file(WRITE "${work}/debian/control" "")

foreach(component IN LISTS CPACK_MACPAINT_LIBRARY_COMPONENTS)
  string(TOUPPER ${component} upper)
  # The libraries and the module (the development links are the dev package's).
  file(GLOB_RECURSE objects LIST_DIRECTORIES false "${staging}/${component}/*.so*")
  if(NOT objects)
    message(FATAL_ERROR "no shared objects in the ${component} package")
  endif()
  execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info ${private} ${objects}
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "^shlibs:Depends=" "" depends "${found}")
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
endforeach()
