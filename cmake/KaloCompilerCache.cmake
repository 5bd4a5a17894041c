# Reuse object files across builds when ccache is on the machine. Included by the main build and by the
# fuzz and local-service projects when they are configured on their own.
find_program (KALO_CCACHE ccache)

if (KALO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # CI builds in a fresh clone, in a folder that changes. Paths under the folder that holds the project (and
    # the JUCE tree beside it) are hashed relative to it, and the build folder is left out of the hash of debug
    # information, so a clone anywhere reuses what another built. A reused object may name the other clone's
    # build folder in its debug information, which only a debugger reads.
    get_filename_component (kalo_ccache_base "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
    set (kalo_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${kalo_ccache_base}" CCACHE_NOHASHDIR=1
                       "${KALO_CCACHE}")

    set (CMAKE_C_COMPILER_LAUNCHER ${kalo_launcher})
    set (CMAKE_CXX_COMPILER_LAUNCHER ${kalo_launcher})
endif()
