# Removes what install.cmake installed under a prefix:
#   cmake -D CMAKE_INSTALL_PREFIX=<prefix> -P packaging/uninstall.cmake     (DESTDIR is honoured)
# Only KALO's own files and bundles go; the shared folders they sat in (~/.vst3, bin, the icon theme) stay,
# as other programs use them too. Folders the layout made only for KALO go once they are empty.

include ("${CMAKE_CURRENT_LIST_DIR}/layout.cmake")

if (NOT DEFINED CMAKE_INSTALL_PREFIX)
    message (FATAL_ERROR "KALO: say which prefix to remove KALO from with -D CMAKE_INSTALL_PREFIX=<prefix>")
endif()

kalo_install_folders ("${CMAKE_INSTALL_PREFIX}")
set (destdir "$ENV{DESTDIR}")
set (removed 0)

# Removes root/item (a file or a whole folder), then the folders between it and root that it leaves empty.
function (kalo_remove root item)
    set (path "${destdir}${root}/${item}")

    if (NOT EXISTS "${path}" AND NOT IS_SYMLINK "${path}")
        return()
    endif()

    message (STATUS "Removing: ${path}")
    file (REMOVE_RECURSE "${path}")
    math (EXPR count "${removed} + 1")
    set (removed ${count} PARENT_SCOPE)

    cmake_path (GET item PARENT_PATH inner)

    while (NOT inner STREQUAL "")
        file (GLOB left "${destdir}${root}/${inner}/*")

        if (left)
            break()
        endif()

        file (REMOVE_RECURSE "${destdir}${root}/${inner}")
        cmake_path (GET inner PARENT_PATH inner)
    endwhile()
endfunction()

kalo_remove ("${KALO_VST3_DIR}" "${KALO_VST3_BUNDLE_NAME}")
kalo_remove ("${KALO_LV2_DIR}" "${KALO_LV2_BUNDLE_NAME}")
kalo_remove ("${KALO_BIN_DIR}" "${KALO_APP_ID}")
kalo_remove ("${KALO_APPLICATIONS_DIR}" "${KALO_APP_ID}.desktop")
kalo_remove ("${KALO_DOCS_DIR}" "${KALO_APP_ID}/copyright")

kalo_icon_files (icons)

foreach (icon IN LISTS icons)
    kalo_remove ("${KALO_ICONS_DIR}" "${icon}")
endforeach()

if (removed EQUAL 0)
    message (STATUS "KALO is not installed under ${CMAKE_INSTALL_PREFIX}")
endif()
