# Fails unless the manual page's title line (.TH) names the program's version, as the package and
# the windows do: the pages are written by hand, the version is the project's.
#   cmake -DPAGE=<page.1> -DVERSION=<project version> -P ManPageVersion.cmake
if(NOT PAGE OR NOT VERSION)
  message(FATAL_ERROR "ManPageVersion.cmake needs -DPAGE=... and -DVERSION=...")
endif()
file(STRINGS "${PAGE}" title REGEX "^\\.TH " LIMIT_COUNT 1)
# .TH NAME SECTION "date" "source" "manual"; the source is "Brevant Driver <version>".
string(REPLACE "." "\\." version_pattern "${VERSION}")
if(NOT title MATCHES "^\\.TH [^ ]+ [0-9] \"[^\"]*\" \"Brevant Driver ${version_pattern}\"")
  message(FATAL_ERROR "${PAGE}: the title line names another version than ${VERSION}; "
          "write \"Brevant Driver ${VERSION}\" in it:\n  ${title}")
endif()
