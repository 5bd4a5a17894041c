// Typing in the song search over a library of 5,000 songs with three takes each. Every keystroke of a few
// typical searches (words with accents, a tempo, a key) is timed on its own: parsing the text and filtering the
// list made searchable when the songs arrived. The reference, measured in the same run, is what every keystroke
// used to cost before any comparing: folding each title and genre. Prints both medians and their ratio
// (goal: a keystroke's median <= 2 ms).

#include "plugin/songs/SongSearch.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{
    constexpr int songCount = 5000;
    constexpr int takesPerSong = 3;
    constexpr int rounds = 15;

    juce::StringArray choices (const char* utf8)
    {
        return juce::StringArray::fromTokens (juce::String::fromUTF8 (utf8), "|", "");
    }

    /** A song list in the shape the service sends. Titles and genres as a musician's library holds them: mixed case,
        some accents, a few long, some genres empty; keys in the usual spellings, some left empty. */
    juce::var makeLibrary()
    {
        const auto firstWords =
            choices ("Night|Summer|Open|Blank|Caf\xc3\xa9|Midnight|\xc3\x89l|Broken|Golden|Str\xc3\xb6me|Velvet|Paper");
        const auto secondWords = choices ("Drive|Rain|Road|Page|Lights|\xc3\x9c"
                                          "ber|Heart|Sketch|Hotel|Coraz\xc3\xb3n|Sky");
        const auto genres = choices ("Synthwave|Pop|Country|Lo-fi|\xc3\x89lectro|Indie Folk|"
                                     "M\xc3\xbasica Popular Brasileira|Drum and Bass|Soul|-");
        const auto keys = choices ("Am|F# minor|Bb|C|E flat|Gmaj|-|D minor|Cb|bm");
        auto pick = [random = juce::Random (20)] (const juce::StringArray& from) mutable
        {
            const auto choice = from[random.nextInt (from.size())];
            return choice == "-" ? juce::String() : choice;
        };

        juce::Array<juce::var> songs;

        for (int i = 0; i < songCount; ++i)
        {
            juce::Array<juce::var> takes;

            for (int t = 0; t < takesPerSong; ++t)
            {
                juce::DynamicObject::Ptr take (new juce::DynamicObject());
                take->setProperty ("id", "take-" + juce::String (i) + "-" + juce::String (t));
                take->setProperty ("number", t + 1);
                take->setProperty ("bpm", 70.0 + (i * 7 + t * 13) % 100 + t / 10.0);
                take->setProperty ("key", pick (keys));
                takes.add (take.get());
            }

            juce::DynamicObject::Ptr song (new juce::DynamicObject());
            song->setProperty ("id", "song-" + juce::String (i));
            song->setProperty ("title", pick (firstWords) + " " + pick (secondWords) + " " + juce::String (i + 1));
            song->setProperty ("genre", pick (genres));
            song->setProperty ("access", "owner");
            song->setProperty ("takes", takes);
            songs.add (song.get());
        }

        return songs;
    }

    /** Every text the search field holds while these are typed one character at a time. */
    juce::StringArray keystrokes()
    {
        juce::StringArray texts;

        for (const auto* typed : { "night dri", "caf\xc3\xa9 pop", "bpm:92", "key:Am", "golden bpm:100-120 key:C" })
        {
            const auto text = juce::String::fromUTF8 (typed);

            for (int length = 1; length <= text.length(); ++length)
                texts.add (text.substring (0, length));
        }

        return texts;
    }

    /** CPU seconds of one call, as the machines that run this are shared with builds. */
    template<typename Work>
    double cpuSeconds (Work&& work)
    {
        const auto start = std::clock();
        work();
        return double (std::clock() - start) / CLOCKS_PER_SEC;
    }

    double median (std::vector<double> values)
    {
        std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
        return values[values.size() / 2];
    }
} // namespace

int main()
{
    const auto library = makeLibrary();
    const auto typed = keystrokes();
    const auto* songs = library.getArray();

    std::vector<double> keystrokeTimes, foldingTimes, preparingTimes;
    long long matches = 0, foldedCharacters = 0;

    // Each round times the reference and the keystrokes back to back, so that a change in the machine's load
    // hits both sides of the ratio alike.
    for (int round = 0; round < rounds; ++round)
    {
        foldingTimes.push_back (cpuSeconds (
            [&]
            {
                for (const auto& song : *songs)
                    foldedCharacters += (kalo::foldForSearch (song["title"].toString()) + "\n"
                                         + kalo::foldForSearch (song["genre"].toString()))
                                            .length();
            }));

        kalo::SearchableSongs searchable;
        preparingTimes.push_back (cpuSeconds ([&] { searchable = kalo::SearchableSongs (library); }));

        for (const auto& text : typed)
            keystrokeTimes.push_back (
                cpuSeconds ([&] { matches += kalo::SongQuery::parse (text).filter (searchable).size(); }));
    }

    const auto keystrokeMs = median (keystrokeTimes) * 1000.0;
    const auto foldingMs = median (foldingTimes) * 1000.0;

    std::printf ("library: %d songs with %d takes each, %lld characters folded; %d keystrokes timed, %lld matches\n",
                 songCount, takesPerSong, foldedCharacters / rounds, (int) keystrokeTimes.size(), matches / rounds);
    std::printf ("making the list searchable, once when it arrives: median %.2f ms\n",
                 median (preparingTimes) * 1000.0);
    std::printf ("reference, folding every title and genre (what each keystroke used to do): median %.2f ms\n",
                 foldingMs);
    std::printf ("a keystroke's filter: median %.3f ms, slowest %.3f ms (goal: median <= 2 ms)\n", keystrokeMs,
                 *std::max_element (keystrokeTimes.begin(), keystrokeTimes.end()) * 1000.0);
    std::printf ("keystroke / old folding time ratio: %.3f\n", foldingMs > 0.0 ? keystrokeMs / foldingMs : 0.0);
    return 0;
}
