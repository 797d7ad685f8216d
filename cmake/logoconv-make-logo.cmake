# Run at build time by the rule that logoconv_add_logo() makes (cmake -P): places the
# picture when a panel is given, converts it, checks the logo file, and fails with the
# tools' own message, leaving no logo file behind, when any step does not succeed.
#
# Variables: LOGOCONV, LOGOINSPECT (the tools), LOGO_TARGET, SOURCE, OUTPUT (absolute
# paths), FORMAT_OPTIONS and PLACE_OPTIONS (options with "|" between them), PANEL, X, Y,
# MAX_BYTES (empty when not given).
cmake_minimum_required(VERSION 3.16)

string(REPLACE "|" ";" FORMAT_OPTIONS "${FORMAT_OPTIONS}")
string(REPLACE "|" ";" PLACE_OPTIONS "${PLACE_OPTIONS}")
# No step may wait for a terminal: logoconv's RGB565 notice only asks on one.
if(CMAKE_HOST_WIN32)
  set(_no_input NUL)
else()
  set(_no_input /dev/null)
endif()

# The tools' message goes out as it is, one line each, where CMake's own error would wrap
# it; then the run fails.
macro(_logo_fail text)
  file(REMOVE "${OUTPUT}")
  string(STRIP "${text}" _text)
  message(NOTICE "logoconv_add_logo(${LOGO_TARGET}): ${_text}")
  message(FATAL_ERROR "no logo file made: ${OUTPUT}")
endmacro()

# Runs a tool; out and err receive what it printed, status its exit status.
function(_logo_run out err status)
  execute_process(COMMAND ${ARGN} INPUT_FILE ${_no_input} RESULT_VARIABLE _status
                  OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(${out} "${_out}" PARENT_SCOPE)
  set(${err} "${_err}" PARENT_SCOPE)
  set(${status} "${_status}" PARENT_SCOPE)
endfunction()

if(PLACE_OPTIONS)
  _logo_run(out err status "${LOGOINSPECT}" ${PLACE_OPTIONS} -- "${SOURCE}")
  if(NOT status EQUAL 0)
    _logo_fail("${err}")
  endif()
  string(STRIP "${out}" out)
  if(NOT out MATCHES "^(-?[0-9]+) (-?[0-9]+)$")
    _logo_fail("logoinspect --place printed '${out}'")
  endif()
  set(X ${CMAKE_MATCH_1})
  set(Y ${CMAKE_MATCH_2})
endif()

_logo_run(out err status "${LOGOCONV}" ${FORMAT_OPTIONS} ${X} ${Y} "${SOURCE}" "${OUTPUT}")
if(NOT status EQUAL 0)
  # logoconv prints its messages on standard output; the first line says what went wrong.
  string(REGEX REPLACE "\n.*" "" first "${out}")
  _logo_fail("logoconv failed (status ${status}): ${first}${err}")
endif()

set(check_options "")
if(PANEL)
  list(APPEND check_options --screen ${PANEL})
endif()
if(NOT MAX_BYTES STREQUAL "")
  list(APPEND check_options --max-bytes ${MAX_BYTES})
endif()
_logo_run(out err status "${LOGOINSPECT}" ${check_options} -- "${OUTPUT}")
if(NOT status EQUAL 0)
  # Each problem is a line of its own; a failure to read is one line on standard error.
  string(REGEX MATCHALL "problem: +[^\n]*" problems "${out}")
  list(TRANSFORM problems REPLACE "^problem: +" "")
  if(problems)
    string(REPLACE ";" "\n  " problems "${problems}")
    _logo_fail("logoinspect: ${problems}")
  endif()
  _logo_fail("${err}")
endif()
