#include "plugin/PluginEditor.h"

void KaloEditor::describeControls()
{
    // Names for controls whose text doesn't say what they are (buttons and labels read their own text),
    // and what the less obvious ones do.
    struct Description
    {
        juce::Component& component;
        const char* title;
        const char* description;
    };

    for (const auto& d : std::initializer_list<Description> {
             { searchField, "Search songs",
               "Words find titles and genres. bpm:92 or bpm:90-100 finds takes at that tempo, key:Am or "
               "key:\"A minor\" takes in that key. Escape clears the search." },
             { songList, "Songs", "Arrow keys choose a song." },
             { takeBox, "Take", "" },
             { wavButton, "", "Get files as WAV" },
             { mp3Button, "", "Get files as MP3" },
             { studioButton, "", "Opens this song's page in your browser" },
             { folderButton, "", "Shows Music/KALO, where fetched files are saved" },
             { allChannelsButton, "", "Gets every channel of this take that isn't fetched yet" },
             { dragAllLabel, "", "Drag every channel at once: each lands on its own track" },
             { energyBox, "Energy of the new take", "" },
             { tempoBox, "Tempo of the new take", "" },
             { voiceBox, "Voice of the new take", "" },
             { notesEditor, "Production notes for the new take", "" },
             { newTakeButton, "", "Asks KALO for a new take of this song in the style chosen" },
             { recordButton, "", "Arms the recorder: press play in your DAW and sing; stopping the DAW sends it" },
             { startField, "Take starts in my DAW at (seconds)", "" },
             { lyricsEditor, "Lyrics", "" },
             { scorePanel, "Lyrics score", "" },
             { sourceLink, "Source code", "Opens the plug-in's source code in your browser" },
             { transportButton, "",
               "Plays from the top and stops, as a DAW would: the take's fetched mix plays along, and an armed "
               "take records" },
             { transportPosition, "Position", "" },
         })
    {
        if (*d.title != 0)
            d.component.setTitle (d.title);

        if (*d.description != 0)
            d.component.setDescription (d.description);
    }

    // The file rows take the focus themselves (and scroll into view); the viewport around them is no stop.
    filesViewport.setWantsKeyboardFocus (false);

    // Tab goes through the window as it reads: the header, the song column, then the pane beside it.
    int order = 1;

    for (auto* c : std::initializer_list<juce::Component*> {
             &transportButton, &folderButton, &refreshButton, &disconnectButton,  &connectButton, &createAccountButton,
             &cancelButton,    &searchField,  &songList,      &takesTab,          &lyricsTab,     &studioButton,
             &wavButton,       &mp3Button,    &takeBox,       &allChannelsButton, &energyBox,     &tempoBox,
             &voiceBox,        &notesEditor,  &newTakeButton, &filesViewport,     &recordButton,  &startField,
             &saveButton,      &scoreButton,  &rewriteButton, &lyricsEditor,      &scoreViewport, &sourceLink })
        c->setExplicitFocusOrder (order++);

    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
}
