# The image libraries of the macpaint command's readers and writers, as
# imported targets: libpng, libjpeg(-turbo), giflib, libtiff, and libwebp
# through pkg-config (CMake has no module for it). Also the readers' sources
# under cli/, which the fuzzers compile once more.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)
find_package(TIFF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp)
set(MACPAINT_IMAGE_LIBRARIES PNG::PNG JPEG::JPEG GIF::GIF TIFF::TIFF PkgConfig::WEBP)

set(MACPAINT_READER_SOURCES)
foreach(source IN ITEMS bmp_read.cpp errors.cpp gif_read.cpp image_input.cpp input_file.cpp
                        jpeg_read.cpp png_read.cpp pnm_read.cpp raster.cpp results.cpp
                        tiff_read.cpp tone.cpp webp_read.cpp)
  list(APPEND MACPAINT_READER_SOURCES ${PROJECT_SOURCE_DIR}/cli/${source})
endforeach()
