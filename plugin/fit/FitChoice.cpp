#include "plugin/fit/FitChoice.h"

#include "plugin/text/TextMarks.h"
#include "service/FileNames.h"

#include <cmath>

namespace kalo
{
    namespace
    {
        // Tempos count in hundredths of a BPM: finer than any DAW's tempo field that musicians type into,
        // and a copy 0.005 BPM off drifts by less than a millisecond over ten minutes.
        constexpr double tempoSteps = 100.0;

        double roundedTempo (double bpm) { return std::round (bpm * tempoSteps) / tempoSteps; }

        std::optional<MusicalKey> keyOf (const SongTake& take) { return parseKey (take.key()); }
    } // namespace

    FitSettings TakeFit::settings (bool vocal) const noexcept
    {
        FitSettings s;
        s.timeRatio = changesTempo() ? fromTempo / toTempo : 1.0;
        s.semitones = semitones;
        s.vocal = vocal;
        return s;
    }

    TakeFit fitFor (const SongTake& take, const FitChoice& choice)
    {
        TakeFit fit;
        fit.fromTempo = take.bpm();

        if (offersTempoFit (take) && std::isfinite (choice.tempo) && choice.tempo > 0.0)
        {
            const auto to = roundedTempo (choice.tempo);

            if (to > 0.0 && to != roundedTempo (fit.fromTempo))
                fit.toTempo = to;
        }

        if (const auto from = keyOf (take); from && choice.key && choice.key->pitchClass != from->pitchClass)
        {
            // The take keeps its mode: the picker offers the twelve keys of the take's own mode.
            fit.toKey = MusicalKey { choice.key->pitchClass, from->minor };
            fit.semitones = nearestTransposition (*from, *fit.toKey);
        }

        return fit;
    }

    bool offersTempoFit (const SongTake& take) { return take.bpm() > 0.0; }

    bool offersKeyFit (const SongTake& take) { return keyOf (take).has_value(); }

    juce::String whyNoTempoFit (const SongTake& take)
    {
        return offersTempoFit (take) ? juce::String()
                                     : juce::String ("KALO doesn't know this take's tempo, so it can't fit it to "
                                                     "your DAW's tempo.");
    }

    juce::String whyNoKeyFit (const SongTake& take)
    {
        if (offersKeyFit (take))
            return {};

        return take.key().trim().isEmpty() ? "KALO doesn't know this take's key, so it can't move it to another key."
                                           : "KALO can't read this take's key, so it can't move it to another key.";
    }

    juce::String tempoText (double bpm)
    {
        const auto rounded = roundedTempo (bpm);

        if (rounded == std::floor (rounded))
            return juce::String ((juce::int64) rounded);

        // Two decimals, without the zero that 118.50 ends with.
        return juce::String (rounded, 2).trimCharactersAtEnd ("0");
    }

    juce::String fitText (const TakeFit& fit)
    {
        juce::StringArray parts;

        if (fit.changesTempo())
            parts.add (tempoText (fit.toTempo) + " BPM");

        if (fit.changesKey())
            parts.add (keyName (*fit.toKey));

        return parts.joinIntoString (", ");
    }

    juce::File fittedCopyOf (const juce::File& original, const TakeFit& fit)
    {
        if (! fit.changesAnything())
            return original;

        // The copy is always a WAV: a copy of an MP3 says so, or it would take the name of the WAV's copy.
        const auto from = original.hasFileExtension ("wav")
                              ? juce::String()
                              : ", from " + original.getFileExtension().substring (1).toUpperCase();
        const auto suffix = " (" + fitText (fit) + from + ").wav";
        const auto stem =
            cutToBytes (original.getFileNameWithoutExtension(), maxNameBytes - (int) suffix.getNumBytesAsUTF8());
        return original.getSiblingFile (stem.trimEnd() + suffix);
    }

    juce::String staleFitText (const TakeFit& rendered, const TakeFit& wanted)
    {
        return "Fitted to " + tempoText (rendered.toTempo) + " BPM "
               + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " click to fit to "
               + tempoText (wanted.toTempo);
    }

    bool isVocal (const TakeFileInfo& file) { return ! file.isMix() && file.name().containsIgnoreCase ("vocal"); }

    juce::String fittingText (const TakeFit& fit, double progress)
    {
        const auto percent = (int) std::floor (juce::jlimit (0.0, 1.0, progress) * 100.0);
        return "Fitting to " + fitText (fit) + ellipsis + " " + juce::String (percent) + "%";
    }
} // namespace kalo
