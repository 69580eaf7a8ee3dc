# The photo workers' JPEG encoder: mozjpeg (trellis quantisation, progressive scans), built
# as a static library from the source scripts/ensure-mozjpeg.sh unpacks into .tools/mozjpeg/src.
#
# libvips in the same process decodes with the system's libjpeg, whose function names are the
# same. Every name the library defines is therefore renamed (parvula_mz_*) in a copy of the
# archive, and <mozjpeg/names.h> maps the API onto those names for the one source file that
# encodes: the system's decoder is never replaced by this one, nor this encoder by the system's.
#
# Gives the imported target parvula::mozjpeg, with its headers as <mozjpeg/jpeglib.h> once
# <mozjpeg/names.h> is included.
include(ExternalProject)

set(PARVULA_MOZJPEG_SOURCE "${PROJECT_SOURCE_DIR}/.tools/mozjpeg/src" CACHE PATH
    "The JPEG encoder's source (scripts/ensure-mozjpeg.sh)")
if(NOT EXISTS "${PARVULA_MOZJPEG_SOURCE}/jcmaster.c")
  message(FATAL_ERROR "The JPEG encoder's source is not in ${PARVULA_MOZJPEG_SOURCE}: "
                      "run scripts/install-deps.sh (or scripts/ensure-mozjpeg.sh) first.")
endif()
find_program(PARVULA_NASM nasm)
if(NOT PARVULA_NASM)
  message(FATAL_ERROR "nasm is needed to build the JPEG encoder's SIMD code: run scripts/install-deps.sh first.")
endif()

set(_mz "${CMAKE_BINARY_DIR}/mozjpeg")
# Always the system's C compiler, optimised, whatever the preset: the encoder is not ours to
# instrument, and a sanitizer build links it as it is.
ExternalProject_Add(parvula_mozjpeg_build
  SOURCE_DIR "${PARVULA_MOZJPEG_SOURCE}"
  BINARY_DIR "${_mz}/build"
  CONFIGURE_COMMAND env CC=cc "CFLAGS=-O2 -g0" <SOURCE_DIR>/configure --quiet --disable-shared --enable-static
                    --with-pic --without-turbojpeg --without-java
  BUILD_COMMAND make -s
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${_mz}/build/.libs/libjpeg.a" "${_mz}/build/jconfig.h"
  LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)

add_custom_command(
  OUTPUT "${_mz}/libparvula_mozjpeg.a" "${_mz}/include/mozjpeg/names.h" "${_mz}/include/mozjpeg/jpeglib.h"
  COMMAND "${CMAKE_COMMAND}" -DIN=${_mz}/build/.libs/libjpeg.a -DOUT=${_mz}/libparvula_mozjpeg.a
          -DINCLUDE=${_mz}/include/mozjpeg -DSOURCE=${PARVULA_MOZJPEG_SOURCE} -DBUILD=${_mz}/build
          -DNM=${CMAKE_NM} -DOBJCOPY=${CMAKE_OBJCOPY} -P "${CMAKE_CURRENT_LIST_DIR}/mozjpeg_rename.cmake"
  DEPENDS parvula_mozjpeg_build "${CMAKE_CURRENT_LIST_DIR}/mozjpeg_rename.cmake"
  COMMENT "Renaming the JPEG encoder's functions")
add_custom_target(parvula_mozjpeg_renamed DEPENDS "${_mz}/libparvula_mozjpeg.a")

add_library(parvula::mozjpeg STATIC IMPORTED GLOBAL)
file(MAKE_DIRECTORY "${_mz}/include")
set_target_properties(parvula::mozjpeg PROPERTIES IMPORTED_LOCATION "${_mz}/libparvula_mozjpeg.a"
                                                  INTERFACE_INCLUDE_DIRECTORIES "${_mz}/include")
add_dependencies(parvula::mozjpeg parvula_mozjpeg_renamed)
