# The web page: the layers qph_pc and qph_program, the portable part of the
# host toolkit and the web host, compiled to WebAssembly by emscripten, with
# the page's own files beside them in one folder that any static web server
# can serve. Included by CMakeLists.txt under emcmake (tools/build_web.sh).
set(QPH_SITE_DIR "${CMAKE_BINARY_DIR}/site" CACHE PATH "Where the page's files go")
file(MAKE_DIRECTORY ${QPH_SITE_DIR})

foreach(layer qph_pc ${QPH_PROGRAM_LAYERS} qph_toolkit qph_web_core)
  target_compile_options(${layer} PRIVATE -fexceptions)
endforeach()

add_executable(qphapply ${QPH_WEB_HOST_FILES})
target_compile_options(qphapply PRIVATE ${QPH_WARNINGS} -fexceptions)
target_link_libraries(qphapply PRIVATE qph_program qph_web_core)
qph_check_includes(qphapply FILES ${QPH_WEB_HOST_FILES} ALLOW ${QPH_WEB_HOST_ALLOW})
# ASYNCIFY: the program's waits give the thread back to the browser. Its
# stack is saved in a buffer at every wait; the program nests deep enough
# (menu, form, field, key wait, poll) to need more than the default.
# ALLOW_MEMORY_GROWTH: the picture scaled to a large screen's size takes
# more than the program's own memory.
# MODULARIZE, EXPORT_ES6: qphapply.js is a module whose one export makes the
# program with the page it is given; nothing of it is global.
target_link_options(qphapply PRIVATE -fexceptions -sASYNCIFY -sASYNCIFY_IMPORTS=PageSleep -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web -sMODULARIZE -sEXPORT_ES6 -sEXPORT_NAME=makeProgram
  -sEXPORTED_RUNTIME_METHODS=callMain -sINVOKE_RUN=0 -sFILESYSTEM=0
  -sINITIAL_MEMORY=16777216 -sALLOW_MEMORY_GROWTH=1)
set_target_properties(qphapply PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QPH_SITE_DIR} SUFFIX ".js")

# The page's scripts: modules, each one concern of the page.
set(QPH_PAGE_SCRIPTS qph.js picture.js layout.js sound.js keys.js key_bar.js screen_reader.js record.js)
# The offline copy (sw.js): on by default; off, the page never asks for it.
option(QPH_WEB_OFFLINE "Let a page loaded once start without the network" ON)
if(QPH_WEB_OFFLINE)
  set(QPH_OFFLINE on)
  set(QPH_PAGE_FILES ${QPH_PAGE_SCRIPTS} qph.css)
  # The service worker keeps a copy of every file of the page.
  list(TRANSFORM QPH_PAGE_FILES PREPEND "\"" OUTPUT_VARIABLE cached)
  list(TRANSFORM cached APPEND "\"")
  list(JOIN cached ", " QPH_CACHED_FILES)
  configure_file(${CMAKE_SOURCE_DIR}/web/sw.js ${QPH_SITE_DIR}/sw.js @ONLY)
else()
  set(QPH_OFFLINE off)
  set(QPH_PAGE_FILES ${QPH_PAGE_SCRIPTS} qph.css)
  file(REMOVE ${QPH_SITE_DIR}/sw.js)
endif()
list(JOIN QPH_PAGE_SCRIPTS "," preloaded)
add_custom_command(OUTPUT ${QPH_SITE_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/web/index.html -DOUT=${QPH_SITE_DIR}/index.html
          -DWASM=${QPH_SITE_DIR}/qphapply.wasm -DQPH_OFFLINE=${QPH_OFFLINE} -DSCRIPTS=${preloaded}
          -P ${CMAKE_SOURCE_DIR}/cmake/page_index.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/cmake/page_index.cmake qphapply)
set(copied ${QPH_SITE_DIR}/index.html)
foreach(f ${QPH_PAGE_FILES})
  add_custom_command(OUTPUT ${QPH_SITE_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${f} ${QPH_SITE_DIR}/${f}
    DEPENDS ${CMAKE_SOURCE_DIR}/web/${f})
  list(APPEND copied ${QPH_SITE_DIR}/${f})
endforeach()
add_custom_target(page ALL DEPENDS ${copied})

# Each file also brotli-compressed beside it (NAME.br), for hosts that send
# such copies to browsers that take them (tools/serve_web.py; nginx's
# brotli_static, Caddy's precompressed).
find_program(BROTLI brotli REQUIRED)
set(compressed)
set(site_files ${copied} ${QPH_SITE_DIR}/qphapply.js ${QPH_SITE_DIR}/qphapply.wasm)
if(QPH_WEB_OFFLINE)
  list(APPEND site_files ${QPH_SITE_DIR}/sw.js)
else()
  file(REMOVE ${QPH_SITE_DIR}/sw.js.br)
endif()
foreach(f ${site_files})
  # The program's .js and .wasm come out of its link, which no rule names
  # as their maker: they are reached through the target alone (its .js).
  if(f MATCHES "/qphapply\\.(js|wasm)$")
    set(made_by qphapply)
  else()
    set(made_by ${f} qphapply)
  endif()
  add_custom_command(OUTPUT ${f}.br
    COMMAND ${BROTLI} --force --best --no-copy-stat --output=${f}.br ${f}
    DEPENDS ${made_by})
  list(APPEND compressed ${f}.br)
endforeach()
add_custom_target(compressed ALL DEPENDS ${compressed})
