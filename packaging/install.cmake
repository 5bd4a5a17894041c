# Runs at install time, from the build's cmake_install.cmake (so for `cmake --install` and for CPack):
# copies the built bundles, the standalone app, its menu entry and icons into the layout of layout.cmake.
# Given by the install rule: KALO_SOURCE_DIR, KALO_BINARY_DIR, KALO_ICONS_BUILT (rendered icons, laid out
# as under hicolor), KALO_VST3_ARTEFACT, KALO_LV2_ARTEFACT, KALO_STANDALONE_ARTEFACT and KALO_STRIP (may be
# empty).

include ("${CMAKE_CURRENT_LIST_DIR}/layout.cmake")

# A function keeps the helper variables out of the install script; only the list of installed files, which
# becomes install_manifest.txt, goes back to it.
function (kalo_install)
    kalo_install_folders ("${CMAKE_INSTALL_PREFIX}")

    # file (INSTALL) puts DESTDIR in front of its destination itself; paths used directly need it added.
    set (destdir "$ENV{DESTDIR}")
    set (data_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set (program_permissions ${data_permissions} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)

    # Folders we create are readable by everyone, whatever the umask of the build or of the packager.
    set (CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${program_permissions} OWNER_WRITE)

    # What the install has listed before ours; ours are the entries after these.
    list (LENGTH CMAKE_INSTALL_MANIFEST_FILES manifest_start)

    foreach (artefact IN ITEMS "${KALO_VST3_ARTEFACT}" "${KALO_LV2_ARTEFACT}" "${KALO_STANDALONE_ARTEFACT}")
        if (NOT EXISTS "${artefact}")
            message (FATAL_ERROR "KALO: ${artefact} is missing; build the project before installing it")
        endif()
    endforeach()

    # Plug-in modules are loaded, not run: they need no execute bit (a new inode replaces each file, so a
    # host that has the old module loaded keeps running).
    file (INSTALL DESTINATION "${KALO_VST3_DIR}" TYPE DIRECTORY FILES "${KALO_VST3_ARTEFACT}"
          FILE_PERMISSIONS ${data_permissions} DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    file (INSTALL DESTINATION "${KALO_LV2_DIR}" TYPE DIRECTORY FILES "${KALO_LV2_ARTEFACT}"
          FILE_PERMISSIONS ${data_permissions} DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    file (INSTALL DESTINATION "${KALO_BIN_DIR}" TYPE PROGRAM FILES "${KALO_STANDALONE_ARTEFACT}"
          RENAME "${KALO_APP_ID}" PERMISSIONS ${program_permissions})

    if (CMAKE_INSTALL_DO_STRIP AND KALO_STRIP)
        file (GLOB_RECURSE modules "${destdir}${KALO_VST3_DIR}/${KALO_VST3_BUNDLE_NAME}/*.so"
                                   "${destdir}${KALO_LV2_DIR}/${KALO_LV2_BUNDLE_NAME}/*.so")

        foreach (binary IN LISTS modules ITEMS "${destdir}${KALO_BIN_DIR}/${KALO_APP_ID}")
            execute_process (COMMAND "${KALO_STRIP}" "${binary}" COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()

    kalo_icon_files (icons)

    foreach (icon IN LISTS icons)
        cmake_path (GET icon PARENT_PATH folder)

        if (icon MATCHES "^scalable/")
            set (source "${KALO_SOURCE_DIR}/packaging/${KALO_APP_ID}.svg")
        else()
            set (source "${KALO_ICONS_BUILT}/${icon}")
        endif()

        file (INSTALL DESTINATION "${KALO_ICONS_DIR}/${folder}" TYPE FILE FILES "${source}"
              PERMISSIONS ${data_permissions})
    endforeach()

    # The menu entry starts the program by its full installed path (DESTDIR is only a staging area): a new
    # ~/.local/bin is not on PATH until the user logs in again, and /opt-style prefixes never are. Desktop
    # entries quote such a path when it holds anything but plain characters, escape \ " ` $ inside the
    # quotes, write % as %%, and then escape every backslash once more as the value is a string.
    set (exec "${KALO_BIN_DIR}/${KALO_APP_ID}")

    if (exec MATCHES "[\n\r\t]")
        message (FATAL_ERROR "KALO: a menu entry cannot start a program whose path holds a line break or tab: ${exec}")
    endif()

    if (exec MATCHES "[^A-Za-z0-9/._+-]")
        string (REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" exec "${exec}")
        set (exec "\"${exec}\"")
    endif()

    string (REPLACE "%" "%%" exec "${exec}")
    string (REPLACE "\\" "\\\\" exec "${exec}")

    # Written for this destination only (installs into different places may run side by side) and
    # removed again once installed, with the manifest below.
    string (SHA1 destination "${destdir}${CMAKE_INSTALL_PREFIX}")
    set (KALO_EXEC "${exec}")
    set (staging "${KALO_BINARY_DIR}/packaging/entry-${destination}")
    configure_file ("${KALO_SOURCE_DIR}/packaging/${KALO_APP_ID}.desktop.in" "${staging}/${KALO_APP_ID}.desktop" @ONLY)
    file (INSTALL DESTINATION "${KALO_APPLICATIONS_DIR}" TYPE FILE FILES "${staging}/${KALO_APP_ID}.desktop"
          PERMISSIONS ${data_permissions})

    file (INSTALL DESTINATION "${KALO_DOCS_DIR}/${KALO_APP_ID}" TYPE FILE FILES "${KALO_SOURCE_DIR}/LICENSE"
          RENAME copyright PERMISSIONS ${data_permissions})

    # The list of what this install wrote, kept in its prefix (the paths as installed, without DESTDIR), so
    # that uninstall.cmake removes exactly those files for whichever prefix was used, and nothing another
    # package put beside them. What an earlier install there listed and is still there stays listed: an
    # update that no longer writes a file must not leave it behind for good.
    set (written ${CMAKE_INSTALL_MANIFEST_FILES})
    list (SUBLIST written ${manifest_start} -1 written)
    list (APPEND written "${KALO_MANIFEST}")

    if (EXISTS "${destdir}${KALO_MANIFEST}")
        file (STRINGS "${destdir}${KALO_MANIFEST}" earlier)

        foreach (path IN LISTS earlier)
            if (EXISTS "${destdir}${path}" OR IS_SYMLINK "${destdir}${path}")
                list (APPEND written "${path}")
            endif()
        endforeach()
    endif()

    list (REMOVE_DUPLICATES written)
    list (SORT written)
    list (JOIN written "\n" listing)
    cmake_path (GET KALO_MANIFEST FILENAME manifest_name)
    cmake_path (GET KALO_MANIFEST PARENT_PATH manifest_folder)
    file (WRITE "${staging}/${manifest_name}" "${listing}\n")
    file (INSTALL DESTINATION "${manifest_folder}" TYPE FILE FILES "${staging}/${manifest_name}"
          PERMISSIONS ${data_permissions})
    file (REMOVE_RECURSE "${staging}")

    # A build folder's `uninstall` target removes its last install made straight into place.
    if (destdir STREQUAL "")
        kalo_last_install_record ("${KALO_BINARY_DIR}" record)
        file (WRITE "${record}" "${CMAKE_INSTALL_PREFIX}\n")
    endif()

    set (CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

kalo_install()
