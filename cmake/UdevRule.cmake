# Writes the udev rule that opens the hidraw nodes of every keyboard of the device catalogue to
# the logged-in user. Run as a script: cmake -DCATALOGUE=<device.xml> -DOUTPUT=<rules> -P ...
# Every keyboard of the catalogue (CatalogueDevices.cmake) gets one line.
if(NOT CATALOGUE OR NOT OUTPUT)
  message(FATAL_ERROR "UdevRule.cmake needs -DCATALOGUE=... and -DOUTPUT=...")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/CatalogueDevices.cmake)
brevant_catalogue_devices("${CATALOGUE}" devices)
set(rules "# Brevant keyboards: give the logged-in user access to their hidraw nodes.\n")
string(APPEND rules "# Generated from the device catalogue (device.xml); do not edit.\n")
foreach(device IN LISTS devices)
  string(REPLACE ":" ";" ids "${device}")
  list(GET ids 0 vid)
  list(GET ids 1 pid)
  string(APPEND rules
         "SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"${vid}\", ATTRS{idProduct}==\"${pid}\", TAG+=\"uaccess\"\n")
endforeach()
# Written only when it changes, so that an unchanged catalogue rebuilds nothing.
file(WRITE "${OUTPUT}.new" "${rules}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
