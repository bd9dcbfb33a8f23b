# The window's icons compiled into the program (a GResource read by shell/desktop_identity.cpp), so the
# window shows its icon even where the icon theme does not know the program. Included by
# src/CMakeLists.txt once lexivo_shell exists.
find_program(LEXIVO_GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

set(LEXIVO_WINDOW_ICONS_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated/shell")
set(LEXIVO_WINDOW_ICONS_XML "${LEXIVO_WINDOW_ICONS_DIR}/window_icons.gresource.xml")
set(LEXIVO_WINDOW_ICONS_C "${LEXIVO_WINDOW_ICONS_DIR}/window_icons.c")
file(WRITE "${LEXIVO_WINDOW_ICONS_XML}.in" [=[<?xml version="1.0" encoding="UTF-8"?>
<gresources>
  <gresource prefix="/app/lexivo/window-icons">
    <file alias="32.png">32x32.png</file>
    <file alias="128.png">128x128.png</file>
    <file alias="256.png">128x128@2x.png</file>
  </gresource>
</gresources>
]=])
# Rewritten only when it changes, so the resource is not rebuilt at every configure.
configure_file("${LEXIVO_WINDOW_ICONS_XML}.in" "${LEXIVO_WINDOW_ICONS_XML}" COPYONLY)

add_custom_command(
  OUTPUT "${LEXIVO_WINDOW_ICONS_C}"
  COMMAND "${LEXIVO_GLIB_COMPILE_RESOURCES}" --sourcedir "${CMAKE_SOURCE_DIR}/icons" --generate-source
          --c-name lexivo_window_icons --manual-register --target "${LEXIVO_WINDOW_ICONS_C}"
          "${LEXIVO_WINDOW_ICONS_XML}"
  DEPENDS "${LEXIVO_WINDOW_ICONS_XML}" "${CMAKE_SOURCE_DIR}/icons/32x32.png" "${CMAKE_SOURCE_DIR}/icons/128x128.png"
          "${CMAKE_SOURCE_DIR}/icons/128x128@2x.png"
  COMMENT "Compiling the window icons into a resource"
  VERBATIM)

target_sources(lexivo_shell PRIVATE "${CMAKE_CURRENT_LIST_DIR}/desktop_identity.cpp" "${LEXIVO_WINDOW_ICONS_C}")
