/*
 * Tests KaloProcessor's fixed identity and buses, the transport snapshot it takes from the play
 * head each block, bit-exact pass-through, and how its settings are saved to and restored from a
 * ValueTree blob. ProcessorTest gives each test a fresh processor, a fake play head and helpers
 * that run a silent block, save state, and set or check song, track, takeStart and wav together.
 * blobOf serialises a hand-built tree in the same binary form a saved state is read back with, so
 * restore tests can feed trees with missing, extra, odd or foreign contents. Those tests set known
 * values, restore, then check what changed.
 */
#include "plugin/audio/PluginProcessor.h"
#include "support/FakePlayHead.h"
#include "support/TestHome.h"

using kalo::test::FakePlayHead;

namespace
{
    class ProcessorTest : public kalo::test::TempHomeTest
    {
    protected:
        KaloProcessor processor;
        FakePlayHead playHead;
        juce::MidiBuffer midi;

        // Silent 64-frame blocks are enough where only the play head or state matters; two
        // channels match the default stereo layout.
        void runBlock (int channels = 2, int samples = 64)
        {
            juce::AudioBuffer<float> buffer (channels, samples);
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        juce::MemoryBlock saveState()
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            return block;
        }

        // Sets the fields directly, so restore tests start from values the restore must then
        // replace or keep.
        void setSettings (const juce::String& song, const juce::String& track, double takeStart, bool wav)
        {
            processor.song = song;
            processor.track = track;
            processor.takeStart = takeStart;
            processor.wav = wav;
        }

        void expectSettings (const juce::String& song, const juce::String& track, double takeStart, bool wav)
        {
            EXPECT_EQ (processor.song, song);
            EXPECT_EQ (processor.track, track);
            EXPECT_EQ (processor.takeStart, takeStart);
            EXPECT_EQ (processor.wav, wav);
        }
    };

    // writeToStream gives the binary form ValueTree::readFromData parses, the same form the saved
    // state is read back with below.
    juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }
} // namespace

TEST_F (ProcessorTest, IdentityAndPrograms)
{
    // The name, no MIDI either way, an editor, no tail, one program and no parameters are all
    // fixed.
    EXPECT_EQ (processor.getName(), "KALO");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_TRUE (processor.getParameters().isEmpty());

    // Negative and out-of-range indices alike leave program 0 current and give an empty name.
    for (int index : { -1, 0, 1, 7 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (index), juce::String());
    }
}

TEST_F (ProcessorTest, BusesAreOneStereoInputAndOutput)
{
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());
}

TEST_F (ProcessorTest, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;

    struct Case
    {
        Set in, out;
        bool accepted;
    };

    // Only matching mono or stereo pairs pass; two discrete channels fail though stereo also has
    // two, so the check goes by layout, not by channel count.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::discreteChannels (2), Set::discreteChannels (2), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (ProcessorTest, TransportSnapshotFollowsThePlayHead)
{
    struct Case
    {
        const char* what;
        bool hasPosition;
        bool isPlaying, isRecording;
        juce::Optional<double> seconds, tempo;
        bool expectPlaying;
        double expectSeconds, expectBpm;
    };

    // Each row starts from a block that set bpm to 99.
    const Case cases[] = {
        { "playing with time and tempo", true, true, false, 12.5, 128.0, true, 12.5, 128.0 },
        { "recording but not playing counts as playing", true, false, true, 3.0, 90.0, true, 3.0, 90.0 },
        { "stopped", true, false, false, 0.0, 120.0, false, 0.0, 120.0 },
        { "no tempo sets bpm to 0", true, true, false, 1.0, {}, true, 1.0, 0.0 },
        { "no time gives -1", true, true, false, {}, 100.0, true, -1.0, 100.0 },
        { "no position keeps the last bpm", false, false, false, {}, {}, false, -1.0, 99.0 },
    };

    processor.setPlayHead (&playHead);

    for (const auto& c : cases)
    {
        // This block also sets position 5 s, so the last row shows positionSeconds dropping to -1
        // rather than keeping it, while bpm stays 99.
        playHead.position = FakePlayHead::make (true, false, 5.0, 99.0);
        runBlock();

        // nullopt stands for a host that gives no position for this block.
        playHead.position = c.hasPosition ? juce::Optional<juce::AudioPlayHead::PositionInfo> (
                                FakePlayHead::make (c.isPlaying, c.isRecording, c.seconds, c.tempo))
                                          : juce::nullopt;
        runBlock();

        // Compared exactly: each expected value is the play head's own or a fixed fallback.
        EXPECT_EQ (processor.playing.load(), c.expectPlaying) << c.what;
        EXPECT_EQ (processor.positionSeconds.load(), c.expectSeconds) << c.what;
        EXPECT_EQ (processor.bpm.load(), c.expectBpm) << c.what;
    }
}

TEST_F (ProcessorTest, NoPlayHeadMeansStoppedAndUnknownPositionButKeepsTempo)
{
    // Before any block, bpm starts at 0.
    EXPECT_EQ (processor.bpm.load(), 0.0);

    processor.setPlayHead (nullptr);
    runBlock();
    EXPECT_FALSE (processor.playing.load());
    EXPECT_EQ (processor.positionSeconds.load(), -1.0);
    EXPECT_EQ (processor.bpm.load(), 0.0);

    processor.setPlayHead (&playHead);
    playHead.position = FakePlayHead::make (true, false, 8.0, 140.0);
    runBlock();
    EXPECT_TRUE (processor.playing.load());

    processor.setPlayHead (nullptr);
    // Removing the play head resets playing and position but leaves the last tempo, 140.
    runBlock();
    EXPECT_FALSE (processor.playing.load());
    EXPECT_EQ (processor.positionSeconds.load(), -1.0);
    EXPECT_EQ (processor.bpm.load(), 140.0);
}

TEST_F (ProcessorTest, AudioPassesThroughBitExactInMonoAndStereo)
{
    juce::Random random (42);

    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (44100.0, 512);
        // prepareToPlay passes the rate on to the recorder.
        EXPECT_EQ (processor.recorder.getStatus().sampleRate, 44100.0);

        const int channels = set.size();
        juce::AudioBuffer<float> buffer (channels, 512);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        // Denormals and extreme values must come out untouched too.
        buffer.setSample (0, 0, std::numeric_limits<float>::denorm_min());
        buffer.setSample (0, 1, std::numeric_limits<float>::max());

        juce::AudioBuffer<float> original (buffer);
        juce::MidiBuffer events;
        // A note at frame 3 checks that the MIDI buffer comes back with its event even though the
        // processor accepts no MIDI.
        events.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

        processor.processBlock (buffer, events);

        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 512 * sizeof (float)))
                << "channel " << ch;

        EXPECT_EQ (events.getNumEvents(), 1);
    }
}

TEST_F (ProcessorTest, OutputChannelsBeyondTheInputsAreCleared)
{
    // Valid layouts never have more outputs than inputs; a subclass that accepts such a layout
    // shows that the extra channels are silenced rather than left with the host's garbage.
    struct PermissiveProcessor : KaloProcessor
    {
        // Accepting every layout lets mono in and stereo out through setBusesLayout.
        bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    };

    PermissiveProcessor permissive;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // Mono in, stereo out: one output channel has no input behind it.
    ASSERT_TRUE (permissive.setBusesLayout (layout));

    juce::AudioBuffer<float> buffer (2, 128);
    buffer.clear();

    for (int i = 0; i < 128; ++i)
    {
        buffer.setSample (0, i, 0.25f);
        buffer.setSample (1, i, 0.75f);
    }

    juce::MidiBuffer events;
    permissive.processBlock (buffer, events);

    // Channel 0 carries the input through; channel 1 started at 0.75 and must be silent over all
    // 128 frames.
    EXPECT_EQ (buffer.getSample (0, 64), 0.25f);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 128), 0.0f);
}

TEST_F (ProcessorTest, StateRoundTripsIncludingNegativeTakeStart)
{
    // A negative take start checks that the sign survives the round trip.
    setSettings ("song-1", "take-7", -12.75, false);
    processor.recorder.keepPassesToChoose (true);
    const auto blob = saveState();

    // Opposite values everywhere, so each restored field can only come from the blob.
    setSettings ({}, {}, 0.0, true);
    processor.recorder.keepPassesToChoose (false);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    expectSettings ("song-1", "take-7", -12.75, false);
    EXPECT_TRUE (processor.recorder.keepsPassesToChoose());

    // The blob is read back directly to check the saved format itself, not just the round trip.
    const auto tree = juce::ValueTree::readFromData (blob.getData(), blob.getSize());
    EXPECT_EQ (tree.getType().toString(), "KALO");
    EXPECT_EQ (tree.getNumChildren(), 0);
    // Properties are read by index, so their number and order are checked as part of the saved
    // format.
    ASSERT_EQ (tree.getNumProperties(), 8);
    EXPECT_EQ (tree.getPropertyName (0).toString(), "song");
    EXPECT_EQ (tree.getPropertyName (1).toString(), "track");
    EXPECT_EQ (tree.getPropertyName (2).toString(), "takeStart");
    EXPECT_EQ (tree.getPropertyName (3).toString(), "wav");
    EXPECT_EQ (tree.getPropertyName (4).toString(), "fitTempo");
    EXPECT_EQ (tree.getPropertyName (5).toString(), "fitKey");
    EXPECT_EQ (tree.getPropertyName (6).toString(), "playAlong");
    EXPECT_EQ (tree.getPropertyName (7).toString(), "keepPasses");
    // Types are checked too: takeStart must be a double and the flags bools, with fitKey a string.
    EXPECT_TRUE (tree["takeStart"].isDouble());
    EXPECT_TRUE (tree["wav"].isBool());
    EXPECT_TRUE (tree["fitTempo"].isBool());
    EXPECT_TRUE (tree["fitKey"].isString());
    EXPECT_TRUE (tree["playAlong"].isBool());
    EXPECT_TRUE (tree["keepPasses"].isBool());
}

TEST_F (ProcessorTest, AProjectWithoutTheChoiceOfPassesSendsEveryTakeWhenTheDawStops)
{
    processor.recorder.keepPassesToChoose (true);

    // Saved before passes could be kept, or damaged: only a real flag keeps them.
    for (const auto& saved : { juce::var(), juce::var ("yes"), juce::var (1) })
    {
        juce::ValueTree tree ("KALO");
        tree.setProperty ("song", "s", nullptr);

        // A void var stands for a blob with no keepPasses at all; "yes" and 1 are not bools.
        if (! saved.isVoid())
            tree.setProperty ("keepPasses", saved, nullptr);

        const auto blob = blobOf (tree);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_FALSE (processor.recorder.keepsPassesToChoose()) << saved.toString();
        // Turns it back on so each case starts from passes being kept.
        processor.recorder.keepPassesToChoose (true);
    }
}

TEST_F (ProcessorTest, SavingReplacesTheHostsBlockRatherThanAppending)
{
    setSettings ("a", "b", 1.0, true);

    juce::MemoryBlock block;
    // Thirty bytes already in the block the host passes in.
    block.append ("previous contents that must go", 30);
    processor.getStateInformation (block);

    // Equal to a fresh save, so the old bytes were dropped rather than left in front.
    EXPECT_EQ (block, saveState());

    setSettings ({}, {}, 0.0, false);
    processor.setStateInformation (block.getData(), (int) block.getSize());
    expectSettings ("a", "b", 1.0, true);
}

TEST_F (ProcessorTest, MissingPropertiesRestoreDefaults)
{
    struct Case
    {
        const char* omitted;
        juce::String song, track;
        double takeStart;
        bool wav;
    };

    // The omitted property goes back to its default (empty string, 0.0, or true for wav), while
    // the others come from the tree.
    const Case cases[] = {
        { "song", "", "t", 2.5, false },
        { "track", "s", "", 2.5, false },
        { "takeStart", "s", "t", 0.0, false },
        { "wav", "s", "t", 2.5, true },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("KALO");
        tree.setProperty ("song", "s", nullptr);
        tree.setProperty ("track", "t", nullptr);
        tree.setProperty ("takeStart", 2.5, nullptr);
        tree.setProperty ("wav", false, nullptr);
        // Removing one property per case shows each is restored on its own.
        tree.removeProperty (c.omitted, nullptr);

        // wav starts opposite to what each case expects, so a restore that skipped wav would fail.
        setSettings ("old", "old", 9.0, ! c.wav);
        const auto blob = blobOf (tree);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        SCOPED_TRACE (c.omitted);
        expectSettings (c.song, c.track, c.takeStart, c.wav);
    }
}

TEST_F (ProcessorTest, ForeignOrDamagedBlobsChangeNothing)
{
    juce::ValueTree foreign ("OTHER");
    foreign.setProperty ("song", "theirs", nullptr);

    juce::ValueTree ours ("KALO");
    ours.setProperty ("song", "new", nullptr);
    const auto good = blobOf (ours);

    // A foreign root type, random bytes, a good blob cut in half and JSON text: none is a whole
    // tree of this processor's type.
    std::vector<juce::MemoryBlock> blobs;
    blobs.push_back (blobOf (foreign));
    blobs.push_back (juce::MemoryBlock ("garbage bytes \x01\x02\xff", 17));
    blobs.push_back (juce::MemoryBlock (good.getData(), good.getSize() / 2)); // cut short
    blobs.push_back (juce::MemoryBlock ("{\"song\":\"json\"}", 15));

    // A valid type followed by absurd property and child counts.
    blobs.push_back (juce::MemoryBlock ("KALO\0\x04\xff\xff\xff\x7f", 10));
    blobs.push_back (juce::MemoryBlock ("KALO\0\0\x04\xff\xff\xff\x7f", 11));

    // A bool declared 17 bytes long, behind which the framework's reader would find a child holding an array
    // of two billion items.
    blobs.push_back (juce::MemoryBlock ("KALO\0\x01\x01"
                                        "a\0\x01\x11\x02"
                                        "\x01\x01"
                                        "c\0\x01\x01"
                                        "d\0\x01\x06\x07\x04\xff\xff\xff\x7f\0",
                                        29));

    // Each blob must leave the preset values exactly as they were.
    for (const auto& blob : blobs)
    {
        setSettings ("keep", "this", 4.5, false);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        expectSettings ("keep", "this", 4.5, false);
    }

    // A null pointer with zero size, and real data with zero size, are both ignored.
    processor.setStateInformation (nullptr, 0);
    processor.setStateInformation (good.getData(), 0);
    expectSettings ("keep", "this", 4.5, false);
}

TEST_F (ProcessorTest, UnknownChildrenAndPaddingDoNotStopARestore)
{
    juce::ValueTree withChild ("KALO");
    // All four settings are present, so the only unusual parts are the child and, in the copy, the
    // padding.
    withChild.setProperty ("song", "s", nullptr);
    withChild.setProperty ("track", "t", nullptr);
    withChild.setProperty ("takeStart", 2.5, nullptr);
    withChild.setProperty ("wav", false, nullptr);

    // A later version keeps more in the tree, such as lyrics not yet saved.
    juce::ValueTree lyrics ("unsaved lyrics");
    lyrics.setProperty ("s", "[Chorus]\nla la", nullptr);
    withChild.appendChild (lyrics, nullptr);

    auto padded = blobOf (withChild);
    // Eight zero bytes trail the tree.
    padded.append ("\0\0\0\0\0\0\0\0", 8);

    for (const auto& blob : { blobOf (withChild), padded })
    {
        setSettings ({}, {}, 0.0, true);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        // Both the tree with the unknown child and the padded one restore all four settings.
        expectSettings ("s", "t", 2.5, false);
    }
}

TEST_F (ProcessorTest, TheStandaloneAppOpensWithTheTempoTypedInIt)
{
    const auto makeStandalone = []
    {
        // Makes the next processor built count as the standalone app; it is reset at once so
        // processors built later are plug-ins again.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        auto made = std::make_unique<KaloProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        return made;
    };

    const auto saved = [] (KaloProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        // Reads the saved blob back as a tree so single properties can be checked.
        return juce::ValueTree::readFromData (block.getData(), block.getSize());
    };

    // A take's own tempo stands in until one is typed, and is not kept.
    auto app = makeStandalone();
    app->standaloneTransport.setDefaultBpm (92.4);
    EXPECT_FALSE (saved (*app).hasProperty ("standaloneTempo"));

    // A typed tempo is saved as standaloneTempo.
    app->standaloneTransport.setBpm (118.5);
    const auto state = saved (*app);
    EXPECT_EQ ((double) state["standaloneTempo"], 118.5);

    // A second standalone app opened from the saved state.
    auto reopened = makeStandalone();
    const auto blob = blobOf (state);
    reopened->setStateInformation (blob.getData(), (int) blob.getSize());
    // Setting the default after the restore does not replace the restored, typed tempo.
    reopened->standaloneTransport.setDefaultBpm (92.4);
    EXPECT_EQ (reopened->standaloneTransport.getBpm(), 118.5);

    // A plug-in's tempo is its DAW's: it neither keeps nor takes one.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // The plug-in ignores a saved standaloneTempo: its tempo stays 0 and it saves none.
    EXPECT_EQ (processor.standaloneTransport.getBpm(), 0.0);
    EXPECT_FALSE (saved (processor).hasProperty ("standaloneTempo"));

    // What the tempo field would refuse opens with the take's tempo.
    for (const auto& bad : { juce::var ("120"), juce::var (0.0), juce::var (1000.0), juce::var (-120),
                             juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var (true) })
    {
        juce::ValueTree tree ("KALO");
        tree.setProperty ("standaloneTempo", bad, nullptr);
        const auto badBlob = blobOf (tree);
        auto opened = makeStandalone();
        // Each bad value is restored into a fresh standalone processor before the default is set.
        opened->setStateInformation (badBlob.getData(), (int) badBlob.getSize());
        opened->standaloneTransport.setDefaultBpm (92.4);
        EXPECT_EQ (opened->standaloneTransport.getBpm(), 92.4) << bad.toString();
    }
}

TEST_F (ProcessorTest, ATakeStartThatIsNotAFiniteNumberRestoresAsZero)
{
    struct Case
    {
        double saved, restored;
    };

    // NaN and both infinities restore as 0, while finite values, negative or as large as 1e300,
    // come back unchanged.
    const Case cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), 0.0 },
        { std::numeric_limits<double>::infinity(), 0.0 },
        { -std::numeric_limits<double>::infinity(), 0.0 },
        { -12.75, -12.75 },
        { 1.0e300, 1.0e300 },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("KALO");
        tree.setProperty ("takeStart", c.saved, nullptr);

        // takeStart is preset to 9.0, so a 0.0 result comes from the restore, not from a leftover.
        setSettings ("a", "b", 9.0, true);
        const auto blob = blobOf (tree);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (processor.takeStart.get(), c.restored) << c.saved;
    }
}
