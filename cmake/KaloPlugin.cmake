# The plug-in's own code, shared by every plug-in format and by the tests.
add_library (kalo_shared_code INTERFACE)

target_sources (kalo_shared_code INTERFACE
    "${PROJECT_SOURCE_DIR}/plugin/LyricsFormat.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/PluginProcessor.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/PendingLyrics.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/PluginProcessorRecording.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/RecordingFeed.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/RecordingWriter.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/TakeFile.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/KeptTakes.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/PreviewPlayer.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/AudioFiles.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/StateBlob.cpp"
    "${PROJECT_SOURCE_DIR}/service/AnswerReader.cpp"
    "${PROJECT_SOURCE_DIR}/service/DeviceIdentity.cpp"
    "${PROJECT_SOURCE_DIR}/service/FileNames.cpp"
    "${PROJECT_SOURCE_DIR}/service/InFlightStreams.cpp"
    "${PROJECT_SOURCE_DIR}/service/KaloApi.cpp"
    "${PROJECT_SOURCE_DIR}/service/KaloApiDownloads.cpp"
    "${PROJECT_SOURCE_DIR}/service/KaloApiRequests.cpp"
    "${PROJECT_SOURCE_DIR}/service/KaloApiSignIn.cpp"
    "${PROJECT_SOURCE_DIR}/service/KaloApiUpload.cpp"
    "${PROJECT_SOURCE_DIR}/service/OwnerOnlyFile.cpp"
    "${PROJECT_SOURCE_DIR}/service/PartFile.cpp"
    "${PROJECT_SOURCE_DIR}/service/ServiceAddress.cpp"
    "${PROJECT_SOURCE_DIR}/service/ServiceStream.cpp"
    "${PROJECT_SOURCE_DIR}/service/StreamedUpload.cpp")

# Recordings are sent with libcurl straight from disk (the framework's upload holds the whole form in memory);
# Windows has no system libcurl and keeps the framework's upload.
if (NOT WIN32)
    find_package (CURL REQUIRED)
    target_link_libraries (kalo_shared_code INTERFACE CURL::libcurl)
endif()

# The editor's sources are listed in a file of their own.
include (KaloEditorSources)

target_include_directories (kalo_shared_code INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_definitions (kalo_shared_code INTERFACE KALO_DEFAULT_SERVER="${KALO_DEFAULT_SERVER}")

set (KALO_PLUGIN_MODULES
     juce::juce_audio_utils
     juce::juce_audio_processors
     juce::juce_audio_formats
     juce::juce_gui_extra
     juce::juce_cryptography)

set (KALO_FORMATS VST3 Standalone)

if (APPLE)
    list (APPEND KALO_FORMATS AU)
elseif (UNIX)
    list (APPEND KALO_FORMATS LV2)
endif()

set (KALO_LV2URI "https://kalo.example/plugins/kalo" CACHE STRING "URI that identifies the LV2 plug-in")

juce_add_plugin (KALO
    PRODUCT_NAME "KALO"
    COMPANY_NAME "KALO"
    COMPANY_WEBSITE "https://kalo.example"
    BUNDLE_ID "example.kalo.plugin"
    PLUGIN_MANUFACTURER_CODE Kalo
    PLUGIN_CODE Klo1
    DESCRIPTION "Your KALO songs in your DAW"
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    NEEDS_CURL TRUE
    NEEDS_WEB_BROWSER FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Fx Tools
    AU_MAIN_TYPE kAudioUnitType_Effect
    LV2URI "${KALO_LV2URI}"
    FORMATS ${KALO_FORMATS})

# The packaged JUCE 7 defines the LV2 URI from the product name before the LV2URI setting applies,
# which leaves the bundle with a relative URI that hosts refuse; define it here as well.
if (KALO_JUCE_IS_SYSTEM_PACKAGE)
    target_compile_definitions (KALO PUBLIC JucePlugin_LV2URI="${KALO_LV2URI}")
endif()

target_compile_definitions (KALO PUBLIC ${KALO_JUCE_DEFINITIONS} JUCE_VST3_CAN_REPLACE_VST2=0)

target_link_libraries (KALO
    PRIVATE kalo_shared_code ${KALO_PLUGIN_MODULES}
    PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
