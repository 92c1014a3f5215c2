# Writes the AppStream metadata from its template: the release is the project's version and
# release date, and the hardware it provides for is every keyboard of the device catalogue, as the
# USB modalias that the keyboard's device shows (usb:v<VID>p<PID>d*, in upper case).
#   cmake -DTEMPLATE=<metainfo.xml.in> -DCATALOGUE=<device.xml> -DVERSION=<version>
#         -DDATE=<YYYY-MM-DD> -DOUTPUT=<metainfo.xml> -P Metainfo.cmake
foreach(name TEMPLATE CATALOGUE VERSION DATE OUTPUT)
  if(NOT ${name})
    message(FATAL_ERROR "Metainfo.cmake needs -D${name}=...")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/CatalogueDevices.cmake)
brevant_catalogue_devices("${CATALOGUE}" devices)
set(MODALIASES "")
foreach(device IN LISTS devices)
  string(TOUPPER "${device}" device)
  string(REPLACE ":" ";" ids "${device}")
  list(GET ids 0 vid)
  list(GET ids 1 pid)
  string(APPEND MODALIASES "    <modalias>usb:v${vid}p${pid}d*</modalias>\n")
endforeach()
configure_file("${TEMPLATE}" "${OUTPUT}.new" @ONLY)
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
