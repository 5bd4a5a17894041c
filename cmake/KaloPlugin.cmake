# The plug-in's own code, shared by every plug-in format and by the tests.
add_library (kalo_shared_code INTERFACE)

set (KALO_SHARED_SOURCES
    "${PROJECT_SOURCE_DIR}/plugin/audio/AudioFiles.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/audio/PluginProcessor.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/audio/PreviewPlayer.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/audio/StandaloneInput.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/BoldText.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/EditorSignIn.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/ExternalDrag.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/FileRow.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/HeaderPanel.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/InputMeter.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/KaloLook.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/KeptTakesList.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/ListLine.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/LyricsEditor.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/LyricsPane.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/PassesList.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/PluginEditor.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/PopupMenus.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/RecordPanel.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/ScorePanel.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/SignInCard.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/SingingLyrics.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/SongColumn.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/TakePane.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/editor/WaveformCache.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/fit/FitChoice.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/fit/FitRenders.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/fit/LiveFit.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/fit/TakeFitter.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/lyrics/LyricsFormat.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/lyrics/PendingLyrics.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/recording/DelayMeasurement.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/recording/KeptTakes.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/recording/LoopPasses.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/recording/RecordingDelay.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/recording/RecordingFeed.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/recording/RecordingWriter.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/recording/TakeFile.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/recording/VocalRecorder.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/songs/MusicalKey.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/songs/SongRecord.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/songs/SongSearch.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/state/StateBlob.cpp"
    "${PROJECT_SOURCE_DIR}/service/AnswerReader.cpp"
    "${PROJECT_SOURCE_DIR}/service/CheckedFileStream.cpp"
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
    "${PROJECT_SOURCE_DIR}/service/SongListCache.cpp"
    "${PROJECT_SOURCE_DIR}/service/StreamedUpload.cpp"
    "${PROJECT_SOURCE_DIR}/service/WorkerPool.cpp")

target_sources (kalo_shared_code INTERFACE ${KALO_SHARED_SOURCES})
source_group (TREE "${PROJECT_SOURCE_DIR}" FILES ${KALO_SHARED_SOURCES})

# Recordings are sent with libcurl straight from disk (the framework's upload holds the whole form in memory);
# Windows has no system libcurl and keeps the framework's upload.
if (NOT WIN32)
    find_package (CURL REQUIRED)
    target_link_libraries (kalo_shared_code INTERFACE CURL::libcurl)
endif()

# Takes are fitted to a tempo and key with the system's Rubber Band library (GPL, like this project).
find_package (PkgConfig REQUIRED)
pkg_check_modules (RUBBERBAND REQUIRED IMPORTED_TARGET GLOBAL rubberband>=3)
target_link_libraries (kalo_shared_code INTERFACE PkgConfig::RUBBERBAND)

target_include_directories (kalo_shared_code INTERFACE "${PROJECT_SOURCE_DIR}")
target_compile_definitions (kalo_shared_code INTERFACE KALO_DEFAULT_SERVER="${KALO_DEFAULT_SERVER}")

set (KALO_PLUGIN_MODULES
     juce::juce_audio_utils
     juce::juce_audio_processors
     juce::juce_audio_formats
     juce::juce_gui_extra
     juce::juce_cryptography)
