# Checks the layers of src/ (README.md, "Layers"): every #include of one of our headers must name
# the file's own folder or a folder listed for it below, and no core folder includes Qt.
#   cmake -DSOURCE_DIR=<repo>/src -P CheckLayers.cmake
#
# A file belongs to the deepest folder of the list that holds it (ui/lumo and ui/keyboard are
# folders of their own, apart from ui). An include names the folder its path starts with, in
# quotes or angle brackets. A quoted include that names none of the folders below fails, as does a
# file in a folder that has no entry: a new folder gets its line here and in README.md first.

cmake_minimum_required(VERSION 3.20)

# folder|folders it may include, besides itself ("*": any of ours).
set(layers
  "platform|"
  "device|platform"
  "store|platform"
  "files|platform"
  "update|platform"
  "protocol|platform,device,store,files"
  "keys|platform,store,files,protocol"
  "lighting|platform,store,files,protocol"
  "macros|platform,store,files,protocol,keys"
  "sim|platform,device,lighting"
  "exchange|platform,store,files,protocol,keys,lighting,macros"
  "app|platform,device,store,files,update,protocol,keys,lighting,macros,sim,exchange"
  "openrgb|platform,files,lighting,protocol,app"
  "ui/lumo|platform,files,lighting"
  "ui/keyboard|app,ui,ui/lumo,platform,files,keys,lighting,macros,exchange"
  "ui|app,ui/keyboard,ui/lumo,platform,files,lighting,sim,update"
  "main|*"
  "tools|*")

# The folders that may include Qt headers; the rest are the core, which links no Qt.
set(qt_folders ui ui/lumo ui/keyboard main tools)

# The windows reach the store, the protocol and the devices only through app/ (a controller), so
# these folders are in none of the ui lists above. The files below still include them directly
# and are yet to move their work behind app/. The list only shrinks: a ui file that is not on it
# fails when it includes one of these folders, and an entry fails once its file no longer
# includes a folder named for it (or is gone), so that the entry is taken out.
set(ui_reached_through_app store protocol device)
set(ui_not_yet_moved
  "ui/lumo/custom_light_mode.h|protocol"
  "ui/sim_keyboard_dlg.cpp|protocol")

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "CheckLayers.cmake: SOURCE_DIR (the src/ folder) is not set or not a folder")
endif()

# The folders, deepest first, so that the first folder a path starts with is its own.
set(folders "")
foreach(layer IN LISTS layers)
  string(REPLACE "|" ";" parts "${layer}")
  list(GET parts 0 folder)
  list(APPEND folders "${folder}")
endforeach()
list(SORT folders)
list(REVERSE folders)

# Sets `out` to the folder of the list that `path` (relative to src/) starts with, or "".
function(folder_of path out)
  foreach(folder IN LISTS folders)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0)
      set(${out} "${folder}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Sets `out` to the number of line ends in `text`.
function(count_lines text out)
  string(REGEX REPLACE "[^\n]" "" ends "${text}")
  string(LENGTH "${ends}" n)
  set(${out} ${n} PARENT_SCOPE)
endfunction()

set(violations "")
set(ui_reached "")  # "file|folder" for every ui file that includes a folder of ui_reached_through_app

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.cc")
list(SORT sources)
foreach(source IN LISTS sources)
  folder_of("${source}" folder)
  if(folder STREQUAL "")
    string(APPEND violations "  src/${source}: in a folder that has no entry in the layer list\n")
    continue()
  endif()
  foreach(layer IN LISTS layers)
    if(layer MATCHES "^${folder}\\|(.*)$")
      set(rule "${CMAKE_MATCH_1}")
      string(REPLACE "," ";" allowed "${rule}")
    endif()
  endforeach()
  list(APPEND allowed "${folder}")
  list(FIND qt_folders "${folder}" qt_at)

  file(READ "${SOURCE_DIR}/${source}" rest)
  set(line 1)  # the line `rest` starts on
  while(TRUE)
    string(REGEX MATCH "(^|\n)[ \t]*#[ \t]*include[ \t]*(\"[^\"\n]*\"|<[^>\n]*>)" found "${rest}")
    if(found STREQUAL "")
      break()
    endif()
    string(FIND "${rest}" "${found}" at)
    string(SUBSTRING "${rest}" 0 ${at} before)
    count_lines("${before}${found}" skipped)
    math(EXPR line "${line} + ${skipped}")
    string(LENGTH "${found}" length)
    math(EXPR after "${at} + ${length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)

    string(REGEX REPLACE "^.*include[ \t]*" "" written "${found}")
    string(REGEX REPLACE "^[\"<](.*)[\">]$" "\\1" header "${written}")
    set(where "src/${source}:${line}: #include ${written}")

    if(written MATCHES "^<Q" AND qt_at EQUAL -1)
      string(APPEND violations "  ${where}: the core (${folder}/) includes no Qt header\n")
      continue()
    endif()
    folder_of("${header}" target)
    if(target STREQUAL "")
      if(written MATCHES "^\"")
        string(APPEND violations "  ${where}: names no folder of the layer list\n")
      endif()
      continue()  # a system or library header
    endif()
    list(FIND allowed "*" any_at)
    list(FIND allowed "${target}" allowed_at)
    if(any_at GREATER -1 OR allowed_at GREATER -1)
      continue()
    endif()

    list(FIND qt_folders "${folder}" in_ui)
    list(FIND ui_reached_through_app "${target}" through_app)
    if(in_ui GREATER -1 AND through_app GREATER -1)
      list(APPEND ui_reached "${source}|${target}")
      set(listed FALSE)
      foreach(entry IN LISTS ui_not_yet_moved)
        if(entry MATCHES "^([^|]*)\\|(.*)$" AND CMAKE_MATCH_1 STREQUAL source)
          string(REPLACE "," ";" entry_folders "${CMAKE_MATCH_2}")
          if(target IN_LIST entry_folders)
            set(listed TRUE)
          endif()
        endif()
      endforeach()
      if(NOT listed)
        string(APPEND violations "  ${where}: the windows reach ${target}/ only through app/, "
               "and \"${source}|${target}\" is not on the list of ui files not yet moved\n")
      endif()
      continue()
    endif()

    list(JOIN allowed ", " shown_allowed)
    string(APPEND violations "  ${where}: ${folder}/ may include only ${shown_allowed} "
           "(rule \"${folder}|${rule}\"), not ${target}/\n")
  endwhile()
endforeach()

# Every entry of the list must still be needed.
foreach(entry IN LISTS ui_not_yet_moved)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 file)
  list(GET parts 1 entry_folders)
  string(REPLACE "," ";" entry_folders "${entry_folders}")
  if(NOT EXISTS "${SOURCE_DIR}/${file}")
    string(APPEND violations "  ui_not_yet_moved \"${entry}\": src/${file} is gone; take the "
           "entry off the list\n")
    continue()
  endif()
  foreach(target IN LISTS entry_folders)
    if(NOT "${file}|${target}" IN_LIST ui_reached)
      string(APPEND violations "  ui_not_yet_moved \"${entry}\": src/${file} no longer includes "
             "${target}/; take ${target} (or the whole entry) off the list\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes against the layers (cmake/CheckLayers.cmake, README.md "
          "\"Layers\"):\n${violations}")
endif()
