#pragma once

#include "Lyrics.h"

#include <string>
#include <vector>

namespace kalo::local
{
    struct SongFile
    {
        std::string name; // shown to the user, e.g. "Vocals"
        std::string kind; // "mix" or "channel"
        std::string key;  // the download key
    };

    struct Take
    {
        std::string id;
        int number = 0;
        double bpm = 0.0;
        bool hasBpm = false; // false: the field is left out of the answer
        std::string key;
        bool hasKey = false;
        std::vector<SongFile> files;
    };

    struct Song
    {
        std::string id;
        std::string title;
        std::string genre;
        std::string access; // "owner", "view" or "edit"
        std::vector<Take> takes;
        LyricsDoc lyrics;
    };

    /** The songs every fresh service starts with. */
    std::vector<Song> makeDemoLibrary();

    namespace demo
    {
        // Night Drive: owned, two takes (92.4 BPM in A minor with five files; no tempo and an empty key).
        inline constexpr const char* nightDriveId = "night-drive";
        inline constexpr const char* nightDriveTitle = "Night Drive";
        inline constexpr const char* nightDriveTake1 = "nd-take-1";
        inline constexpr const char* nightDriveTake2 = "nd-take-2";
        inline constexpr const char* nightDriveMix = "nd-1-mix";
        inline constexpr const char* nightDriveVocals = "nd-1-vocals";
        inline constexpr const char* nightDriveDrums = "nd-1-drums";
        inline constexpr const char* nightDriveBass = "nd-1-bass";
        inline constexpr const char* nightDriveKeys = "nd-1-keys";
        inline constexpr const char* nightDriveTake2Mix = "nd-2-mix";
        inline constexpr const char* nightDriveTake2Vocals = "nd-2-vocals";
        inline constexpr const char* nightDriveTake2Drums = "nd-2-drums";
        // Lyrics sections of Night Drive.
        inline constexpr const char* nightDriveVerse1 = "6f1c2a3e-0b7d-4c59-8e21-3a9d4f5b6c70";
        inline constexpr const char* nightDriveChorus = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f2a3b4c5d";
        inline constexpr const char* nightDriveVerse2 = "c0ffee00-1234-4abc-8def-0123456789ab";

        // Love:/Hate? <Live>: owned, empty genre, one take (128 BPM, F minor), title full of forbidden file characters.
        inline constexpr const char* loveHateId = "love-hate";
        inline constexpr const char* loveHateTitle = "Love:/Hate? <Live>";
        inline constexpr const char* loveHateTake1 = "lh-take-1";
        inline constexpr const char* loveHateMix = "lh-1-mix";
        inline constexpr const char* loveHateVocals = "lh-1-vocals";
        inline constexpr const char* loveHateGuitar = "lh-1-guitar";
        inline constexpr const char* loveHateDrums = "lh-1-drums";
        inline constexpr const char* loveHateChorus = "2b3c4d5e-6f70-4182-9a3b-4c5d6e7f8091";

        // Summer Rain: shared to listen and read only ("view"), one take (110 BPM, key left out).
        inline constexpr const char* summerRainId = "summer-rain";
        inline constexpr const char* summerRainTitle = "Summer Rain";
        inline constexpr const char* summerRainTake1 = "sr-take-1";
        inline constexpr const char* summerRainMix = "sr-1-mix";
        inline constexpr const char* summerRainVocals = "sr-1-vocals";
        inline constexpr const char* summerRainPiano = "sr-1-piano";
        inline constexpr const char* summerRainVerse = "5d6e7f80-9a1b-4c2d-8e3f-4a5b6c7d8e9f";

        // Open Road: shared with edit rights ("edit"), two takes (bpm left out in G major; 76 BPM mix only),
        // no lyrics yet (updatedAt 0).
        inline constexpr const char* openRoadId = "open-road";
        inline constexpr const char* openRoadTitle = "Open Road";
        inline constexpr const char* openRoadTake1 = "or-take-1";
        inline constexpr const char* openRoadTake2 = "or-take-2";
        inline constexpr const char* openRoadMix = "or-1-mix";
        inline constexpr const char* openRoadVocals = "or-1-vocals";
        inline constexpr const char* openRoadGuitar = "or-1-guitar";
        inline constexpr const char* openRoadBass = "or-1-bass";
        inline constexpr const char* openRoadDrums = "or-1-drums";
        inline constexpr const char* openRoadTake2Mix = "or-2-mix";

        // Blank Page: owned, no takes, no lyrics.
        inline constexpr const char* blankPageId = "blank-page";
        inline constexpr const char* blankPageTitle = "Blank Page";

        // B-Side Sketch: owned, an id holding a space, one take with a mix and one channel.
        inline constexpr const char* bSideId = "b side 7";
        inline constexpr const char* bSideTitle = "B-Side Sketch";
        inline constexpr const char* bSideTake1 = "bs-take-1";
        inline constexpr const char* bSideMix = "bs-1-mix";
        inline constexpr const char* bSideVocals = "bs-1-vocals";

        inline constexpr const char* accountName = "Demo Artist"; // "name" of the account behind issueToken ("demo")
    }                                                             // namespace demo
} // namespace kalo::local
