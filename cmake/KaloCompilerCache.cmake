# Reuse object files across builds when ccache is on the machine. Included by the main build and by the
# fuzz and local-service projects when they are configured on their own.
find_program (KALO_CCACHE ccache)

if (KALO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set (CMAKE_C_COMPILER_LAUNCHER "${KALO_CCACHE}")
    set (CMAKE_CXX_COMPILER_LAUNCHER "${KALO_CCACHE}")
endif()
