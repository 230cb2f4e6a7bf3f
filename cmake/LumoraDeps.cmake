# Third-party codec libraries.
#   native:  Debian's -dev packages.
#   mingw:   static builds from scripts/deps-mingw.sh, found through LUMORA_DEPS_PREFIX.
# Everything is gathered in one interface target, lumora_codec_libs, linked in
# dependency order (libtiff needs libjpeg and zlib).

add_library(lumora_codec_libs INTERFACE)

if(WIN32)
  if(NOT LUMORA_DEPS_PREFIX)
    message(FATAL_ERROR "LUMORA_DEPS_PREFIX is not set: run scripts/deps-mingw.sh first")
  endif()
  set(_p "${LUMORA_DEPS_PREFIX}")
  set(_libs tiff openjp2 png16 jpeg webpdemux webpmux webp)
  foreach(_l IN LISTS _libs)
    if(NOT EXISTS "${_p}/lib/lib${_l}.a")
      message(FATAL_ERROR "missing ${_p}/lib/lib${_l}.a: run scripts/deps-mingw.sh")
    endif()
    target_link_libraries(lumora_codec_libs INTERFACE "${_p}/lib/lib${_l}.a")
  endforeach()
  find_library(LUMORA_ZLIB NAMES libz.a z REQUIRED)
  target_link_libraries(lumora_codec_libs INTERFACE "${LUMORA_ZLIB}")
  target_include_directories(lumora_codec_libs INTERFACE "${_p}/include" "${_p}/include/openjpeg-2.5")
  target_compile_definitions(lumora_codec_libs INTERFACE OPJ_STATIC)
  list(APPEND CMAKE_PREFIX_PATH "${_p}")
else()
  find_package(JPEG REQUIRED)
  find_package(PNG REQUIRED)
  find_package(TIFF REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
  # libwebp: the decoder and demuxer for the reader, the muxer for the tests
  # that make animated files.
  pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebpdemux libwebpmux libwebp)
  target_link_libraries(lumora_codec_libs INTERFACE TIFF::TIFF PkgConfig::OPENJP2 PNG::PNG JPEG::JPEG ZLIB::ZLIB
                        PkgConfig::WEBP)
endif()
