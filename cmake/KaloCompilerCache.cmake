# Reuse object files across builds when ccache is on the machine. Included by the main build and by the
# fuzz and local-service projects when they are configured on their own.
find_program (KALO_CCACHE ccache)

if (KALO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    # CI builds in a fresh clone, in a folder that changes: the launcher makes the cache work from any clone. A
    # reused object may name the other clone's build folder in its debug information, which only a debugger reads.
    set (CMAKE_C_COMPILER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/kalo-ccache")
    set (CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_CURRENT_LIST_DIR}/kalo-ccache")
endif()
