# The page's built files, compressed into a GResource bundle compiled into the executables.
if(NOT TELLORA_WEB_DIST)
  message(FATAL_ERROR "TELLORA_WEB_DIST must name the folder of the built page files")
endif()
set(TELLORA_BIN_DIR ${CMAKE_BINARY_DIR}/bin CACHE PATH "Where the programs are written")
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
set(ASSETS_XML ${CMAKE_BINARY_DIR}/assets.gresource.xml)
set(ASSETS_C ${CMAKE_BINARY_DIR}/assets.c)
add_custom_command(
  OUTPUT ${ASSETS_C}
  COMMAND ${CMAKE_COMMAND} -DDIST=${TELLORA_WEB_DIST} -DRELAY=${CMAKE_CURRENT_SOURCE_DIR}/../web/src/shell/channel-relay.js
          -DICON=${CMAKE_CURRENT_SOURCE_DIR}/config/icons/icon.png
          -DOUT=${ASSETS_XML} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/write_assets_xml.cmake
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=/ --generate-source --c-name tellora_assets
          --target=${ASSETS_C} ${ASSETS_XML}
  DEPENDS ${TELLORA_WEB_DIST}/.build-stamp ${CMAKE_CURRENT_SOURCE_DIR}/config/icons/icon.png ${CMAKE_CURRENT_SOURCE_DIR}/../web/src/shell/channel-relay.js
          ${CMAKE_CURRENT_SOURCE_DIR}/cmake/write_assets_xml.cmake
  COMMENT "Embedding the page files")
add_custom_target(tellora_assets DEPENDS ${ASSETS_C})

# Test-only workers (probe/ of the built page), embedded into the automation build alone.
set(PROBE_XML ${CMAKE_BINARY_DIR}/probe.gresource.xml)
set(PROBE_C ${CMAKE_BINARY_DIR}/probe_assets.c)
add_custom_command(
  OUTPUT ${PROBE_C}
  COMMAND ${CMAKE_COMMAND} -DDIST=${TELLORA_WEB_DIST} -DONLY=probe -DOUT=${PROBE_XML}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/write_assets_xml.cmake
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=/ --generate-source --c-name tellora_probe_assets
          --target=${PROBE_C} ${PROBE_XML}
  DEPENDS ${TELLORA_WEB_DIST}/.build-stamp ${CMAKE_CURRENT_SOURCE_DIR}/cmake/write_assets_xml.cmake
  COMMENT "Embedding the test-only workers")

function(tellora_program name flavor)
  # The generated bundle registers itself from a constructor when the program loads.
  add_executable(${name} src/app/main.cc src/platform/flavor_${flavor}.cc ${ASSETS_C} ${ARGN})
  target_link_libraries(${name} PRIVATE tellora_lib tellora_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${TELLORA_BIN_DIR})
endfunction()

tellora_program(tellora release)
tellora_program(tellora-automation automation ${PROBE_C})

# Google's OAuth client of the program users run, as the builder gives it at configure time
# (-DTELLORA_GOOGLE_CLIENT_ID=… -DTELLORA_GOOGLE_CLIENT_SECRET=…; empty: Blogger unconfigured).
# The values go into a header of this build folder only, written as byte escapes, and are
# never printed. The automation build carries the fake services' test client instead.
set(TELLORA_GOOGLE_CLIENT_ID "" CACHE STRING "Google OAuth client id of the program")
set(TELLORA_GOOGLE_CLIENT_SECRET "" CACHE STRING "Google OAuth client secret of the program")
mark_as_advanced(TELLORA_GOOGLE_CLIENT_ID TELLORA_GOOGLE_CLIENT_SECRET)
function(tellora_byte_escapes value out)
  string(HEX "${value}" hex)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()
tellora_byte_escapes("${TELLORA_GOOGLE_CLIENT_ID}" TELLORA_GOOGLE_ID_ESCAPED)
tellora_byte_escapes("${TELLORA_GOOGLE_CLIENT_SECRET}" TELLORA_GOOGLE_SECRET_ESCAPED)
set(TELLORA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${TELLORA_GENERATED_DIR}/google_client_build.h CONTENT
"// Generated at configure time from the build settings; never committed.
#pragma once
inline constexpr char kBuildGoogleClientId[] = \"${TELLORA_GOOGLE_ID_ESCAPED}\";
inline constexpr char kBuildGoogleClientSecret[] = \"${TELLORA_GOOGLE_SECRET_ESCAPED}\";
" @ONLY)
target_include_directories(tellora PRIVATE ${TELLORA_GENERATED_DIR})
