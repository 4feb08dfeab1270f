# Fails the build when a file of a layer includes what its layer may not see.
# Run as: cmake -DLAYER=name -DALLOW="pc|host|..." -DFILES="a.cpp|b.h" -DSTAMP=file -P layers.cmake
#
# ALLOW names the project's folders a layer may include from ("program" is
# app, input, screen and video) and the outside interfaces it may use: POSIX
# (any system C header), SDL2, libpng, tinfo, libmicrohttpd, emscripten. The C++ standard
# library is open to every layer.
string(REPLACE "|" ";" ALLOW "${ALLOW}")
string(REPLACE "|" ";" FILES "${FILES}")
set(allowed_dirs)
foreach(a ${ALLOW})
  if(a STREQUAL "program")
    list(APPEND allowed_dirs app input screen video)
  else()
    list(APPEND allowed_dirs ${a})
  endif()
endforeach()

set(faults)
foreach(file ${FILES})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"/]+)/[^\"]*\"")
      set(kind ${CMAKE_MATCH_1})
    elseif(line MATCHES "#[ \t]*include[ \t]*\"")
      set(kind local)
    elseif(line MATCHES "#[ \t]*include[ \t]*<([a-z_0-9]+)>")
      continue()  # the C++ standard library
    elseif(line MATCHES "#[ \t]*include[ \t]*<SDL")
      set(kind SDL2)
    elseif(line MATCHES "#[ \t]*include[ \t]*<(png|libpng[^>]*|zlib)\\.h>")
      set(kind libpng)
    elseif(line MATCHES "#[ \t]*include[ \t]*<(term|curses|ncurses[^>]*|termcap|unctrl)\\.h>")
      set(kind tinfo)
    elseif(line MATCHES "#[ \t]*include[ \t]*<microhttpd\\.h>")
      set(kind libmicrohttpd)
    elseif(line MATCHES "#[ \t]*include[ \t]*<emscripten")
      set(kind emscripten)
    else()
      set(kind POSIX)
    endif()
    list(FIND allowed_dirs ${kind} found)
    if(found EQUAL -1)
      string(STRIP "${line}" line)
      list(APPEND faults "${file}: ${line} (${LAYER} may not include ${kind})")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Layer ${LAYER} reaches past its layer:\n  ${text}")
endif()
file(TOUCH ${STAMP})
