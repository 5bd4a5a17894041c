# The lyrics text format on its own, built with juce_core only so that its tests, benchmark and fuzzer
# need no GUI. The editor gets the same code through the plug-in's shared sources.
kalo_add_juce_static_library (kalo_lyrics_juce
    MODULES juce::juce_core
    DEFINITIONS JUCE_STANDALONE_APPLICATION=1)

add_library (kalo_lyrics STATIC "${PROJECT_SOURCE_DIR}/plugin/lyrics/LyricsFormat.cpp")
target_include_directories (kalo_lyrics PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries (kalo_lyrics PUBLIC kalo_lyrics_juce)

if (KALO_BUILD_TESTS)
    add_subdirectory ("${PROJECT_SOURCE_DIR}/tests/lyrics" "${CMAKE_BINARY_DIR}/tests/lyrics")
endif()

if (KALO_BUILD_BENCHMARKS)
    add_subdirectory ("${PROJECT_SOURCE_DIR}/benchmarks/lyrics" "${CMAKE_BINARY_DIR}/benchmarks/lyrics")
endif()
