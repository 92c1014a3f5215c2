# Test: the Debian changelog's newest entry is the project's version and release date, and the
# check refuses a changelog whose newest entry is another version or another day.
# Run with -DSOURCE_DIR, -DWORK_DIR, -DVERSION and -DDATE.
set(check ${SOURCE_DIR}/cmake/DebianChangelog.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${SOURCE_DIR}/packaging/debian/changelog
                        -DVERSION=${VERSION} -DDATE=${DATE} -P ${check}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packaging/debian/changelog does not begin with ${VERSION} of ${DATE}")
endif()

# package|the entry's version|its date|version asked for|date asked for|0 to pass, 1 to fail
set(cases
  "brevant-driver|2.1.0|Tue, 05 Jan 2027 10:00:00 +0100|2.1.0|2027-01-05|0"
  "brevant-driver|2.1.0|Tue, 5 Jan 2027 10:00:00 +0100|2.1.0|2027-01-05|0"
  "brevant-driver|2.1.0|Tue, 05 Jan 2027 10:00:00 +0100|2.1.1|2027-01-05|1"
  "brevant-driver|2.1.0|Tue, 05 Jan 2027 10:00:00 +0100|2.1|2027-01-05|1"
  "brevant-driver|2.1.0|Tue, 05 Jan 2027 10:00:00 +0100|2.1.0|2027-01-06|1"
  "brevant-driver|2.1.0|Fri, 05 Feb 2027 10:00:00 +0100|2.1.0|2027-01-05|1"
  "other-package|2.1.0|Tue, 05 Jan 2027 10:00:00 +0100|2.1.0|2027-01-05|1")
set(trailer " -- Brevant Driver developers <driver@brevant.example>  ")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 package)
  list(GET fields 1 entry_version)
  list(GET fields 2 when)
  list(GET fields 3 version)
  list(GET fields 4 date)
  list(GET fields 5 fails)
  # The entry asked about first, then an older one of the version asked for, which the
  # check must not take for the newest.
  file(WRITE ${WORK_DIR}/changelog
       "${package} (${entry_version}) unstable; urgency=medium\n\n  * A change.\n\n${trailer}${when}\n\n"
       "brevant-driver (${version}) unstable; urgency=medium\n\n  * An older change.\n\n"
       "${trailer}Mon, 04 Jan 2027 10:00:00 +0100\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${WORK_DIR}/changelog -DVERSION=${version}
                          -DDATE=${date} -P ${check}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
  if(NOT result EQUAL 0)
    set(result 1)
  endif()
  if(NOT result EQUAL fails)
    message(FATAL_ERROR "the check gave ${result} (0 passes) for ${version} of ${date} against "
            "${package} ${entry_version} of ${when}")
  endif()
endforeach()
