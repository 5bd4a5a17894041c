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
    "${PROJECT_SOURCE_DIR}/service/WorkerPool.cpp"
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
