# The program's code as one library, shared by both builds of the program and the tests.
# Only main.cc and the two build flavours stay out of it.
file(GLOB_RECURSE TELLORA_LIB_SOURCES CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/config/*.cc)
list(FILTER TELLORA_LIB_SOURCES EXCLUDE REGEX "/src/app/main\\.cc$|/src/platform/flavor_[a-z]+\\.cc$")

add_library(tellora_lib STATIC ${TELLORA_LIB_SOURCES})
target_include_directories(tellora_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}
                                          ${TELLORA_GENERATED_DIR})
target_link_libraries(tellora_lib
  PUBLIC tellora_asio nlohmann_json::nlohmann_json fmt::fmt
         PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::SECRET PkgConfig::CURL
         PkgConfig::PCRE2 PkgConfig::ICU PkgConfig::SODIUM PkgConfig::EPOXY
  PRIVATE tellora_warnings)
target_compile_definitions(tellora_lib PUBLIC PCRE2_CODE_UNIT_WIDTH=8)
