#include "plugin/audio/PluginProcessor.h"

#include "plugin/editor/PluginEditor.h"
#include "plugin/songs/MusicalKey.h"
#include "plugin/audio/StandaloneInput.h"
#include "plugin/state/StateBlob.h"
#include "service/ClientConstants.h"

#include <cmath>

namespace
{
    const juce::Identifier stateType ("KALO");
    const juce::Identifier songId ("song");
    const juce::Identifier trackId ("track");
    const juce::Identifier takeStartId ("takeStart");
    const juce::Identifier wavId ("wav");
    const juce::Identifier fitTempoId ("fitTempo");
    const juce::Identifier fitKeyId ("fitKey");
    const juce::Identifier playAlongId ("playAlong");
    const juce::Identifier keepPassesId ("keepPasses");
    const juce::Identifier standaloneTempoId ("standaloneTempo");

    /** A saved key as the picker names it; anything else (from a damaged or a later project) fits no key. */
    juce::String restoredKey (const juce::var& saved)
    {
        if (! saved.isString())
            return {};

        const auto key = kalo::parseKey (saved.toString());
        return key ? kalo::keyName (*key) : juce::String();
    }
} // namespace

KaloProcessor::KaloProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    if (hasStandaloneTransport())
        setPlayHead (&standaloneTransport);
}

KaloProcessor::~KaloProcessor()
{
    // A host closing a project closes the window, which hands its unsaved lyrics to a background save, and
    // then this at once: cut off here, that save would lose whatever was typed after the project was saved.
    // The recorder, going next, keeps a take under way.
    api.waitForSaves (kalo::timeouts::savesOnClose);
}

const juce::String KaloProcessor::getName() const { return "KALO"; }

juce::String KaloProcessor::dawName() const
{
    const auto host = juce::PluginHostType().getHostDescription();
    return juce::String (host) != "Unknown"
               ? juce::String (host)
               : "Unknown host (" + juce::String (getWrapperTypeDescription (wrapperType)) + ")";
}

std::function<std::optional<kalo::DeviceRoundTrip>()> KaloProcessor::deviceRoundTrip() const
{
    if (! hasStandaloneTransport())
        return {};

    return [] { return kalo::standaloneDeviceRoundTrip(); };
}

void KaloProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    recordingDelay.prepare (newSampleRate, maximumExpectedSamplesPerBlock);
    recorder.prepare (newSampleRate, getTotalNumInputChannels());
    previewPlayer.prepare (newSampleRate);
}

void KaloProcessor::releaseResources() {}

void KaloProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();

    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    kalo::BlockTransport transport;

    const auto position =
        getPlayHead() != nullptr ? getPlayHead()->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (position.hasValue())
    {
        transport.known = true;
        transport.playing = position->getIsPlaying() || position->getIsRecording();

        if (const auto time = position->getTimeInSeconds())
        {
            transport.hasTime = true;
            transport.seconds = *time;
        }

        bpm.store (position->getBpm().orFallback (0.0));
    }

    playing.store (transport.playing);
    positionSeconds.store (transport.hasTime ? transport.seconds : -1.0);

    // The recorder takes the singer's input as it came; only then is a preview or the backing track mixed
    // in, so that neither is ever recorded. A measurement of the recording delay hears the input too, and
    // then plays its chirp alone: the track is muted for that moment, so that a loop cannot feed it back.
    recorder.capture (buffer, numInputs, transport);

    if (! recordingDelay.process (buffer, numInputs, numOutputs))
        previewPlayer.mixInto (
            buffer, numOutputs,
            PreviewPlayer::Clock { transport.playing, transport.hasTime, transport.seconds, takeStart.get() });

    standaloneTransport.advance (buffer.getNumSamples());
}

double KaloProcessor::getTailLengthSeconds() const { return 0.0; }

bool KaloProcessor::acceptsMidi() const { return false; }

bool KaloProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* KaloProcessor::createEditor() { return new KaloEditor (*this); }

bool KaloProcessor::hasEditor() const { return true; }

int KaloProcessor::getNumPrograms() { return 1; }

int KaloProcessor::getCurrentProgram() { return 0; }

void KaloProcessor::setCurrentProgram (int) {}

const juce::String KaloProcessor::getProgramName (int) { return {}; }

void KaloProcessor::changeProgramName (int, const juce::String&) {}

void KaloProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Cleared before anything is read: a text handed over while this state is written either is in it or
    // tells the host again.
    hostToldOfChange.store (false);

    juce::ValueTree state (stateType);
    state.setProperty (songId, song.get(), nullptr);
    state.setProperty (trackId, track.get(), nullptr);
    state.setProperty (takeStartId, takeStart.get(), nullptr);
    state.setProperty (wavId, wav.get(), nullptr);
    state.setProperty (fitTempoId, fitTempo.get(), nullptr);
    state.setProperty (fitKeyId, fitKey.get(), nullptr);
    state.setProperty (playAlongId, playAlong.get(), nullptr);
    state.setProperty (keepPassesId, recorder.keepsPassesToChoose(), nullptr);

    // The standalone app has no DAW to keep its tempo: a tempo typed there opens with the app again.
    if (hasStandaloneTransport())
        if (const auto typed = standaloneTransport.getChosenBpm(); typed > 0.0)
            state.setProperty (standaloneTempoId, typed, nullptr);

    // Lyrics typed but not yet saved travel with the project; older versions ignore the extra child.
    if (auto pending = unsavedLyrics.toState(); pending.isValid())
        state.appendChild (pending, nullptr);

    juce::MemoryOutputStream stream (destData, false);
    state.writeToStream (stream);
}

void KaloProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= 0)
        return;

    const auto state = kalo::readValueTree (data, (size_t) sizeInBytes);

    if (! state.hasType (stateType))
        return;

    // A start that is not a number (or is infinite) can only come from a damaged project; it would turn
    // every offset computed from it into garbage.
    const auto restoredStart = (double) state.getProperty (takeStartId, 0.0);

    song = state.getProperty (songId).toString();
    track = state.getProperty (trackId).toString();
    takeStart = std::isfinite (restoredStart) ? restoredStart : 0.0;
    wav = (bool) state.getProperty (wavId, true);

    // Older projects have no fit; only a real flag turns the tempo fit on.
    const auto savedFitTempo = state.getProperty (fitTempoId);
    fitTempo = savedFitTempo.isBool() && (bool) savedFitTempo;
    fitKey = restoredKey (state.getProperty (fitKeyId));

    const auto savedPlayAlong = state.getProperty (playAlongId);
    playAlong = savedPlayAlong.isBool() && (bool) savedPlayAlong;

    // Older projects send every take when the DAW stops, as they did then.
    const auto savedKeepPasses = state.getProperty (keepPassesId);
    recorder.keepPassesToChoose (savedKeepPasses.isBool() && (bool) savedKeepPasses);

    if (const auto typed = state.getProperty (standaloneTempoId);
        hasStandaloneTransport() && (typed.isDouble() || typed.isInt() || typed.isInt64())
        && kalo::StandaloneTransport::isValidBpm ((double) typed))
        standaloneTransport.setBpm ((double) typed);

    unsavedLyrics.restoreFrom (state.getChildWithName (PendingLyrics::stateType));
}

bool KaloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void KaloProcessor::unsavedLyricsChanged()
{
    if (! hostToldOfChange.exchange (true))
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new KaloProcessor(); }
