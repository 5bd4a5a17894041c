# Finds JUCE: the installed package by default, or a JUCE source tree given in KALO_JUCE_DIR.
set (KALO_JUCE_DIR "" CACHE PATH "A JUCE source tree to build with instead of the installed JUCE package")

if (KALO_JUCE_DIR)
    add_subdirectory ("${KALO_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
    get_directory_property (KALO_JUCE_VERSION DIRECTORY "${KALO_JUCE_DIR}" DEFINITION JUCE_VERSION)
    set (KALO_JUCE_IS_SYSTEM_PACKAGE OFF)
else()
    find_package (JUCE CONFIG REQUIRED)
    set (KALO_JUCE_VERSION "${JUCE_VERSION}")
    set (KALO_JUCE_IS_SYSTEM_PACKAGE ON)
endif()

message (STATUS "KALO: JUCE ${KALO_JUCE_VERSION}")

# Settings every JUCE build of this project shares: no splash screen, no web view, curl for the network,
# and only the audio formats the plug-in needs: WAV, and MP3 for reading the fetched MP3 files (waveforms
# and previews; JUCE's MP3 format only reads).
set (KALO_JUCE_DEFINITIONS
     JUCE_REPORT_APP_USAGE=0
     JUCE_WEB_BROWSER=0
     JUCE_USE_CURL=1
     JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
     JUCE_USE_FLAC=0
     JUCE_USE_OGGVORBIS=0
     JUCE_USE_MP3AUDIOFORMAT=1
     JUCE_STRICT_REFCOUNTEDPOINTER=1
     JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# JUCE 8 has no splash screen, and warns in every module that sees the setting.
if (KALO_JUCE_VERSION VERSION_LESS 8)
    list (APPEND KALO_JUCE_DEFINITIONS JUCE_DISPLAY_SPLASH_SCREEN=0)
endif()

# kalo_use_juce_settings (<target> [definition...]): the settings above, JUCE's recommended compiler flags
# and the given extra definitions, for a target that compiles JUCE modules and for everything linking it.
# Every JUCE build of the project (plug-ins, test and benchmark libraries, fuzzers) goes through here.
function (kalo_use_juce_settings target)
    target_compile_definitions (${target} PUBLIC ${KALO_JUCE_DEFINITIONS} ${ARGN})
    target_link_libraries (${target} PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
endfunction()

# Links JUCE modules into a static library so several executables share one compiled copy.
# The consumers get the library's compile definitions and include folders, except those given as
# PLUGIN_IDENTITY: a plug-in linking the library defines its own.
function (kalo_add_juce_static_library target)
    cmake_parse_arguments (ARG "" "" "MODULES;DEFINITIONS;PLUGIN_IDENTITY" ${ARGN})
    add_library (${target} STATIC)
    target_link_libraries (${target} PRIVATE ${ARG_MODULES})
    kalo_use_juce_settings (${target} ${ARG_DEFINITIONS})
    set (exported $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    if (ARG_PLUGIN_IDENTITY)
        target_compile_definitions (${target} PRIVATE ${ARG_PLUGIN_IDENTITY})
        list (TRANSFORM ARG_PLUGIN_IDENTITY REPLACE "=.*" "" OUTPUT_VARIABLE names)
        list (JOIN names "|" names)
        set (exported "$<FILTER:${exported},EXCLUDE,^(${names})=>")
    endif()

    target_compile_definitions (${target} INTERFACE ${exported})
    target_include_directories (${target} INTERFACE $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
    set_target_properties (${target} PROPERTIES POSITION_INDEPENDENT_CODE TRUE)

    # Packaged JUCE builds use the system's curl, PNG and JPEG libraries.
    foreach (deps JUCE_CURL_LINUX_DEPS JUCE_IMG_LINUX_DEPS)
        if (TARGET juce::pkgconfig_${deps})
            target_link_libraries (${target} PRIVATE juce::pkgconfig_${deps})
        endif()
    endforeach()
endfunction()
