#pragma once

#include "plugin/fit/TakeFitter.h"
#include "plugin/songs/MusicalKey.h"
#include "plugin/songs/SongRecord.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kalo
{
    /** What the musician chose to fit takes to: a tempo (the DAW's; 0 keeps each take's own) and a key
        (none keeps each take's own). */
    struct FitChoice
    {
        double tempo = 0.0;
        std::optional<MusicalKey> key;
    };

    /** A choice as it applies to one take: only what really changes it. A take without a tempo or a key
        is never fitted in that respect. */
    struct TakeFit
    {
        double fromTempo = 0.0;
        double toTempo = 0.0;            // 0: the tempo stays
        std::optional<MusicalKey> toKey; // set only when the key changes
        int semitones = 0;

        bool changesTempo() const noexcept { return toTempo > 0.0; }
        bool changesKey() const noexcept { return toKey.has_value(); }
        bool changesAnything() const noexcept { return changesTempo() || changesKey(); }

        /** How the stretcher renders it for one file of the take; vocal marks the vocal channel. */
        FitSettings settings (bool vocal) const noexcept;
    };

    /** The fit of a take for the choice. Tempos count to a
        hundredth of a beat per minute, so the fitted copy's name always tells its tempo. */
    TakeFit fitFor (const SongTake& take, const FitChoice&);

    /** Whether a take can be fitted to a tempo (the service knows its tempo) or moved to another key (the
        service gave a key that can be read). */
    bool offersTempoFit (const SongTake& take);
    bool offersKeyFit (const SongTake& take);

    /** Why the take offers no fit of that kind, for the hover text; empty when it does. */
    juce::String whyNoTempoFit (const SongTake& take);
    juce::String whyNoKeyFit (const SongTake& take);

    /** A tempo as the take picker prints it ("92"), with the hundredths that a fractional tempo has
        ("118.5", "99.25"). */
    juce::String tempoText (double bpm);

    /** What the fit changes: "120 BPM, C major", "120 BPM", "C major"; empty when nothing. */
    juce::String fitText (const TakeFit&);

    /** The fitted copy of an original take file: beside it, named "<original name> (120 BPM, C major).wav"
        with only what the fit changes; always a WAV, whether the original is a WAV or an MP3 (an MP3's copy
        adds ", from MP3", so that the two originals of a file never share a copy). The original's
        name is cut, when it must be, so that the copy's name stays a valid name. The original itself when the
        fit changes nothing. */
    juce::File fittedCopyOf (const juce::File& original, const TakeFit&);

    /** A row whose copy was fitted to another tempo than the DAW's now: "Fitted to 118 BPM — click to fit to
        120". */
    juce::String staleFitText (const TakeFit& rendered, const TakeFit& wanted);

    /** The vocal channel, whose formants a change of key keeps. */
    bool isVocal (const TakeFileInfo& file);

    /** The row's progress while it renders: "Fitting to 120 BPM… 40%". */
    juce::String fittingText (const TakeFit&, double progress);
} // namespace kalo
