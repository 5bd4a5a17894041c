# The editor window's sources, part of the plug-in's shared code.
target_sources (kalo_shared_code INTERFACE
    "${PROJECT_SOURCE_DIR}/plugin/PluginEditor.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/EditorLayout.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/EditorSignIn.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/EditorSongs.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/EditorFiles.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/EditorLyrics.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/LyricsEditor.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/PopupMenus.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/EditorRecording.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/EditorNewTake.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/ExternalDrag.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/FileRow.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/KaloLook.cpp"
    "${PROJECT_SOURCE_DIR}/plugin/ScorePanel.cpp")
