# The image libraries of the macpaint command's readers and writers, as
# imported targets: libpng, libjpeg(-turbo), giflib, and libwebp through
# pkg-config (CMake has no module for it); libtiff only by its headers and
# the name it is loaded by at run time (cli/tiff_library.h says why). Also
# the readers' sources under cli/, which the fuzzers compile once more.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
if(NOT TARGET macpaint_tiff)
  # libtiff.so.6.0.0 is loaded as libtiff.so.6.
  file(REAL_PATH ${TIFF_LIBRARY} tiff_file)
  cmake_path(GET tiff_file FILENAME tiff_file)
  string(REGEX MATCH "^lib[^.]+\\.so\\.[0-9]+" MACPAINT_TIFF_SONAME ${tiff_file})
  if(NOT MACPAINT_TIFF_SONAME)
    message(FATAL_ERROR "No shared object name in ${TIFF_LIBRARY} (${tiff_file})")
  endif()
  set(MACPAINT_TIFF_SONAME ${MACPAINT_TIFF_SONAME} CACHE INTERNAL "The name libtiff is loaded by")
  add_library(macpaint_tiff INTERFACE)
  target_include_directories(macpaint_tiff INTERFACE ${TIFF_INCLUDE_DIRS})
  target_compile_definitions(macpaint_tiff INTERFACE MACPAINT_TIFF_SONAME="${MACPAINT_TIFF_SONAME}")
  target_link_libraries(macpaint_tiff INTERFACE ${CMAKE_DL_LIBS})
endif()
set(MACPAINT_IMAGE_LIBRARIES PNG::PNG JPEG::JPEG GIF::GIF macpaint_tiff PkgConfig::WEBP)

set(MACPAINT_READER_SOURCES)
foreach(source IN ITEMS bmp_read.cpp errors.cpp gif_read.cpp image_input.cpp input_file.cpp
                        jpeg_read.cpp png_read.cpp pnm_read.cpp raster.cpp results.cpp
                        tiff_library.cpp tiff_read.cpp tone.cpp webp_read.cpp)
  list(APPEND MACPAINT_READER_SOURCES ${PROJECT_SOURCE_DIR}/cli/${source})
endforeach()
