# logoconv_add_logo(TARGET name SOURCE picture OUTPUT file
#                   [FORMAT rgb565|rgb565-plain|rgb888|xrgb8888]
#                   [PANEL WxH [ANCHOR anchor] [MARGIN n] | X x Y y]
#                   [MAX_BYTES n])
#
# Adds the target `name`, built by default, that converts the picture into a boot-logo file
# at build time and converts it again whenever the picture (or the tools) change.
#
#   SOURCE     the picture, in any format logoconv reads; relative to the current source
#              folder.
#   OUTPUT     the logo file; relative to the current binary folder.
#   FORMAT     rgb565 (dithered), rgb565-plain (plain truncation, logoconv's -minsize),
#              rgb888 or xrgb8888 (the default, as logoconv's).
#   PANEL      the screen, WIDTHxHEIGHT: the position comes from logoinspect --place, at
#              the ANCHOR (center, the default; top, bottom, left, right, top-left,
#              top-right, bottom-left, bottom-right) and MARGIN pixels from the anchored
#              edges. The logo is then also checked to lie on that screen.
#   X, Y       a fixed position instead (default 0 0).
#   MAX_BYTES  the budget, the boot partition's size for one: a larger logo file fails the
#              build.
#
# The logo file is checked with logoinspect; a picture that cannot be read, does not fit the
# panel, or a logo file with any problem fails the build with the tools' own message, and
# no logo file is left behind. logoconv takes the paths made absolute.
include_guard(GLOBAL)

set(_LOGOCONV_MAKE_LOGO_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/logoconv-make-logo.cmake")

function(logoconv_add_logo)
  set(_one TARGET SOURCE OUTPUT FORMAT PANEL ANCHOR MARGIN X Y MAX_BYTES)
  cmake_parse_arguments(PARSE_ARGV 0 _logo "" "${_one}" "")
  set(_where "logoconv_add_logo(${_logo_TARGET})")
  if(_logo_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${_where}: unknown arguments: ${_logo_UNPARSED_ARGUMENTS}")
  endif()
  foreach(_required TARGET SOURCE OUTPUT)
    if(NOT DEFINED _logo_${_required} OR _logo_${_required} STREQUAL "")
      message(FATAL_ERROR "${_where}: ${_required} is required")
    endif()
  endforeach()

  if(NOT DEFINED _logo_FORMAT)
    set(_logo_FORMAT xrgb8888)
  endif()
  if(_logo_FORMAT STREQUAL "rgb565")
    set(_format_options -rgb565)
  elseif(_logo_FORMAT STREQUAL "rgb565-plain")
    set(_format_options -rgb565 -minsize)
  elseif(_logo_FORMAT STREQUAL "rgb888")
    set(_format_options -rgb888)
  elseif(_logo_FORMAT STREQUAL "xrgb8888")
    set(_format_options -xrgb8888)
  else()
    message(FATAL_ERROR
            "${_where}: FORMAT wants rgb565, rgb565-plain, rgb888 or xrgb8888, not '${_logo_FORMAT}'")
  endif()

  set(_place_options "")
  if(DEFINED _logo_PANEL)
    if(DEFINED _logo_X OR DEFINED _logo_Y)
      message(FATAL_ERROR "${_where}: PANEL and X/Y cannot be used together")
    endif()
    if(NOT _logo_PANEL MATCHES "^[0-9]+x[0-9]+$")
      message(FATAL_ERROR "${_where}: PANEL wants WIDTHxHEIGHT, not '${_logo_PANEL}'")
    endif()
    set(_place_options --place ${_logo_PANEL})
    if(DEFINED _logo_ANCHOR)
      set(_anchors center top bottom left right top-left top-right bottom-left bottom-right)
      if(NOT _logo_ANCHOR IN_LIST _anchors)
        string(REPLACE ";" ", " _anchors "${_anchors}")
        message(FATAL_ERROR "${_where}: ANCHOR wants one of ${_anchors}, not '${_logo_ANCHOR}'")
      endif()
      list(APPEND _place_options --anchor ${_logo_ANCHOR})
    endif()
    if(DEFINED _logo_MARGIN)
      if(NOT _logo_MARGIN MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${_where}: MARGIN wants a number of pixels, not '${_logo_MARGIN}'")
      endif()
      list(APPEND _place_options --margin ${_logo_MARGIN})
    endif()
  else()
    if(DEFINED _logo_ANCHOR OR DEFINED _logo_MARGIN)
      message(FATAL_ERROR "${_where}: ANCHOR and MARGIN only apply with PANEL")
    endif()
    foreach(_axis X Y)
      if(NOT DEFINED _logo_${_axis})
        set(_logo_${_axis} 0)
      elseif(NOT _logo_${_axis} MATCHES "^-?[0-9]+$")
        message(FATAL_ERROR "${_where}: ${_axis} wants a whole number, not '${_logo_${_axis}}'")
      endif()
    endforeach()
  endif()
  if(DEFINED _logo_MAX_BYTES AND NOT _logo_MAX_BYTES MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${_where}: MAX_BYTES wants a number of bytes, not '${_logo_MAX_BYTES}'")
  endif()

  get_filename_component(_source "${_logo_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(_output "${_logo_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(_output_dir "${_output}" DIRECTORY)
  # logoconv writes beside the logo file, so its folder must be there.
  file(MAKE_DIRECTORY "${_output_dir}")
  file(RELATIVE_PATH _shown "${CMAKE_BINARY_DIR}" "${_output}")

  # Lists travel to the script with their semicolons as "|".
  string(REPLACE ";" "|" _format_options "${_format_options}")
  string(REPLACE ";" "|" _place_options "${_place_options}")
  add_custom_command(
    OUTPUT "${_output}"
    COMMAND "${CMAKE_COMMAND}"
            "-DLOGOCONV=$<TARGET_FILE:logoconv::logoconv>"
            "-DLOGOINSPECT=$<TARGET_FILE:logoconv::logoinspect>"
            "-DLOGO_TARGET=${_logo_TARGET}"
            "-DSOURCE=${_source}"
            "-DOUTPUT=${_output}"
            "-DFORMAT_OPTIONS=${_format_options}"
            "-DPLACE_OPTIONS=${_place_options}"
            "-DPANEL=${_logo_PANEL}"
            "-DX=${_logo_X}"
            "-DY=${_logo_Y}"
            "-DMAX_BYTES=${_logo_MAX_BYTES}"
            -P "${_LOGOCONV_MAKE_LOGO_SCRIPT}"
    DEPENDS "${_source}" "${_LOGOCONV_MAKE_LOGO_SCRIPT}"
            "$<TARGET_FILE:logoconv::logoconv>" "$<TARGET_FILE:logoconv::logoinspect>"
    WORKING_DIRECTORY "${_output_dir}"
    COMMENT "Making boot logo ${_shown}"
    VERBATIM)
  add_custom_target(${_logo_TARGET} ALL DEPENDS "${_output}")
  set_target_properties(${_logo_TARGET} PROPERTIES LOGOCONV_OUTPUT "${_output}")
endfunction()
