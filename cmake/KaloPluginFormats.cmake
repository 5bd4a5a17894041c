# The plug-in itself, built from the shared code in each format the platform's hosts load.
set (KALO_FORMATS VST3 Standalone)

if (APPLE)
    list (APPEND KALO_FORMATS AU)
elseif (UNIX)
    list (APPEND KALO_FORMATS LV2)
endif()

set (KALO_PRODUCT_NAME "KALO")

# The JUCE modules with the plug-in's settings, compiled once for the plug-in's shared code and for the
# start-up benchmark's empty reference plug-in. A plug-in's shared code would otherwise compile its own copy.
# The few module sources that read the plug-in's identity (the name screen readers and JACK are given, and
# whether the standalone app is among the formats) get the plug-in's values; the reference, built only to be
# measured against, shares them. Symbols stay hidden, as in the plug-in's own shared code, so that a host
# loading several JUCE plug-ins never binds one to another's copy of JUCE.
kalo_add_juce_static_library (kalo_plugin_juce
    MODULES ${KALO_PLUGIN_MODULES}
    DEFINITIONS JUCE_VST3_CAN_REPLACE_VST2=0
    PLUGIN_IDENTITY JucePlugin_Name="${KALO_PRODUCT_NAME}" JucePlugin_Build_Standalone=1
                    JUCE_STANDALONE_APPLICATION=1 JucePlugin_Enable_ARA=0 JucePlugin_Enable_IAA=0)
set_target_properties (kalo_plugin_juce PROPERTIES
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

set (KALO_LV2URI "https://kalo.example/plugins/kalo" CACHE STRING "URI that identifies the LV2 plug-in")

juce_add_plugin (KALO
    PRODUCT_NAME "${KALO_PRODUCT_NAME}"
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

target_link_libraries (KALO PRIVATE kalo_shared_code kalo_plugin_juce)
kalo_use_juce_settings (KALO JUCE_VST3_CAN_REPLACE_VST2=0)
