# Installing ZUNO on a Linux desktop, and its Debian package.
#
# `make install` (cmake --install, honouring CMAKE_INSTALL_PREFIX and
# DESTDIR) puts, under the prefix:
#   bin/zuno, bin/zuno-batch                    the two programs
#   share/man/man1/zuno.1.gz, zuno-batch.1.gz   their manual pages
#   share/applications/zuno.desktop             the desktop's menu entry
#   share/icons/hicolor/scalable/apps/zuno.svg  the icon, and as PNG in
#   share/icons/hicolor/NxN/apps/zuno.png       16, 32, 48, 64, 128 and 256
#   share/mime/packages/zuno.xml                DSK, CDT/TZX, CSW, SNA, CPR
#   share/doc/zuno/                             README.md, copyright, changelog.gz
# The desktop, MIME and icon caches are not updated here: a package's files
# in those folders wake the triggers of desktop-file-utils, shared-mime-info
# and the icon theme cache when dpkg installs it; after an install by hand,
# update-mime-database and update-desktop-database do it.
#
# `make deb` packs the same files with CPack into build-release/package/.

include(GNUInstallDirs)

# Both programs print the project's version for --version.
target_compile_definitions(zuno PRIVATE ZUNO_VERSION="${PROJECT_VERSION}")
target_compile_definitions(zuno-batch PRIVATE ZUNO_VERSION="${PROJECT_VERSION}")

set(ZUNO_DESKTOP_SOURCE ${CMAKE_SOURCE_DIR}/desktop)
set(ZUNO_DESKTOP_BUILD ${CMAKE_BINARY_DIR}/desktop)
set(ZUNO_ICON_SIZES 16 32 48 64 128 256)

# The manual pages get the project's version (@PROJECT_VERSION@ in them);
# they and the changelog go compressed, as Debian keeps them (gzip -9n: the
# best compression, no name or time stamp in the file).
find_program(ZUNO_GZIP gzip REQUIRED)
configure_file(${ZUNO_DESKTOP_SOURCE}/zuno.1 ${ZUNO_DESKTOP_BUILD}/zuno.1 @ONLY)
configure_file(${ZUNO_DESKTOP_SOURCE}/zuno-batch.1 ${ZUNO_DESKTOP_BUILD}/zuno-batch.1 @ONLY)
configure_file(${ZUNO_DESKTOP_SOURCE}/changelog ${ZUNO_DESKTOP_BUILD}/changelog COPYONLY)
set(desktop_outputs)
foreach(page zuno.1 zuno-batch.1 changelog)
  add_custom_command(OUTPUT ${ZUNO_DESKTOP_BUILD}/${page}.gz
    COMMAND ${ZUNO_GZIP} -9nf ${ZUNO_DESKTOP_BUILD}/${page} -k
    DEPENDS ${ZUNO_DESKTOP_BUILD}/${page}
    COMMENT "Compressing ${page}" VERBATIM)
  list(APPEND desktop_outputs ${ZUNO_DESKTOP_BUILD}/${page}.gz)
endforeach()

# The PNG icons are drawn from the SVG by librsvg's rsvg-convert
# (scripts/install-deps.sh installs it). Without it only the SVG is
# installed, which most desktops can show too.
find_program(ZUNO_RSVG_CONVERT rsvg-convert)
if(ZUNO_RSVG_CONVERT)
  foreach(size ${ZUNO_ICON_SIZES})
    set(png ${ZUNO_DESKTOP_BUILD}/icons/${size}x${size}/zuno.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${ZUNO_DESKTOP_BUILD}/icons/${size}x${size}
      COMMAND ${ZUNO_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${ZUNO_DESKTOP_SOURCE}/zuno.svg
      DEPENDS ${ZUNO_DESKTOP_SOURCE}/zuno.svg
      COMMENT "Drawing the ${size}x${size} icon" VERBATIM)
    list(APPEND desktop_outputs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
else()
  message(WARNING "rsvg-convert not found (Debian: librsvg2-bin): the PNG icons will not be installed")
endif()
add_custom_target(zuno_desktop_files ALL DEPENDS ${desktop_outputs})

install(TARGETS zuno zuno-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZUNO_DESKTOP_BUILD}/zuno.1.gz ${ZUNO_DESKTOP_BUILD}/zuno-batch.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${ZUNO_DESKTOP_SOURCE}/zuno.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZUNO_DESKTOP_SOURCE}/zuno.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${ZUNO_DESKTOP_SOURCE}/zuno.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${ZUNO_DESKTOP_SOURCE}/copyright ${ZUNO_DESKTOP_BUILD}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package (cpack -G DEB in the build folder; `make deb`).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zuno)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ZUNO developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Amstrad CPC and CPC Plus emulator")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZUNO maintainers <maintainers@users.noreply.c-seed-0468cf1c.example>")
# Debian keeps emulators in otherosfs; its section games wants the programs
# in /usr/games (lintian: package-section-games-but-contains-no-game).
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extended description, below the summary line CPack puts first (it
# starts each line with the space the control file wants).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"ZUNO emulates the Amstrad CPC 464, 664 and 6128 and the CPC Plus range
(464 Plus, 6128 Plus, GX4000). It runs the CPC's own firmware on an
emulated Z80 paced at 50 Hz and shows its picture in a window that can be
resized or made full screen. It reads DSK disk images through an emulated
floppy disk controller, loads CDT, TZX, CSW and WAV tapes and CPR
cartridges, saves and loads SNA snapshots, plays the sound chip and maps
the keyboard and gamepads onto the CPC's. zuno-batch runs the machine
without a window, for scripts and tests.
.
The CPC's firmware and the Plus's system cartridge are Amstrad's and do
not come with this package.")
include(CPack)
