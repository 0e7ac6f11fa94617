# The image libraries of the macpaint command's readers and writers: libpng,
# libjpeg(-turbo), giflib, libtiff, libwebp and libdeflate (the PNG writer's;
# these two through pkg-config, CMake has no module for them). The program loads each by name when a file needs it
# (cli/libraries/shared_library.h says why), so it takes from each only its headers and
# the name it is loaded by, MACPAINT_<NAME>_SONAME, in a target
# macpaint_<name>. Also the readers and their sources under cli/, which the
# fuzzers compile once more.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
# pkg-config's library files, which their targets keep (WEBP_LINK_LIBRARIES
# is set only by the configuration that first finds it).
get_target_property(webp_files PkgConfig::WEBP INTERFACE_LINK_LIBRARIES)
list(FILTER webp_files INCLUDE REGEX "/libwebp\\.so$")
get_target_property(deflate_files PkgConfig::DEFLATE INTERFACE_LINK_LIBRARIES)
list(FILTER deflate_files INCLUDE REGEX "/libdeflate\\.so$")

set(MACPAINT_IMAGE_LIBRARIES)
foreach(entry IN ITEMS png|PNG::PNG|PNG_LIBRARY jpeg|JPEG::JPEG|JPEG_LIBRARY
                       gif|GIF::GIF|GIF_LIBRARY tiff|TIFF::TIFF|TIFF_LIBRARY
                       webp|PkgConfig::WEBP|webp_files deflate|PkgConfig::DEFLATE|deflate_files)
  string(REPLACE "|" ";" entry ${entry})
  list(GET entry 0 name)
  list(GET entry 1 imported)
  list(GET entry 2 file_variable)
  string(TOUPPER ${name} upper)
  set(target macpaint_${name})
  list(APPEND MACPAINT_IMAGE_LIBRARIES ${target})
  if(TARGET ${target})
    continue()
  endif()
  # The development file's real name gives the shared object's:
  # libpng16.so.16.39.0 is loaded as libpng16.so.16.
  file(REAL_PATH ${${file_variable}} library_file)
  cmake_path(GET library_file FILENAME file_name)
  string(REGEX MATCH "^lib[^.]+\\.so\\.[0-9]+" soname ${file_name})
  if(NOT soname)
    message(FATAL_ERROR "No shared object name in ${${file_variable}} (${library_file})")
  endif()
  set(MACPAINT_${upper}_SONAME ${soname} CACHE INTERNAL "The name ${name} is loaded by")
  set(MACPAINT_${upper}_FILE ${library_file} CACHE INTERNAL "The ${name} library file")
  add_library(${target} INTERFACE)
  # The imported target's usage but its libraries, copied here: imported
  # targets are seen only in the folder that finds them.
  foreach(usage IN ITEMS INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS)
    get_target_property(values ${imported} INTERFACE_${usage})
    if(values)
      set_property(TARGET ${target} APPEND PROPERTY INTERFACE_${usage} ${values})
    endif()
  endforeach()
  target_compile_definitions(${target} INTERFACE MACPAINT_${upper}_SONAME="${soname}")
  target_link_libraries(${target} INTERFACE ${CMAKE_DL_LIBS})
endforeach()

# The readers, each FORMAT in cli/readers/FORMAT_read.cpp as cli::readFormat
# (its row in the table of cli/readers/formats.cpp), then the sources they
# share.
set(MACPAINT_READERS bmp gif jpeg png pnm tiff webp)
set(MACPAINT_READER_SOURCES)
foreach(reader IN LISTS MACPAINT_READERS)
  list(APPEND MACPAINT_READER_SOURCES ${PROJECT_SOURCE_DIR}/cli/readers/${reader}_read.cpp)
endforeach()
foreach(source IN ITEMS errors.cpp readers/formats.cpp readers/image_input.cpp readers/input_file.cpp readers/memory_bound.cpp
                        picture/raster.cpp module/results.cpp
                        libraries/tiff_library.cpp libraries/math_library.cpp text.cpp picture/tone.cpp)
  list(APPEND MACPAINT_READER_SOURCES ${PROJECT_SOURCE_DIR}/cli/${source})
endforeach()

# The loader of these libraries, and of libarchive for the container readers
# (containers/archive.h): built once for all who load one.
if(NOT TARGET macpaint_shared_library)
  add_library(macpaint_shared_library STATIC ${PROJECT_SOURCE_DIR}/cli/libraries/shared_library.cpp)
  target_include_directories(macpaint_shared_library PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(macpaint_shared_library PUBLIC ${CMAKE_DL_LIBS} PRIVATE project_warnings)
endif()
