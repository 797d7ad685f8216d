# The format manifest, read out of src/picture/decoders/format_manifest.cpp at configure
# time: one row per line that starts with LOGOCONV_FORMAT(", in the shape that file gives.
# logoconv_read_formats(MANIFEST TSV) sets, in the caller's scope, LOGOCONV_FORMATS (the
# names, in recognition order) and for each name N:
#   LOGOCONV_FORMAT_<N>_FIRST_CODE, _LAST_CODE   the code range (CXIMAGE_FORMAT_...)
#   LOGOCONV_FORMAT_<N>_DECODER, _TYPE, _PROBE   decoder, type during recognition, probe
#   LOGOCONV_FORMAT_<N>_FIXTURES, _SEEDS, _CORPUS   folder names, as CMake lists
# and writes the rows to TSV as scripts/formats.sh prints them, for the test that holds
# both parsers to the compiled table. A row out of shape stops the configuration.
function(logoconv_read_formats manifest tsv)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  file(STRINGS ${manifest} lines REGEX "^ *LOGOCONV_FORMAT\\(\"")
  set(code "CXIMAGE_FORMAT_[A-Z0-9_]+")
  set(folders "\"([a-z0-9_ ]*)\"")
  set(shape "^ *LOGOCONV_FORMAT\\(\"([a-z0-9_]+)\", (${code}), (${code}), ([A-Za-z0-9_]+), ")
  string(APPEND shape "(${code}), ([A-Za-z0-9_]+), ${folders}, ${folders}, ${folders}\\),$")
  set(names)
  set(rows "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "${shape}")
      message(FATAL_ERROR "format manifest: a row out of shape: ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    list(APPEND names ${name})
    set(fields FIRST_CODE LAST_CODE DECODER TYPE PROBE)
    set(index 2)
    foreach(field IN LISTS fields)
      set(LOGOCONV_FORMAT_${name}_${field} ${CMAKE_MATCH_${index}} PARENT_SCOPE)
      math(EXPR index "${index} + 1")
    endforeach()
    foreach(field FIXTURES SEEDS CORPUS)
      string(REPLACE " " ";" list "${CMAKE_MATCH_${index}}")
      set(LOGOCONV_FORMAT_${name}_${field} ${list} PARENT_SCOPE)
      math(EXPR index "${index} + 1")
    endforeach()
    string(APPEND rows "${CMAKE_MATCH_1}\t${CMAKE_MATCH_2}\t${CMAKE_MATCH_3}\t${CMAKE_MATCH_4}\t"
           "${CMAKE_MATCH_5}\t${CMAKE_MATCH_6}\t${CMAKE_MATCH_7}\t${CMAKE_MATCH_8}\t"
           "${CMAKE_MATCH_9}\n")
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "format manifest: no rows in ${manifest}")
  endif()
  file(WRITE ${tsv} "${rows}")
  set(LOGOCONV_FORMATS ${names} PARENT_SCOPE)
endfunction()
