/*
 * Builds a fixed in-memory library of six sample songs from constants in the demo namespace. Small
 * helpers assemble SongFile and Take values. The Take helpers take a copy and return it, so they
 * nest, as in withKey (withBpm (take (...), bpm), key), each setting a value and its has-flag. The
 * songs differ in shape: several stems or a mix alone, one or two takes, with or without tempo,
 * key and lyrics, and one song with no takes at all.
 */
#include "kalo/local/DemoLibrary.h"

namespace kalo::local
{
    namespace
    {
        // The mix entry is always named "Mix" with kind "mix"; channel entries take any name with
        // kind "channel".
        SongFile mix (const char* key) { return { "Mix", "mix", key }; }
        SongFile channel (const char* name, const char* key) { return { name, "channel", key }; }

        Take take (const char* id, int number, std::vector<SongFile> files)
        {
            Take t;
            t.id = id;
            t.number = number;
            t.files = std::move (files);
            return t;
        }

        // hasBpm is set whatever the value, so a bpm of 0.0 still counts as given; only a take
        // that skips withBpm has none.
        Take withBpm (Take t, double bpm)
        {
            t.bpm = bpm;
            t.hasBpm = true;
            return t;
        }

        // In the same way, hasKey is set even for an empty key.
        Take withKey (Take t, const char* key)
        {
            t.key = key;
            t.hasKey = true;
            return t;
        }

        // A fixed moment in 2024, so the demo stamps read like real ones.
        constexpr long long demoStamp = 1718000000000LL;
    } // namespace

    std::vector<Song> makeDemoLibrary()
    {
        using namespace demo;
        std::vector<Song> songs;

        {
            Song s { nightDriveId, nightDriveTitle, "Synthwave", "owner", {}, {} };
            s.takes.push_back (
                withKey (withBpm (take (nightDriveTake1, 1,
                                        { mix (nightDriveMix), channel ("Vocals", nightDriveVocals),
                                          channel ("Drums", nightDriveDrums), channel ("Bass", nightDriveBass),
                                          channel ("Keys", nightDriveKeys) }),
                                  92.4),
                         "A minor"));
            // The second take is given bpm 0.0 and an empty key, so its values are set but empty.
            s.takes.push_back (
                withKey (withBpm (take (nightDriveTake2, 2,
                                        { mix (nightDriveTake2Mix), channel ("Vocals", nightDriveTake2Vocals),
                                          channel ("Drums", nightDriveTake2Drums) }),
                                  0.0),
                         ""));
            s.lyrics.sections = {
                { nightDriveVerse1, "Verse 1",
                  "Streetlights blinking out one by one\nYou turn the radio up to drown the sun\nI count the exits "
                  "like the years we had\nAnd every mile feels good and every mile feels bad" },
                { nightDriveChorus, "Chorus",
                  "Night drive, keep your hand in mine\nNight drive, we were running out of time\nNight drive, keep "
                  "your hand in mine" },
                { nightDriveVerse2, "Verse 2",
                  "Gas station coffee and a paper moon\nYou said forever but you meant too soon" },
            };
            s.lyrics.updatedAt = demoStamp;
            songs.push_back (std::move (s));
        }

        {
            // The only song with an empty third value.
            Song s { loveHateId, loveHateTitle, "", "owner", {}, {} };
            s.takes.push_back (
                withKey (withBpm (take (loveHateTake1, 1,
                                        { mix (loveHateMix), channel ("Vocals", loveHateVocals),
                                          channel ("Guitar", loveHateGuitar), channel ("Drums", loveHateDrums) }),
                                  128.0),
                         "F minor"));
            s.lyrics.sections = { { loveHateChorus, "Chorus",
                                    "I love you, I hate you\nI can't stay and I can't let go" } };
            s.lyrics.updatedAt = demoStamp + 1000;
            songs.push_back (std::move (s));
        }

        {
            // The only song with "view" in this position; the others have "owner" or "edit".
            Song s { summerRainId, summerRainTitle, "Pop", "view", {}, {} };
            // No withKey here, so this take has no key.
            s.takes.push_back (withBpm (take (summerRainTake1, 1,
                                              { mix (summerRainMix), channel ("Vocals", summerRainVocals),
                                                channel ("Piano", summerRainPiano) }),
                                        110.0));
            s.lyrics.sections = { { summerRainVerse, "Verse",
                                    "Summer rain on a tin roof\nWe don't need a reason to stay" } };
            s.lyrics.updatedAt = demoStamp + 2000;
            songs.push_back (std::move (s));
        }

        {
            Song s { openRoadId, openRoadTitle, "Country", "edit", {}, {} };
            // This take has a key but no tempo.
            s.takes.push_back (withKey (
                take (openRoadTake1, 1,
                      { mix (openRoadMix), channel ("Vocals", openRoadVocals), channel ("Guitar", openRoadGuitar),
                        channel ("Bass", openRoadBass), channel ("Drums", openRoadDrums) }),
                "G major"));
            // A second take with its mix and no stems.
            s.takes.push_back (
                withKey (withBpm (take (openRoadTake2, 2, { mix (openRoadTake2Mix) }), 76.0), "D major"));
            // No lyrics are set for this song, so its lyrics keep their default values.
            songs.push_back (std::move (s));
        }

        // A song with no takes and no lyrics.
        songs.push_back ({ blankPageId, blankPageTitle, "Lo-fi", "owner", {}, {} });

        {
            Song s { bSideId, bSideTitle, "Indie", "owner", {}, {} };
            s.takes.push_back (withKey (
                withBpm (take (bSideTake1, 1, { mix (bSideMix), channel ("Vocals", bSideVocals) }), 84.0), "E minor"));
            songs.push_back (std::move (s));
        }

        return songs;
    }
} // namespace kalo::local
