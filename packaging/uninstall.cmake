# Removes an install of KALO: exactly the files its install manifest lists, which install.cmake wrote into
# the prefix it installed into (<prefix>/share/kalo/install_manifest.txt).
#   cmake -D CMAKE_INSTALL_PREFIX=<prefix> -P packaging/uninstall.cmake     (DESTDIR is honoured)
#   cmake -D KALO_BINARY_DIR=<build> -D CMAKE_INSTALL_PREFIX=<prefix> -P packaging/uninstall.cmake
#       (what the `uninstall` target runs: the build's last install made straight into place, whatever
#       --prefix it was given; the prefix chosen at configure time when there is none)
# Nothing else goes: files another package put in the same folders stay, and so does a file at one of
# KALO's names that no install of KALO wrote. The shared folders (~/.vst3, bin, the icon theme) stay too;
# folders that held only KALO's files go once they are empty.

include ("${CMAKE_CURRENT_LIST_DIR}/layout.cmake")

if (NOT DEFINED CMAKE_INSTALL_PREFIX)
    message (FATAL_ERROR "KALO: say which prefix to remove KALO from with -D CMAKE_INSTALL_PREFIX=<prefix>")
endif()

set (prefix "${CMAKE_INSTALL_PREFIX}")
set (destdir "$ENV{DESTDIR}")

if (DEFINED KALO_BINARY_DIR)
    kalo_last_install_record ("${KALO_BINARY_DIR}" record)

    if (EXISTS "${record}")
        file (STRINGS "${record}" recorded LIMIT_COUNT 1)
        kalo_install_folders ("${recorded}")

        if (EXISTS "${destdir}${KALO_MANIFEST}")
            set (prefix "${recorded}")
        endif()
    endif()
endif()

kalo_install_folders ("${prefix}")

if (NOT EXISTS "${destdir}${KALO_MANIFEST}")
    message (STATUS "KALO is not installed under ${destdir}${prefix} (no ${KALO_MANIFEST} there): nothing removed")
    return()
endif()

# The folders an install of KALO writes into, each with what of it is KALO's own (a pattern for the path
# below it). A listed path anywhere else is not removed: a damaged or altered list must never reach beyond
# them.
function (kalo_escape text out)
    string (REGEX REPLACE "([][.+*?^$(){}|\\])" "\\\\\\1" text "${text}")
    set (${out} "${text}" PARENT_SCOPE)
endfunction()

kalo_escape ("${KALO_VST3_BUNDLE_NAME}" vst3)
kalo_escape ("${KALO_LV2_BUNDLE_NAME}" lv2)
kalo_escape ("${KALO_APP_ID}" app)
set (roots
     "${KALO_VST3_DIR}" "^${vst3}/"
     "${KALO_LV2_DIR}" "^${lv2}/"
     "${KALO_BIN_DIR}" "^${app}$"
     "${KALO_APPLICATIONS_DIR}" "^${app}\\.desktop$"
     "${KALO_ICONS_DIR}" "^[^/]+/apps/${app}\\.(png|svg)$"
     "${KALO_DOCS_DIR}" "^${app}/"
     "${prefix}/share" "^${app}/install_manifest\\.txt$")

# Sets out to the folder of `roots` that holds path as one of KALO's own, or to nothing.
function (kalo_root_of path out)
    set (entries ${roots})

    while (entries)
        list (POP_FRONT entries folder pattern)
        string (LENGTH "${folder}/" length)
        string (SUBSTRING "${path}" 0 ${length} start)

        if (start STREQUAL "${folder}/")
            string (SUBSTRING "${path}" ${length} -1 below)

            if (below MATCHES "${pattern}")
                set (${out} "${folder}" PARENT_SCOPE)
                return()
            endif()
        endif()
    endwhile()

    set (${out} "" PARENT_SCOPE)
endfunction()

file (STRINGS "${destdir}${KALO_MANIFEST}" listed)
set (removed 0)
set (emptied "")

foreach (path IN LISTS listed)
    if (NOT IS_ABSOLUTE "${path}" OR path MATCHES "(^|/)\\.\\.?(/|$)")
        message (WARNING "KALO: left alone, not a plain absolute path: ${path}")
        continue()
    endif()

    kalo_root_of ("${path}" root)

    if (root STREQUAL "")
        message (WARNING "KALO: left alone, outside KALO's folders under ${prefix}: ${path}")
        continue()
    endif()

    set (target "${destdir}${path}")

    # Files and links only: a folder at a listed name is not something an install of KALO wrote.
    if (IS_SYMLINK "${target}" OR (EXISTS "${target}" AND NOT IS_DIRECTORY "${target}"))
        message (STATUS "Removing: ${target}")
        file (REMOVE "${target}")
        math (EXPR removed "${removed} + 1")

        cmake_path (GET path PARENT_PATH folder)
        list (APPEND emptied "${root}|${folder}")
    endif()
endforeach()

# The folders between each removed file and its root go once nothing is left in them.
list (REMOVE_DUPLICATES emptied)

foreach (entry IN LISTS emptied)
    string (REPLACE "|" ";" parts "${entry}")
    list (GET parts 0 root)
    list (GET parts 1 folder)

    while (NOT folder STREQUAL root AND IS_DIRECTORY "${destdir}${folder}")
        file (GLOB left LIST_DIRECTORIES true "${destdir}${folder}/*" "${destdir}${folder}/.*")

        if (left)
            break()
        endif()

        file (REMOVE_RECURSE "${destdir}${folder}")
        cmake_path (GET folder PARENT_PATH folder)
    endwhile()
endforeach()

if (DEFINED record AND EXISTS "${record}" AND prefix STREQUAL recorded)
    file (REMOVE "${record}")
endif()

message (STATUS "KALO removed from ${destdir}${prefix}: ${removed} files")
