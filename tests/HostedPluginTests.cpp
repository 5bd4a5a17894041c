// Loads the built VST3 and LV2 bundles through JUCE's own hosting code, as a DAW would.

#include "plugin/state/StateBlob.h"
#include "support/TestHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    // The test parameter: each hosted test runs once per plug-in format.
    enum class Format
    {
        vst3,
        lv2
    };

    // Also gives the suffix of each instantiated test's name.
    const char* nameOf (Format f) { return f == Format::vst3 ? "VST3" : "LV2"; }

    /** The plug-in's own state blob travels inside each format's state, encoded with
        MemoryBlock::toBase64Encoding: in the VST3 host's XML as the IComponent text, in the LV2 state
        as the StateString literal. These find that text so a test can read or replace the blob. */
    struct EncodedState
    {
        // In the VST3 case where is left untouched; only the LV2 case sets it to the quoted text's
        // range. An empty string comes back when the XML, the IComponent element or the quotes are
        // missing.
        static juce::String find (Format format, const juce::MemoryBlock& hostState, juce::Range<int>& where)
        {
            if (format == Format::vst3)
            {
                const auto xml =
                    juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());

                if (xml == nullptr)
                    return {};

                const auto* component = xml->getChildByName ("IComponent");
                // The element's text is trimmed so white space around the Base64 does not reach
                // decode.
                return component != nullptr ? component->getAllSubText().trim() : juce::String();
            }

            // LV2 state is treated as plain text; the blob is the first quoted literal after the
            // StateString key.
            const auto text = hostState.toString();
            const auto key = text.indexOf ("StateString");
            const auto open = text.indexOfChar (key, '"');
            const auto close = text.indexOfChar (open + 1, '"');

            // All three positions are checked together, after the searches, before any range is
            // formed.
            if (key < 0 || open < 0 || close < 0)
                return {};

            where = { open + 1, close };
            return text.substring (open + 1, close);
        }

        static juce::MemoryBlock decode (const juce::String& encoded)
        {
            juce::MemoryBlock block;
            // Text that is not valid Base64 yields whatever fromBase64Encoding left in the block;
            // treeOffset then finds no marker and callers see -1.
            block.fromBase64Encoding (encoded);
            return block;
        }

        // Writes the given bytes back in the encoding and place that find reads them from, leaving
        // the rest of the host state as it was.
        static juce::MemoryBlock replace (Format format, const juce::MemoryBlock& hostState,
                                          const juce::MemoryBlock& inner)
        {
            if (format == Format::vst3)
            {
                auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
                auto* component = xml->getChildByName ("IComponent");
                // Old text is removed first so the new Base64 is the element's only text.
                component->deleteAllTextElements();
                component->addTextElement (inner.toBase64Encoding());

                juce::MemoryBlock result;
                juce::AudioProcessor::copyXmlToBinary (*xml, result);
                return result;
            }

            juce::Range<int> where;
            // find is called only to fill where for the splice; its returned text is not needed.
            find (format, hostState, where);
            const auto text = hostState.toString();
            const auto replaced = text.replaceSection (where.getStart(), where.getLength(), inner.toBase64Encoding());
            // getNumBytesAsUTF8 counts no terminator, so the +1 copies the zero byte that ends the
            // string as well.
            return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() + 1);
        }
    };

    /** Offset of our tree ("KALO" and its terminator) in the decoded component state, or -1. */
    int treeOffset (const juce::MemoryBlock& inner)
    {
        // sizeof counts the terminator, so five bytes, "KALO\0", must match. The loop stops once
        // fewer than five bytes remain.
        const char marker[] = "KALO";

        for (size_t i = 0; i + sizeof (marker) <= inner.getSize(); ++i)
            if (std::memcmp (static_cast<const char*> (inner.getData()) + i, marker, sizeof (marker)) == 0)
                return (int) i;

        return -1;
    }

    // The tree's serialized bytes, used both to insert a tree and to measure how long the old one
    // was.
    juce::MemoryBlock blobOf (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    // The plug-in is loaded fresh in SetUp for the format the parameter names.
    class HostedPluginTest : public ::testing::TestWithParam<Format>
    {
    protected:
        // Declared first so the scoped temporary home exists before the plug-in is loaded and
        // outlives every instance.
        kalo::test::ScopedTempHome home;
        juce::AudioPluginFormatManager formats;
        juce::PluginDescription description;

        // Exactly one format is added, so getFormat (0) is always the one under test.
        void SetUp() override
        {
            if (GetParam() == Format::vst3)
                formats.addFormat (new juce::VST3PluginFormat());
            else
                formats.addFormat (new juce::LV2PluginFormat());

            auto& format = *formats.getFormat (0);
            juce::OwnedArray<juce::PluginDescription> found;

            if (GetParam() == Format::vst3)
            {
                format.findAllTypesForFile (found, KALO_VST3_BUNDLE);
            }
            else
            {
                const auto bundle = juce::File (KALO_LV2_BUNDLE);
                // An LV2 plug-in is found by URI, so the bundle's parent folder is scanned first
                // to make its URI known; the URI list is printed if it is missing.
                const auto uris = format.searchPathsForPlugins (
                    juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
                ASSERT_TRUE (uris.contains (KALO_LV2_URI)) << uris.joinIntoString (", ");
                format.findAllTypesForFile (found, KALO_LV2_URI);
            }

            // Exactly one plug-in type must come from the bundle, or the test stops here.
            ASSERT_EQ (found.size(), 1);
            description = *found[0];
        }

        // Uses EXPECT rather than ASSERT because it returns a value; callers ASSERT on the null
        // result themselves.
        std::unique_ptr<juce::AudioPluginInstance> create()
        {
            juce::String error;
            auto instance = formats.createPluginInstance (description, 48000.0, 512, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        }

        // Decodes the inner blob and reads the ValueTree starting at the marker. An invalid tree
        // comes back when the marker is absent, so hasType checks then fail.
        juce::ValueTree treeFrom (const juce::MemoryBlock& hostState)
        {
            juce::Range<int> where;
            const auto inner = EncodedState::decode (EncodedState::find (GetParam(), hostState, where));
            const auto offset = treeOffset (inner);

            if (offset < 0)
                return {};

            return kalo::readValueTree (static_cast<const char*> (inner.getData()) + offset,
                                        inner.getSize() - (size_t) offset);
        }

        /** The host state with our tree inside it swapped for the given one. */
        juce::MemoryBlock withTree (const juce::MemoryBlock& hostState, const juce::ValueTree& tree)
        {
            juce::Range<int> where;
            const auto inner = EncodedState::decode (EncodedState::find (GetParam(), hostState, where));
            const auto offset = treeOffset (inner);
            const auto old = treeFrom (hostState);
            const auto oldSize = blobOf (old).getSize();

            juce::MemoryBlock replaced (inner.getData(), (size_t) offset);
            replaced.append (blobOf (tree).getData(), blobOf (tree).getSize());
            replaced.append (static_cast<const char*> (inner.getData()) + (size_t) offset + oldSize,
                             inner.getSize() - (size_t) offset - oldSize);
            return EncodedState::replace (GetParam(), hostState, replaced);
        }
    };
} // namespace

TEST_P (HostedPluginTest, DescribesAStereoEffectNamedKalo)
{
    EXPECT_EQ (description.name, "KALO");
    EXPECT_FALSE (description.isInstrument);

    // The channels are checked on an instance: newer JUCE versions describe a VST3 bundle from its
    // moduleinfo.json, which carries no channel counts.
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "KALO");
    EXPECT_EQ (instance->getBusCount (true), 1);
    EXPECT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (instance->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (instance->acceptsMidi());

    // The plug-in declares no parameters; a format wrapper may add only its own bypass switch.
    for (auto* parameter : instance->getParameters())
        EXPECT_TRUE (parameter->getName (64).containsIgnoreCase ("bypass")) << parameter->getName (64);
}

TEST_P (HostedPluginTest, AcceptsMatchingLayoutsOnly)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);

    // Builds a layout of one input bus and one output bus.
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    // Matching but non-stereo surround layouts are refused too.
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    // VST3 lets the host pick mono; LV2 ports are fixed when the bundle is written.
    if (GetParam() == Format::vst3)
    {
        EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    }
}

TEST_P (HostedPluginTest, ProcessesBitExact)
{
    auto instance = create();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 512);

    // A fixed seed makes the noise repeatable; samples fall in [-1, 1).
    juce::Random random (99);

    for (int block = 0; block < 8; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 512);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        // Copied before processing so the output can be compared with the input.
        const juce::AudioBuffer<float> original (buffer);
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (0, std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), 512 * sizeof (float)))
                << "block " << block << " channel " << ch;
    }

    instance->releaseResources();
}

TEST_P (HostedPluginTest, StateIsSavedAndRestoredThroughTheHost)
{
    auto first = create();
    ASSERT_NE (first, nullptr);

    juce::MemoryBlock defaults;
    // A new instance's state carries the defaults: no song and wav on.
    first->getStateInformation (defaults);
    const auto defaultTree = treeFrom (defaults);
    ASSERT_TRUE (defaultTree.hasType ("KALO")) << defaults.toString();
    EXPECT_EQ (defaultTree["song"].toString(), "");
    EXPECT_EQ ((bool) defaultTree["wav"], true);

    juce::ValueTree chosen ("KALO");
    chosen.setProperty ("song", "song-42", nullptr);
    chosen.setProperty ("track", "take-3", nullptr);
    chosen.setProperty ("takeStart", -1.25, nullptr);
    chosen.setProperty ("wav", false, nullptr);
    chosen.setProperty ("fitTempo", true, nullptr);
    chosen.setProperty ("fitKey", "F# minor", nullptr);
    chosen.setProperty ("playAlong", true, nullptr);
    chosen.setProperty ("keepPasses", true, nullptr);

    // withTree builds the same block for both arguments, so the data and its size agree.
    first->setStateInformation (withTree (defaults, chosen).getData(), (int) withTree (defaults, chosen).getSize());

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    // Restoring into the same instance that produced the state reports the chosen settings back.
    EXPECT_TRUE (treeFrom (saved).isEquivalentTo (chosen));

    // A fresh instance restored from the saved state reports the same settings.
    auto second = create();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock reloaded;
    second->getStateInformation (reloaded);
    EXPECT_TRUE (treeFrom (reloaded).isEquivalentTo (chosen));

    // A foreign tree inside a valid host state changes nothing.
    juce::ValueTree foreign ("OTHER");
    foreign.setProperty ("song", "x", nullptr);
    // The foreign tree is spliced into an otherwise valid state, so only the tree's type tells it
    // apart.
    const auto foreignState = withTree (reloaded, foreign);
    second->setStateInformation (foreignState.getData(), (int) foreignState.getSize());

    juce::MemoryBlock afterForeign;
    second->getStateInformation (afterForeign);
    EXPECT_TRUE (treeFrom (afterForeign).isEquivalentTo (chosen));
}

TEST_P (HostedPluginTest, ManyInstancesComeAndGo)
{
    // Twelve full cycles of create, prepare, process one silent block and release.
    for (int i = 0; i < 12; ++i)
    {
        auto instance = create();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (44100.0, 256);

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);
        instance->releaseResources();
    }

    // Several alive at once, destroyed in creation order.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> alive;

    // Four instances alive together; clear then destroys them all.
    for (int i = 0; i < 4; ++i)
        alive.push_back (create());

    alive.clear();
}

// The lambda names each instantiation VST3 or LV2.
INSTANTIATE_TEST_SUITE_P (Formats, HostedPluginTest, ::testing::Values (Format::vst3, Format::lv2),
                          [] (const auto& test) { return std::string (nameOf (test.param)); });
