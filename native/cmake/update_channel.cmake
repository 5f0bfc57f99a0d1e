# Writes the update channel of the build settings into a header in the build folder, so that
# a deployment's address and key never land in the sources.
if((TELLORA_UPDATE_ENDPOINT STREQUAL "") AND NOT (TELLORA_UPDATE_PUBKEY STREQUAL ""))
  message(FATAL_ERROR "TELLORA_UPDATE_PUBKEY is set without TELLORA_UPDATE_ENDPOINT")
endif()
if(NOT (TELLORA_UPDATE_ENDPOINT STREQUAL "") AND (TELLORA_UPDATE_PUBKEY STREQUAL ""))
  message(FATAL_ERROR "TELLORA_UPDATE_ENDPOINT is set without TELLORA_UPDATE_PUBKEY")
endif()
# The values become raw string literals; a delimiter inside one would end it early.
foreach(value IN ITEMS "${TELLORA_UPDATE_ENDPOINT}" "${TELLORA_UPDATE_PUBKEY}")
  if(value MATCHES "\\)channel\"")
    message(FATAL_ERROR "an update channel setting holds the text )channel\"")
  endif()
endforeach()
set(TELLORA_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/update_channel.h.in
               ${TELLORA_GENERATED_DIR}/config/update_channel.h @ONLY)
