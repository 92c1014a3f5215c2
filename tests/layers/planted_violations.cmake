# Plants one include of every kind the layer check refuses into a copy of src/ and checks that the
# check fails and names each one by file, line and rule.
#   cmake -DSOURCE_DIR=<repo>/src -DCHECK=<repo>/cmake/CheckLayers.cmake -DWORK_DIR=<dir> -P ...
cmake_minimum_required(VERSION 3.20)

set(copy "${WORK_DIR}/planted_src")
file(REMOVE_RECURSE "${copy}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY "${SOURCE_DIR}/" DESTINATION "${copy}")

# An include from a layer above, a Qt header in the core, a window file reaching the store without
# an exception, a quoted include that names no folder, a file in a folder without a rule.
file(WRITE "${copy}/platform/planted_up.cpp" "// planted\n#include \"app/paths.h\"\n")
file(WRITE "${copy}/files/planted_qt.h" "#pragma once\n\n  #  include <QString>\n")
file(WRITE "${copy}/ui/planted_dlg.cpp" "int a[] = {1, 2}; [[maybe_unused]] int b;\n#include \"store/config_store.h\"\n")
file(WRITE "${copy}/keys/planted_plain.cpp" "#include \"plain.h\"\n")
file(WRITE "${copy}/planted/any.cpp" "#include \"platform/utf.h\"\n")

# A stale exception: the file of the list's first entry is gone.
file(STRINGS "${CHECK}" entries REGEX "^  \"ui/[^|]+\\.(h|cpp)\\|")
list(GET entries 0 first)
string(REGEX REPLACE "^  \"([^|]+)\\|.*$" "\\1" gone "${first}")
file(REMOVE "${copy}/${gone}")

execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${copy} -P "${CHECK}"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "[ \t\r\n]+" " " said "${out}${err}")  # CMake wraps long messages

if(result EQUAL 0)
  message(FATAL_ERROR "The layer check passed a tree with planted violations:\n${out}${err}")
endif()
set(expected
  "src/platform/planted_up.cpp:2: #include \"app/paths.h\": platform/ may include only platform (rule \"platform|\"), not app/"
  "src/files/planted_qt.h:3: #include <QString>: the core (files/) includes no Qt header"
  "src/ui/planted_dlg.cpp:2: #include \"store/config_store.h\": the windows reach store/ only through app/, and \"ui/planted_dlg.cpp|store\" is not on the list"
  "src/keys/planted_plain.cpp:1: #include \"plain.h\": names no folder of the layer list"
  "src/planted/any.cpp: in a folder that has no entry in the layer list"
  "src/${gone} is gone; take the entry off the list")
foreach(line IN LISTS expected)
  string(FIND "${said}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The layer check did not say:\n  ${line}\nIt said:\n${out}${err}")
  endif()
endforeach()
# Nothing but the planted files is reported.
string(REGEX MATCHALL "src/[a-z_/]+\\.(h|cpp)(:[0-9]+)?:" reported "${said}")
foreach(where IN LISTS reported)
  if(NOT where MATCHES "planted")
    message(FATAL_ERROR "The layer check reported a file that was not planted: ${where}\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${copy}")
