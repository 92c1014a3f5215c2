# The program's version comes from project(... VERSION ...) alone. The code reads it from a
# header written here into the build tree (platform/brevant_version.h); the package, the AppStream
# release and the Debian changelog take PROJECT_VERSION and BREVANT_RELEASE_DATE directly.

# Published versions are written with four dot-separated fields, and the update check compares
# only versions of as many fields: the project's version with ".0" fields added up to four.
string(REPLACE "." ";" version_fields "${PROJECT_VERSION}")
list(LENGTH version_fields version_field_count)
set(BREVANT_VERSION_FOUR_FIELDS "${PROJECT_VERSION}")
while(version_field_count LESS 4)
  string(APPEND BREVANT_VERSION_FOUR_FIELDS ".0")
  math(EXPR version_field_count "${version_field_count} + 1")
endwhile()

if(NOT BREVANT_RELEASE_DATE MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
  message(FATAL_ERROR "BREVANT_RELEASE_DATE is YYYY-MM-DD, not \"${BREVANT_RELEASE_DATE}\"")
endif()

set(BREVANT_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file(${CMAKE_SOURCE_DIR}/cmake/brevant_version.h.in
               ${BREVANT_GENERATED_DIR}/platform/brevant_version.h @ONLY)
