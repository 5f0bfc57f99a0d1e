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
