# The symbols of nasm's map file (-f bin, [map symbols FILE]) in nm's form, for zqhost
# --symbols: `cmake -DMAP=guest.map -DOUT=guest.nm -P nasmmap.cmake`. The map's constants (its
# "No Section" part) become absolute symbols (A), its labels code symbols (T) at their
# virtual addresses.
file(STRINGS ${MAP} lines)
set(text "")
set(part "")
foreach(line IN LISTS lines)
  if(line MATCHES "^---- No Section")
    set(part constants)
  elseif(line MATCHES "^---- Section")
    set(part labels)
  elseif(part STREQUAL "constants" AND line MATCHES "^([0-9A-Fa-f]+)  +([^ ]+)$")
    string(APPEND text "${CMAKE_MATCH_1} A ${CMAKE_MATCH_2}\n")
  elseif(part STREQUAL "labels" AND line MATCHES "^ *[0-9A-Fa-f]+ +([0-9A-Fa-f]+)  +([^ ]+)$")
    string(APPEND text "${CMAKE_MATCH_1} T ${CMAKE_MATCH_2}\n")
  endif()
endforeach()
if(text STREQUAL "")
  message(FATAL_ERROR "${MAP} holds no symbols")
endif()
file(WRITE ${OUT} "${text}")
