// What a take offers to fit, what a choice changes, and how the fitted copy and its progress are named.

#include "plugin/fit/FitChoice.h"

#include <kalo/local/DemoLibrary.h>

#include <gtest/gtest.h>

#include <limits>

namespace
{
    // Builds a take from a dynamic object with a fixed number and the given bpm and key, so each
    // case varies only tempo and key. The bpm is a var so that cases can pass a number, NaN or
    // text.
    kalo::SongTake take (const juce::var& bpm, const char* key)
    {
        // The raw object is handed to a juce::var, which reference-counts it, so nothing here
        // deletes it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("number", 1);
        object->setProperty ("bpm", bpm);
        object->setProperty ("key", juce::String::fromUTF8 (key));
        return kalo::SongTake (juce::var (object));
    }

    // Unwraps the parsed key with value(), so callers must pass only text that parseKey accepts.
    kalo::MusicalKey key (const char* text) { return kalo::parseKey (text).value(); }

    // The naming tests only compare juce::File paths built under this folder.
    const juce::File folder ("/music/KALO/Night Drive");
} // namespace

// In both modes, keysOf must give twelve keys in pitch-class order, and each must survive a
// keyName then parseKey round trip. The checks that follow pin which of two enharmonic spellings
// keyName chooses.
TEST (MusicalKeys, EveryKeyIsNamedAsItIsReadBack)
{
    for (const auto minor : { false, true })
    {
        const auto keys = kalo::keysOf (minor);

        for (int i = 0; i < 12; ++i)
        {
            const auto& k = keys[(size_t) i];
            EXPECT_EQ (k.pitchClass, i);
            EXPECT_EQ (k.minor, minor);
            // The streamed name is printed only when the expectation fails, which points at the
            // key that broke.
            EXPECT_EQ (kalo::parseKey (kalo::keyName (k)), k) << kalo::keyName (k);
        }
    }

    // The expectations fix the spellings: Db and F# in major, and Eb, G# and Bb in minor,
    // whichever spelling was parsed.
    EXPECT_EQ (kalo::keyName (key ("C#")), "Db major");
    EXPECT_EQ (kalo::keyName (key ("Gb major")), "F# major");
    EXPECT_EQ (kalo::keyName (key ("D# minor")), "Eb minor");
    EXPECT_EQ (kalo::keyName (key ("Ab minor")), "G# minor");
    EXPECT_EQ (kalo::keyName (key ("A# minor")), "Bb minor");
}

TEST (MusicalKeys, TheServicesKeysAreRead)
{
    // As the demo library sends them, and as a service may spell the black keys.
    struct Case
    {
        const char* text;
        int pitchClass;
        bool minor;
    };

    // Pitch class counts semitones up from C, so Bb is 10 and F# is 6. The last case checks that
    // spaces around the text are ignored.
    for (const auto& c : { Case { "A minor", 9, true }, Case { "F minor", 5, true }, Case { "G major", 7, false },
                           Case { "D major", 2, false }, Case { "E minor", 4, true }, Case { "C# minor", 1, true },
                           Case { "Bb major", 10, false }, Case { " F# minor ", 6, true } })
    {
        const auto k = kalo::parseKey (c.text);
        ASSERT_TRUE (k.has_value()) << c.text;
        EXPECT_EQ (k->pitchClass, c.pitchClass) << c.text;
        EXPECT_EQ (k->minor, c.minor) << c.text;
    }

    // Empty or blank text, a word with no key letter, a letter outside A to G, and a mode other
    // than major or minor must all give no key.
    for (const auto* text : { "", "  ", "modal", "H minor", "A dorian" })
        EXPECT_FALSE (kalo::parseKey (text).has_value()) << text;
}

// Reads every non-empty key in the demo library and checks that keyName writes it back unchanged,
// so the spelling sent and the spelling shown agree.
TEST (MusicalKeys, EveryKeyOfTheLocalServicesLibraryIsReadAndNamedAsSent)
{
    auto keys = 0;

    for (const auto& song : kalo::local::makeDemoLibrary())
    {
        for (const auto& t : song.takes)
        {
            // Takes with an empty key carry nothing to read and are skipped.
            if (t.key.empty())
                continue;

            const auto k = kalo::parseKey (t.key);
            ASSERT_TRUE (k.has_value()) << t.key;
            EXPECT_EQ (kalo::keyName (*k), juce::String (t.key));
            ++keys;
        }
    }

    // Keeps the test from passing vacuously if the demo library held no keyed takes.
    EXPECT_GT (keys, 0);
}

// nearestTransposition takes the shorter way round the twelve pitch classes. A to C is 3 up rather
// than 9 down, and C to G is 5 down rather than 7 up.
TEST (MusicalKeys, TheNearestTranspositionIsAtMostSixSemitones)
{
    struct Case
    {
        const char *from, *to;
        int semitones;
    };

    for (const auto& c :
         { Case { "A minor", "A minor", 0 }, Case { "A minor", "C minor", 3 }, Case { "C major", "B major", -1 },
           Case { "B major", "C major", 1 }, Case { "C major", "F major", 5 }, Case { "C major", "G major", -5 },
           Case { "E minor", "Bb minor", -6 }, // a tritone goes down, from either side
           Case { "Bb minor", "E minor", -6 }, Case { "C major", "F# major", -6 }, Case { "G major", "D major", -5 },
           Case { "D major", "G major", 5 } })
    {
        // E minor (4) and Bb minor (10) are 6 apart either way, and both directions expect -6, so
        // a tie goes down.
        EXPECT_EQ (kalo::nearestTransposition (key (c.from), key (c.to)), c.semitones) << c.from << " to " << c.to;
    }
}

TEST (TakeFits, ATakeOffersOnlyTheFitsItsTempoAndKeyAllow)
{
    struct Case
    {
        const char* what;
        kalo::SongTake take;
        bool tempo, key;
        const char *whyNoTempo, *whyNoKey;
    };

    // These are the exact texts shown to the user. A take that can be fitted gives an empty
    // reason.
    const auto* noTempo = "KALO doesn't know this take's tempo, so it can't fit it to your DAW's tempo.";
    const auto* noKey = "KALO doesn't know this take's key, so it can't move it to another key.";
    const auto* oddKey = "KALO can't read this take's key, so it can't move it to another key.";

    // A tempo counts when it is a finite positive number, including text such as "92". Zero, NaN,
    // a negative or a missing field do not count. A missing or empty key gets the "doesn't know"
    // reason, and a key that parseKey rejects gets the "can't read" reason.
    for (const auto& c :
         { Case { "tempo and key", take (92.4, "A minor"), true, true, "", "" },
           Case { "no tempo, no key (the service sends 0 and \"\")", take (0.0, ""), false, false, noTempo, noKey },
           Case { "fields left out", kalo::SongTake (juce::var (new juce::DynamicObject())), false, false, noTempo,
                  noKey },
           Case { "a tempo that is no number", take (std::numeric_limits<double>::quiet_NaN(), ""), false, false,
                  noTempo, noKey },
           Case { "a tempo as text", take ("92", "A minor"), true, true, "", "" },
           Case { "a negative tempo", take (-5.0, "G major"), false, true, noTempo, "" },
           Case { "a key that is no key", take (120.0, "modal"), true, false, "", oddKey } })
    {
        EXPECT_EQ (kalo::offersTempoFit (c.take), c.tempo) << c.what;
        EXPECT_EQ (kalo::offersKeyFit (c.take), c.key) << c.what;
        EXPECT_EQ (kalo::whyNoTempoFit (c.take), c.whyNoTempo) << c.what;
        EXPECT_EQ (kalo::whyNoKeyFit (c.take), c.whyNoKey) << c.what;
    }
}

// fitFor combines a take and a choice into a fit. fittedCopyOf names the copy beside the original,
// with the changes appended in parentheses, or returns the original when nothing changes.
TEST (TakeFits, TheCopyIsNamedForWhatTheFitChanges)
{
    // Every expected copy keeps "92 BPM - A minor", even for takes with tempo 92.4, 0 or no key,
    // so the copy's name grows from the original's file name, not from the take's fields.
    const auto vocals = folder.getChildFile ("Night Drive - Take 1 - Vocals - 92 BPM - A minor.wav");
    const auto mp3 = folder.getChildFile ("Night Drive - Take 1 - Vocals - 92 BPM - A minor.mp3");

    struct Case
    {
        const char* what;
        kalo::SongTake take;
        double tempo;
        const char* key; // "": as recorded
        juce::File original;
        const char* copy; // "": the original, no fit
        int semitones;
        // The take's tempo over the target tempo: 92 to 120 BPM gives 0.7667, a shorter copy.
        double timeRatio;
    };

    // A target of 92.401 against a take at 92.4 counts as no change. 99.254 is rounded to 99.25 in
    // both the name and the ratio. An infinite tempo changes nothing. A picked C major takes the
    // take's minor mode, 3 up from A. An MP3 original gets a WAV copy marked "from MP3".
    for (const auto& c :
         { Case { "tempo only", take (92.0, "A minor"), 120.0, "", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (120 BPM).wav", 0, 92.0 / 120.0 },
           Case { "key only", take (92.0, "A minor"), 0.0, "C minor", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (C minor).wav", 3, 1.0 },
           Case { "both", take (92.0, "A minor"), 120.0, "F# minor", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (120 BPM, F# minor).wav", -3, 92.0 / 120.0 },
           Case { "the take's own tempo and key", take (92.0, "A minor"), 92.0, "A minor", vocals, "", 0, 1.0 },
           Case { "a tempo a hair off the take's", take (92.4, "A minor"), 92.401, "", vocals, "", 0, 1.0 },
           Case { "a fractional DAW tempo", take (92.4, "A minor"), 118.5, "", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (118.5 BPM).wav", 0, 92.4 / 118.5 },
           Case { "hundredths of a BPM", take (92.0, "A minor"), 99.254, "", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (99.25 BPM).wav", 0, 92.0 / 99.25 },
           Case { "a DAW tempo that is no number", take (92.0, "A minor"), std::numeric_limits<double>::infinity(), "",
                  vocals, "", 0, 1.0 },
           Case { "a take without a tempo keeps it", take (0.0, "A minor"), 120.0, "C minor", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (C minor).wav", 3, 1.0 },
           Case { "a take without a key keeps it", take (92.0, ""), 120.0, "C minor", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (120 BPM).wav", 0, 92.0 / 120.0 },
           Case { "the picked key takes the take's mode", take (92.0, "A minor"), 0.0, "C major", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (C minor).wav", 3, 1.0 },
           // A WAV copy of its own: the WAV original's copy is named for the tempo alone.
           Case { "an MP3 original gives a WAV copy", take (92.0, "A minor"), 120.0, "", mp3,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (120 BPM, from MP3).wav", 0, 92.0 / 120.0 },
           Case { "an MP3 original's key fit", take (92.0, "A minor"), 0.0, "C minor", mp3,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (C minor, from MP3).wav", 3, 1.0 },
           Case { "up a fourth", take (92.4, "A minor"), 120.0, "D minor", vocals,
                  "Night Drive - Take 1 - Vocals - 92 BPM - A minor (120 BPM, D minor).wav", 5, 92.4 / 120.0 } })
    {
        kalo::FitChoice choice;
        choice.tempo = c.tempo;

        // An empty key text leaves choice.key unset, which means the take's own key.
        if (*c.key != 0)
            choice.key = key (c.key);

        const auto fit = kalo::fitFor (c.take, choice);
        const auto copy = kalo::fittedCopyOf (c.original, fit);

        // An empty expected name means no fit: the fit must report no change, and the copy path
        // must be the original itself.
        if (*c.copy == 0)
        {
            EXPECT_FALSE (fit.changesAnything()) << c.what;
            EXPECT_EQ (copy, c.original) << c.what;
        }
        else
        {
            EXPECT_EQ (copy, folder.getChildFile (juce::String::fromUTF8 (c.copy))) << c.what;
        }

        // settings(true) is asked as for a vocal channel. Formants are kept only when the pitch
        // actually moves, and settings(false) keeps them in no case here.
        const auto settings = fit.settings (true);
        EXPECT_EQ (settings.semitones, c.semitones) << c.what;
        EXPECT_NEAR (settings.timeRatio, c.timeRatio, 1.0e-9) << c.what;
        EXPECT_EQ (settings.keepsFormants(), c.semitones != 0) << c.what;
        EXPECT_FALSE (fit.settings (false).keepsFormants()) << c.what;
    }
}

TEST (TakeFits, ALongNameIsCutToLeaveRoomForTheFit)
{
    // 254 bytes of name: the suffix leaves room for 232, which is 116 whole two-byte letters.
    const auto e = juce::String::fromUTF8 ("\xc3\xa9");
    // 125 two-byte letters plus "xxxx.wav" make 254 bytes.
    const auto original = folder.getChildFile (juce::String::repeatedString (e, 125) + "xxxx.wav");

    kalo::FitChoice choice;
    choice.tempo = 120.0;
    choice.key = key ("C minor");
    const auto copy = kalo::fittedCopyOf (original, kalo::fitFor (take (92.0, "A minor"), choice));

    // The suffix " (120 BPM, C minor).wav" is 23 bytes, which leaves 232 bytes. That fits 116
    // whole letters, so "xxxx" is dropped and 232 + 23 = 255, the limit checked next.
    EXPECT_EQ (copy, folder.getChildFile (juce::String::repeatedString (e, 116) + " (120 BPM, C minor).wav"));
    EXPECT_LE ((int) copy.getFileName().getNumBytesAsUTF8(), 255);
}

// fittingText names the fit's targets and shows progress as a whole percent. It truncates rather
// than rounds (0.999 shows 99) and caps at 100 for progress above 1.
TEST (TakeFits, TheRowTellsWhatItFitsToAndHowFarItIs)
{
    struct Case
    {
        double tempo;
        const char* key;
        double progress;
        const char* text;
    };

    for (const auto& c : { Case { 120.0, "", 0.4, "Fitting to 120 BPM\xe2\x80\xa6 40%" },
                           Case { 0.0, "C minor", 0.0, "Fitting to C minor\xe2\x80\xa6 0%" },
                           Case { 118.5, "Eb minor", 0.999, "Fitting to 118.5 BPM, Eb minor\xe2\x80\xa6 99%" },
                           Case { 120.0, "", 1.0, "Fitting to 120 BPM\xe2\x80\xa6 100%" },
                           Case { 120.0, "", 1.7, "Fitting to 120 BPM\xe2\x80\xa6 100%" } })
    {
        kalo::FitChoice choice;
        choice.tempo = c.tempo;

        if (*c.key != 0)
            choice.key = key (c.key);

        EXPECT_EQ (kalo::fittingText (kalo::fitFor (take (92.0, "A minor"), choice), c.progress),
                   juce::String::fromUTF8 (c.text));
    }
}

// staleFitText names the tempo the row was fitted to and the one asked for now. A whole tempo
// shows without decimals (118), and a fractional one keeps them (120.5).
TEST (TakeFits, AStaleRowTellsBothTempos)
{
    kalo::FitChoice old, now;
    old.tempo = 118.0;
    now.tempo = 120.5;
    const auto t = take (92.0, "A minor");

    EXPECT_EQ (kalo::staleFitText (kalo::fitFor (t, old), kalo::fitFor (t, now)),
               juce::String::fromUTF8 ("Fitted to 118 BPM \xe2\x80\x94 click to fit to 120.5"));
}

// isVocal reads the file's name and kind. The cases match "vocal" in any letter case, but only
// when the kind is channel, so a vocal mix does not count.
TEST (TakeFits, OnlyAVocalChannelKeepsItsFormants)
{
    struct Case
    {
        const char* name;
        const char* kind;
        bool vocal;
    };

    for (const auto& c : { Case { "Vocals", "channel", true }, Case { "Lead vocal", "channel", true },
                           Case { "BACKING VOCALS", "channel", true }, Case { "Drums", "channel", false },
                           Case { "Keys", "channel", false }, Case { "Vocal mix", "mix", false } })
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("name", c.name);
        object->setProperty ("kind", c.kind);
        EXPECT_EQ (kalo::isVocal (kalo::TakeFileInfo (juce::var (object))), c.vocal) << c.name;
    }
}
