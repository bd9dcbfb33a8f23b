# Installation: the program, its desktop entry, icons and metadata under the usual prefix folders.
# The desktop entry, the metadata and the icon files are all named after the application identifier,
# which is also the window's WM class: that is how desktops tie the running window, its entry and its
# icon together. The files in packaging/ carry the default identifier.
include(GNUInstallDirs)

set(LEXIVO_DESKTOP_ID "app.lexivo.Lexivo")
if(NOT LEXIVO_IDENTIFIER STREQUAL LEXIVO_DESKTOP_ID)
  message(WARNING "LEXIVO_IDENTIFIER (${LEXIVO_IDENTIFIER}) differs from the desktop entry's ${LEXIVO_DESKTOP_ID}: "
                  "an installed program's window will not match its entry and icon")
endif()

install(TARGETS lexivo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

install(FILES "${CMAKE_SOURCE_DIR}/packaging/${LEXIVO_DESKTOP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/${LEXIVO_DESKTOP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

set(LEXIVO_HICOLOR "${CMAKE_INSTALL_DATADIR}/icons/hicolor")
foreach(icon IN ITEMS "32x32:32x32.png" "128x128:128x128.png" "256x256:128x128@2x.png")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 size)
  list(GET icon 1 file)
  install(FILES "${CMAKE_SOURCE_DIR}/icons/${file}" DESTINATION "${LEXIVO_HICOLOR}/${size}/apps"
          RENAME "${LEXIVO_DESKTOP_ID}.png")
endforeach()
install(FILES "${CMAKE_SOURCE_DIR}/icons/lexivo.svg" DESTINATION "${LEXIVO_HICOLOR}/scalable/apps"
        RENAME "${LEXIVO_DESKTOP_ID}.svg")
