# Writes the page's index.html once the program is built (cmake/web.cmake):
# the page preloads the program and every module, so that all of them come
# in one round trip after the page itself (the program first: the longest to
# come, it starts first where a host takes only so many requests at once),
# and knows how many bytes the program has, to tell how far its download has
# come.
# Usage: cmake -DIN=web/index.html -DOUT=site/index.html -DWASM=site/qphapply.wasm
#              -DQPH_OFFLINE=on|off -DSCRIPTS=a.js,b.js -P cmake/page_index.cmake
file(SIZE ${WASM} QPH_PROGRAM_BYTES)
string(REPLACE "," ";" SCRIPTS "${SCRIPTS}")
set(QPH_PRELOADS "<link rel=\"preload\" href=\"qphapply.wasm\" as=\"fetch\" type=\"application/wasm\" crossorigin>\n")
string(APPEND QPH_PRELOADS "<link rel=\"modulepreload\" href=\"qphapply.js\">\n")
string(APPEND QPH_PRELOADS "<link rel=\"stylesheet\" href=\"qph.css\">")
foreach(script ${SCRIPTS})
  string(APPEND QPH_PRELOADS "\n<link rel=\"modulepreload\" href=\"${script}\">")
endforeach()
configure_file(${IN} ${OUT} @ONLY)
