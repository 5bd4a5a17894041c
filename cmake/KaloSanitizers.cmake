# KALO_SANITIZERS builds the whole project, JUCE and the local service included, with the compiler's
# sanitizers: "thread" (data races between the message thread, the shared pool, the recorder's writer, fit
# renders, the preview's reader and the host's audio thread), or "address,undefined" (memory errors, leaks and
# undefined behaviour). tests/sanitizers/run.sh configures it in a folder of its own and runs the tests with
# options under which a report fails the test that made it (undefined behaviour too: it halts on the first, yet
# stays recoverable in the build so that a suppression for code outside the project can let it pass).
set (KALO_SANITIZERS "" CACHE STRING "Sanitizers to build with: empty, thread, or address,undefined")

if (NOT KALO_SANITIZERS)
    return()
endif()

if (NOT KALO_SANITIZERS MATCHES "^(thread|address,undefined|address|undefined)$")
    message (FATAL_ERROR "KALO_SANITIZERS is '${KALO_SANITIZERS}': use thread, or address,undefined.")
endif()

message (STATUS "KALO: sanitizers ${KALO_SANITIZERS}")

# -O1 keeps stacks whole and the build quick; frame pointers and line tables make every report readable. It
# comes after the build type's -O3, so it is the one that counts.
add_compile_options (-fsanitize=${KALO_SANITIZERS} -O1 -g1 -fno-omit-frame-pointer)
add_link_options (-fsanitize=${KALO_SANITIZERS})

# Benchmarks measure speed, which sanitizers take away.
set (KALO_BUILD_BENCHMARKS OFF CACHE BOOL "Build the benchmarks" FORCE)
