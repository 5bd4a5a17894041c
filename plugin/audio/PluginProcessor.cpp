#include "plugin/audio/PluginProcessor.h"

#include "plugin/editor/PluginEditor.h"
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
} // namespace

KaloProcessor::KaloProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    if (hasStandaloneTransport())
        setPlayHead (&standaloneTransport);

    preparedRate = sampleRate;
    preparedChannels = juce::jlimit (1, kalo::RecordingFeed::maxChannels, getTotalNumInputChannels());

    startTimer (100);
}

KaloProcessor::~KaloProcessor()
{
    stopTimer();

    // A host closing a project closes the window, which hands its unsaved lyrics to a background save, and
    // then this at once: cut off here, that save would lose whatever was typed after the project was saved.
    api.waitForSaves (kalo::timeouts::savesOnClose);

    {
        const juce::SpinLock::ScopedLockType sl (writerLock);
        activeWriter = nullptr;
    }

    writer.reset();
    keepInterruptedTake();

    // Woken and watched closely: stopThread alone polls every couple of milliseconds for a thread that ends
    // within microseconds. A thread no take ever started is not running and costs nothing here.
    recorderThread.signalThreadShouldExit();
    recorderThread.notify();
    kalo::waitBrieflyForExit (recorderThread);
    recorderThread.stopThread (2000);
}

/** Takes that a crash left behind are kept where they can be sent again: looked for once by the first
    instance of a process, not again by every instance that joins it while it lives. */
struct KaloProcessor::LeftoverSearch
{
    kalo::LeftoverTakeRecovery recovery { KaloApi::musicFolder(), [] { ++keptTakesVersion; } };
};

bool KaloProcessor::leftoverTakesRecovered() const noexcept { return leftoverSearch->recovery.isDone(); }

const juce::String KaloProcessor::getName() const { return "KALO"; }

void KaloProcessor::prepareToPlay (double newSampleRate, int)
{
    // A take holds one rate and channel count throughout; a change ends it (or, before it began, opens it
    // again). The generation moves after the values, so whoever reads it first sees them at least as new.
    const auto channels = juce::jlimit (1, kalo::RecordingFeed::maxChannels, getTotalNumInputChannels());

    if (newSampleRate != preparedRate || channels != preparedChannels)
    {
        sampleRate = newSampleRate;
        preparedRate = newSampleRate;
        preparedChannels = channels;
        ++formatGeneration;
    }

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

    bool isPlaying = false;
    double seconds = -1.0;

    const auto position =
        getPlayHead() != nullptr ? getPlayHead()->getPosition() : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (position.hasValue())
    {
        isPlaying = position->getIsPlaying() || position->getIsRecording();
        seconds = position->getTimeInSeconds().orFallback (-1.0);
        bpm.store (position->getBpm().orFallback (0.0));
    }

    playing.store (isPlaying);
    positionSeconds.store (seconds);

    // The recorder takes the singer's input as it came; only then is a preview or the backing track mixed
    // in, so that neither is ever recorded.
    captureBlock (buffer, isPlaying, seconds);
    previewPlayer.mixInto (buffer, numOutputs, isPlaying);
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

    unsavedLyrics.restoreFrom (state.getChildWithName (PendingLyrics::stateType));
}

bool KaloProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void KaloProcessor::timerCallback() { updateRecorder(); }

void KaloProcessor::unsavedLyricsChanged()
{
    if (! hostToldOfChange.exchange (true))
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new KaloProcessor(); }
