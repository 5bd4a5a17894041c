# Installing on Linux. `cmake --install build` puts the VST3 and LV2 bundles, the standalone app, its menu
# entry and icons into the user's own folders unless a prefix is given, so no root is needed;
# `cpack` (from the build folder) makes a Debian package with the system layout. Where each file goes is
# decided at install time by packaging/layout.cmake; `cmake --build build --target uninstall` removes it.
if (NOT (UNIX AND NOT APPLE))
    return()
endif()

include ("${PROJECT_SOURCE_DIR}/packaging/layout.cmake")

# The user's own prefix unless one was given. Build folders configured before this rule existed hold
# CMake's own default, which nobody chose there, so they move to the user's prefix as well.
if (NOT "$ENV{HOME}" STREQUAL ""
    AND (CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT
         OR (NOT DEFINED CACHE{KALO_INSTALL_PREFIX_SETTLED} AND CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")))
    set (CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local"
         CACHE PATH "Where to install: ~/.local for you alone (plug-ins in ~/.vst3 and ~/.lv2), /usr for everyone" FORCE)
endif()

set (KALO_INSTALL_PREFIX_SETTLED ON CACHE INTERNAL "The install prefix default has been applied")

# The app icon: the KALO mark drawn in packaging/kalo.svg, rendered at the sizes icon themes use.
find_program (KALO_RSVG_CONVERT rsvg-convert)

if (NOT KALO_RSVG_CONVERT)
    message (FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) draws the app icons: run scripts/setup.sh")
endif()

set (KALO_ICON_SOURCE "${PROJECT_SOURCE_DIR}/packaging/${KALO_APP_ID}.svg")
set (KALO_ICONS_BUILT "${CMAKE_BINARY_DIR}/packaging/icons")
kalo_icon_files (kalo_icons)

foreach (icon IN LISTS kalo_icons)
    if (icon MATCHES "^([0-9]+)x[0-9]+/")
        cmake_path (GET icon PARENT_PATH folder)
        add_custom_command (OUTPUT "${KALO_ICONS_BUILT}/${icon}"
                            COMMAND "${CMAKE_COMMAND}" -E make_directory "${KALO_ICONS_BUILT}/${folder}"
                            COMMAND "${KALO_RSVG_CONVERT}" --width ${CMAKE_MATCH_1} --height ${CMAKE_MATCH_1}
                                    --output "${KALO_ICONS_BUILT}/${icon}" "${KALO_ICON_SOURCE}"
                            DEPENDS "${KALO_ICON_SOURCE}"
                            VERBATIM)
        list (APPEND kalo_rendered_icons "${KALO_ICONS_BUILT}/${icon}")
    endif()
endforeach()

add_custom_target (kalo_icons ALL DEPENDS ${kalo_rendered_icons})

install (CODE "
    set (KALO_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
    set (KALO_BINARY_DIR \"${CMAKE_BINARY_DIR}\")
    set (KALO_ICONS_BUILT \"${KALO_ICONS_BUILT}\")
    set (KALO_VST3_ARTEFACT \"$<GENEX_EVAL:$<TARGET_PROPERTY:KALO_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>\")
    set (KALO_LV2_ARTEFACT \"$<GENEX_EVAL:$<TARGET_PROPERTY:KALO_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>\")
    set (KALO_STANDALONE_ARTEFACT \"$<TARGET_FILE:KALO_Standalone>\")
    set (KALO_STRIP \"${CMAKE_STRIP}\")
    include (\"${PROJECT_SOURCE_DIR}/packaging/install.cmake\")")

# Removes what this build's last `cmake --install` wrote, by the list that install kept in its prefix (so a
# `--prefix` install is found too); the configured prefix when nothing was installed from here.
add_custom_target (uninstall
                   COMMAND "${CMAKE_COMMAND}" "-DCMAKE_INSTALL_PREFIX=${CMAKE_INSTALL_PREFIX}"
                           "-DKALO_BINARY_DIR=${CMAKE_BINARY_DIR}" -P "${PROJECT_SOURCE_DIR}/packaging/uninstall.cmake"
                   COMMENT "Removing KALO as installed from this build"
                   VERBATIM)

# The Debian package: `cpack` in the build folder writes kalo_<version>_<arch>.deb. Its dependencies are
# the libraries the binaries link (found by dpkg-shlibdeps) plus those JUCE opens at run time.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME "${KALO_APP_ID}")
set (CPACK_PACKAGE_VENDOR "KALO")
set (CPACK_PACKAGE_CONTACT "KALO <plugins@kalo.example>")
set (CPACK_PACKAGE_HOMEPAGE_URL "https://kalo.example")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "Your KALO songs in your DAW (VST3 and LV2 plug-in, standalone app)")
set (CPACK_PACKAGE_DESCRIPTION
     "KALO brings your songs from the KALO song service into your DAW: fetch takes and\n"
     "their single channels as WAV or MP3 files and drag them onto tracks, edit and\n"
     "score lyrics, ask for new takes and record a vocal straight into a take. Audio\n"
     "passes through the plug-in unchanged.")
string (JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})

# Installing into a staging DESTDIR keeps the real prefix during the install, so the menu entry names
# /usr/bin and no build folder ends up in the package.
set (CPACK_SET_DESTDIR ON)
set (CPACK_INSTALL_PREFIX "/usr")
set (CPACK_PACKAGING_INSTALL_PREFIX "${CPACK_INSTALL_PREFIX}")
set (CPACK_STRIP_FILES ON)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set (CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set (CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, xdg-utils, libxcursor1, libxinerama1, libxrandr2, libxrender1")

include (CPack)
