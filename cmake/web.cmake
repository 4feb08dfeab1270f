# The web page: the program, its PC and the web host compiled to WebAssembly
# by emscripten, with the page's own files beside them in one folder that any
# static web server can serve. Configured through emcmake by tools/build_web.sh,
# which first builds the data compilers for this machine (QPH_HOST_TOOLS).
set(QPH_HOST_TOOLS "" CACHE PATH "Folder of fontc and textc built for this machine")
set(QPH_SITE_DIR "${CMAKE_BINARY_DIR}/site" CACHE PATH "Where the page's files go")
if(NOT EXISTS "${QPH_HOST_TOOLS}/fontc")
  message(FATAL_ERROR "QPH_HOST_TOOLS must name a folder with fontc and textc")
endif()

set(GEN ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GEN} ${QPH_SITE_DIR})
add_custom_command(OUTPUT ${GEN}/custom_font.cpp
  COMMAND ${QPH_HOST_TOOLS}/fontc ${CMAKE_SOURCE_DIR}/video/font.txt ${GEN}/custom_font.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/video/font.txt)
add_custom_command(OUTPUT ${GEN}/builtin_font.cpp
  COMMAND ${QPH_HOST_TOOLS}/fontc ${CMAKE_SOURCE_DIR}/pc/builtin_font.txt ${GEN}/builtin_font.cpp kBuiltinFont
          pc/machine.h
  DEPENDS ${CMAKE_SOURCE_DIR}/pc/builtin_font.txt)
add_custom_command(OUTPUT ${GEN}/text_data.cpp
  COMMAND ${QPH_HOST_TOOLS}/textc ${CMAKE_SOURCE_DIR}/app/logo.txt ${CMAKE_SOURCE_DIR}/app/info.txt
          ${GEN}/text_data.cpp
  DEPENDS ${CMAKE_SOURCE_DIR}/app/logo.txt ${CMAKE_SOURCE_DIR}/app/info.txt)

# The same files as the layers qph_pc, qph_program and the parts of qph_host
# the page uses (no PNG files, no terminal).
add_executable(qphapply
  pc/machine.cpp pc/memory.cpp pc/keyboard.cpp
  pc/vga_dac.cpp pc/vga_attr.cpp pc/vga_crtc.cpp pc/vga_status.cpp pc/vga_font.cpp
  pc/bios.cpp pc/dos.cpp pc/console.cpp pc/cp437.cpp pc/disk.cpp ${GEN}/builtin_font.cpp
  app/program.cpp app/shell.cpp app/info_viewer.cpp app/application_form.cpp
  input/field_editor.cpp input/key_wait.cpp screen/direct_screen.cpp
  video/display.cpp video/transitions.cpp ${GEN}/custom_font.cpp ${GEN}/text_data.cpp
  host/realtime.cpp host/picture.cpp host/shown_picture.cpp host/screen_text.cpp host/pc_keys.cpp
  frontends/web/dom_keys.cpp frontends/web/web.cpp)
target_include_directories(qphapply PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(qphapply PRIVATE -Wall -Wextra -Wpedantic -fexceptions)
target_compile_definitions(qphapply PRIVATE QPH_VERSION="${PROJECT_VERSION}")
# ASYNCIFY: the program's waits give the thread back to the browser. Its
# stack is saved in a buffer at every wait; the program nests deep enough
# (menu, form, field, key wait, poll) to need more than the default.
target_link_options(qphapply PRIVATE -fexceptions -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web -sEXPORTED_RUNTIME_METHODS=FS,callMain -sINVOKE_RUN=0
  -sINITIAL_MEMORY=16777216)
set_target_properties(qphapply PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QPH_SITE_DIR} SUFFIX ".js")

set(QPH_PAGE_FILES index.html qph.js qph.css)
set(copied)
foreach(f ${QPH_PAGE_FILES})
  add_custom_command(OUTPUT ${QPH_SITE_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/web/${f} ${QPH_SITE_DIR}/${f}
    DEPENDS ${CMAKE_SOURCE_DIR}/web/${f})
  list(APPEND copied ${QPH_SITE_DIR}/${f})
endforeach()
add_custom_target(page ALL DEPENDS ${copied})
