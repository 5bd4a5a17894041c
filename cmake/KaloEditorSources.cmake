# The editor window's sources, part of the plug-in's shared code.
target_sources (kalo_shared_code INTERFACE
    "${PROJECT_SOURCE_DIR}/plugin/PluginEditor.cpp")
