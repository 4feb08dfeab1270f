# Install rules and the Debian packages (CPack): qphapply with the terminal,
# headless and door program, the manual page and the licences; qphapply-window
# with the window's executable, which qphapply finds relative to itself;
# qphapply-receive with the receiver, its manual page and systemd units.
set(QPH_MAINTAINER "qphapply developers <qphapply@example.org>" CACHE STRING
    "The Debian packages' maintainer")

# Debian wants the manual page and the changelog compressed, without a stamp.
set(QPH_DOCS docs/qphapply.6 packaging/changelog)
if(QPH_RECEIVE)
  list(APPEND QPH_DOCS docs/qphapply-receive.8)
endif()
foreach(doc ${QPH_DOCS})
  get_filename_component(name ${doc} NAME)
  add_custom_command(OUTPUT ${GEN}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/${doc} ${GEN}/${name}
    COMMAND gzip -9nf ${GEN}/${name}
    DEPENDS ${CMAKE_SOURCE_DIR}/${doc}
    COMMENT "Compressing ${doc}")
  list(APPEND QPH_COMPRESSED ${GEN}/${name}.gz)
endforeach()
add_custom_target(qph_compressed_docs ALL DEPENDS ${QPH_COMPRESSED})

install(TARGETS qphapply RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${GEN}/qphapply.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT program)
install(FILES LICENSE FONT-LICENSE README.md packaging/copyright ${GEN}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qphapply COMPONENT program)
# The RLogin server's socket and service, for systemd, which finds them in
# /usr/lib/systemd/system (the package's; they name /usr/bin/qphapply), and
# the allow-list to start from.
install(FILES packaging/qphapply-rlogin.socket packaging/qphapply-rlogin@.service
  DESTINATION lib/systemd/system COMPONENT program)
install(FILES packaging/rlogin-allow DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qphapply/examples COMPONENT program)
set(CPACK_COMPONENTS_ALL program)
if(QPH_WINDOW)
  install(TARGETS qphapply-window RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/qphapply COMPONENT window)
  install(FILES packaging/copyright ${GEN}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qphapply-window COMPONENT window)
  list(APPEND CPACK_COMPONENTS_ALL window)
endif()

if(QPH_RECEIVE)
  install(TARGETS qphapply-receive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT receive)
  install(FILES ${GEN}/qphapply-receive.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT receive)
  install(FILES packaging/qphapply-receive.service packaging/qphapply-receive.socket
    DESTINATION lib/systemd/system COMPONENT receive)
  install(FILES packaging/copyright ${GEN}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/qphapply-receive COMPONENT receive)
  list(APPEND CPACK_COMPONENTS_ALL receive)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qphapply)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QPH_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME qphapply)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "QUENTAPHiR membership application on an emulated PC
qphapply is the QUENTAPHiR application program: the group's text-art logo
and menu, its info file in a scrolling viewer and a two-page membership
form, on an emulated PC with a VGA text screen, the group's own font,
palette fades and screen transitions.
.
It runs in a terminal, headless on a virtual clock (key scripts, pictures
to PNG files), as a BBS door for one caller (DOOR32.SYS, DOOR.SYS,
DORINFO1.DEF, CHAIN.TXT or BBSDEV.DRP; telnet sockets, a board's own
socket or standard input and output), or as an RLogin server for door
networks (a systemd socket, not started by the package). This package
needs no display libraries; the window is in qphapply-window.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME qphapply-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qphapply (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_WINDOW_DESCRIPTION "QUENTAPHiR membership application in a window
The window of qphapply, drawn with SDL2: the emulated VGA's 720x400 picture
at the monitor's 4:3 shape, scaled by whole multiples, with full screen on
Alt+Enter. Run it as qphapply --window.")
set(CPACK_DEBIAN_RECEIVE_PACKAGE_NAME qphapply-receive)
set(CPACK_DEBIAN_RECEIVE_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_RECEIVE_PACKAGE_RECOMMENDS "qphapply (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RECEIVE_DESCRIPTION "QUENTAPHiR applications from the web page, over HTTP
qphapply-receive takes the records that the qphapply web page posts (its
data-submit-url), checks each for being a record as the program writes
it, and stores it in the group's records directory, the SSH service's
too, one file each; anything else is refused and nothing stored. It
limits records by sender and hour, lets in only the page's origin, and
logs a line per request to syslog. A systemd socket and service are
included, not enabled; qphapply --list reads the directory.")
include(CPack)
