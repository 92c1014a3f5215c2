# Reads the keyboards of the device catalogue (data/device.xml) for the files made from it at
# build time: the udev rule and the AppStream metadata's hardware list.
#
# brevant_catalogue_devices(<catalogue> <out>) sets <out> to one "vid:pid" per <device .../>
# element with vid and pid attributes (four hexadecimal digits, no 0x), in lower case; comments
# are left out, and a catalogue without any keyboard is an error.
function(brevant_catalogue_devices catalogue out)
  file(READ "${catalogue}" xml)
  # Comments may mention devices; they name no keyboard.
  string(REGEX REPLACE "<!--([^-]|-[^-])*-->" "" xml "${xml}")
  string(REGEX MATCHALL "<device[ \t\r\n][^>]*>" elements "${xml}")
  set(devices "")
  foreach(element IN LISTS elements)
    if(element MATCHES "[ \t\r\n]vid=\"([0-9A-Fa-f]+)\"")
      set(vid "${CMAKE_MATCH_1}")
    else()
      continue()
    endif()
    if(element MATCHES "[ \t\r\n]pid=\"([0-9A-Fa-f]+)\"")
      set(pid "${CMAKE_MATCH_1}")
    else()
      continue()
    endif()
    string(TOLOWER "${vid}" vid)
    string(TOLOWER "${pid}" pid)
    string(LENGTH "${vid}" vid_length)
    string(LENGTH "${pid}" pid_length)
    if(NOT vid_length EQUAL 4 OR NOT pid_length EQUAL 4)
      message(FATAL_ERROR "${catalogue}: vid and pid are four hexadecimal digits: ${element}")
    endif()
    list(APPEND devices "${vid}:${pid}")
  endforeach()
  if(NOT devices)
    message(FATAL_ERROR "${catalogue}: no keyboard with vid and pid")
  endif()
  set(${out} "${devices}" PARENT_SCOPE)
endfunction()
