# The Debian package (scripts/package runs cpack -G DEB): what cmake --install puts
# under /usr, its library dependencies computed from the two programs, and a
# description that says where the engines come from.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnik)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tarnik developers")
set(CPACK_PACKAGE_CONTACT "The Tarnik developers <tarnik@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Downloads go through curl; the tray needs Qt's X11 platform plugin, and the
# microphone level Qt Multimedia's PulseAudio or PipeWire back end, which the
# libraries found by dpkg-shlibdeps do not pull in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "local dictation for Linux desktops
Press a global shortcut, speak, press it again: the speech is transcribed on
this computer, tidied by a small language model on this computer, and typed
into the window you are working in. Nothing said leaves the machine.

The package holds the tray application, its cleanup filter Scrivel, the model
catalogue and the desktop integration. The two engines are not part of it:
the VoxType speech engine comes from its own release packages (.deb, .rpm or
a binary), and llama-server from llama.cpp, either the distribution's package
or a build made with scripts/build-llama-server from Tarnik's source. Tarnik
downloads and verifies the models on its first start.")
# The copyright file and the (compressed, timestamp-free) changelog Debian asks of
# every package.
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog
  OUTPUT_FILE ${changelog_gz} COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/copyright ${changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarnik)
# The manual page, compressed the same way.
set(manual_gz ${CMAKE_BINARY_DIR}/packaging/tarnik.1.gz)
execute_process(COMMAND gzip -9n -c ${CMAKE_CURRENT_LIST_DIR}/../packaging/tarnik.1
  OUTPUT_FILE ${manual_gz} COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../packaging/tarnik.1)
install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
include(CPack)
