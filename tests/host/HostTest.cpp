#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

// The VST3 interfaces themselves, for handing a component bytes without the host's wrapping;
// their code is compiled into this program with JUCE's VST3 hosting.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "host/DirectHost.h"
#include "host/EndlessPluginPolls.h"
#include "support/AllocationCounter.h"
#include "support/DesktopHost.h"
#include "support/ExpectedParameters.h"
#include "support/HostileStates.h"
#include "support/MessagePump.h"
#include "support/StoppedHost.h"
#include "support/TestPlayHead.h"
#include "support/ThreadWakeups.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

namespace
{
const juce::File& pluginBundle()
{
    // The measuring mode may compare another build's bundle (DRAVO_VST3_BUNDLE).
    static const juce::File bundle (juce::SystemStats::getEnvironmentVariable ("DRAVO_VST3_BUNDLE", DRAVO_VST3_PATH));
    return bundle;
}

juce::PluginDescription describePlugin()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginBundle().getFullPathName());
    return types.isEmpty() ? juce::PluginDescription() : *types.getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (describePlugin(), sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

using HostTest = ::testing::Test;

//==============================================================================
/** The plug-in's component state, as a host stores it in a project: the bytes the VST3
    component wrote (its own state, then the wrapper's private-data trailer). A JUCE host
    wraps them in XML of its own; this unwraps them. */
juce::MemoryBlock componentStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);

    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

/** Restores a project's component state through the host: the component's setState, then the
    controller's setComponentState, after which the host reads every parameter back. */
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& component)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());

    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (state, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

/** Hands bytes straight to the component's setState. A JUCE host first wraps a state in XML
    of its own (base64 text), which for tens of megabytes takes far longer than the plug-in's
    refusal; a host that stores the bytes as they are calls just this. */
void setComponentStateDirectly (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& bytes)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    plugin.getExtensions (visitor);
    auto* component = visitor.component;
    ASSERT_NE (component, nullptr);

    Steinberg::MemoryStream stream (const_cast<void*> (bytes.getData()), (Steinberg::TSize) bytes.getSize());
    component->setState (&stream);
}

/** The plug-in's own parameters as the host sees them: all but the wrapper's program
    parameter, which comes last. */
juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    auto parameters = plugin.getParameters();
    parameters.removeRange ((int) dravo::test::expectedParameters.size(), parameters.size());
    return parameters;
}

/** One of the plug-in's own parameters, by its id. */
juce::AudioProcessorParameter* ownParameter (juce::AudioPluginInstance& plugin, const char* id)
{
    const auto& expected = dravo::test::expectedParameters;
    const auto found = std::find_if (expected.begin(), expected.end(),
                                     [id] (const auto& p) { return juce::String (p.id) == id; });
    return ownParameters (plugin)[(int) std::distance (expected.begin(), found)];
}

/** One block into a cleared buffer; a C major chord is pressed at its start when asked. */
void playChordBlock (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi,
                     bool pressChord)
{
    midi.clear();
    if (pressChord)
        for (const auto note : { 60, 64, 67 })
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);

    buffer.clear();
    plugin.processBlock (buffer, midi);
}

/** Every parameter's value as the host reads it. */
std::vector<float> hostValuesOf (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* parameter : ownParameters (plugin))
        values.push_back (parameter->getValue());
    return values;
}

/** A parameter's value in the plug-in's own saved state, which it writes at once. */
float savedValueOf (const juce::MemoryBlock& component, const juce::String& id)
{
    if (const auto xml = juce::parseXML (dravo::test::xmlTextOf (component)))
        for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
            if (entry->getStringAttribute ("id") == id)
                return (float) entry->getDoubleAttribute ("value");

    return -1.0f;
}

/** The wrapper's private-data trailer: a zero 64-bit word, the private data, its size as a
    64-bit little-endian word, then the identifier "JUCEPrivateData". */
constexpr size_t identifierSize = 15;
constexpr size_t trailerWords = 2 * sizeof (juce::int64);

/** A component state whose trailer claims the given private-data size. */
juce::MemoryBlock withTrailerSize (const juce::MemoryBlock& component, juce::int64 size)
{
    auto forged = component;
    const auto at = forged.getSize() - identifierSize - sizeof (juce::int64);
    jassert (std::memcmp (static_cast<const char*> (forged.getData()) + forged.getSize() - identifierSize,
                          "JUCEPrivateData", identifierSize) == 0);

    const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint64) size);
    forged.copyFrom (&littleEndian, (int) at, sizeof (littleEndian));
    return forged;
}

void expectFiniteOutput (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);

    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
        midi.clear();

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}

/** The stored copy a component state carries: after "DBv2", the text's count and the text,
    the copy's count and the copy (the wrapper's trailer follows). Empty for anything else. */
juce::MemoryBlock storedCopyOf (const juce::MemoryBlock& component)
{
    const auto* bytes = static_cast<const char*> (component.getData());

    if (component.getSize() < 12 || std::memcmp (bytes, "DBv2", 4) != 0)
        return {};

    const auto n = (size_t) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (12 + n > component.getSize())
        return {};

    const auto m = (size_t) juce::ByteOrder::littleEndianInt (bytes + 8 + n);
    return m <= component.getSize() - 12 - n ? juce::MemoryBlock (bytes + 12 + n, m) : juce::MemoryBlock();
}

/** Stereo noise with a beat every quarter second, quantised to 16 bits as the file holds it. */
juce::AudioBuffer<float> fixtureAudio (int samples)
{
    juce::AudioBuffer<float> audio (2, samples);
    juce::Random random (2024);

    for (int i = 0; i < samples; ++i)
    {
        const auto envelope = 0.15f + 0.35f * std::exp (-(float) (i % 12000) / 2000.0f);
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, i, (float) juce::roundToInt (envelope * (random.nextFloat() * 2.0f - 1.0f) * 32767.0f) / 32767.0f);
    }

    return audio;
}

/** A 16-bit PCM WAV file, written byte by byte: the host compiles no audio formats. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int rate)
{
    const auto channels = audio.getNumChannels();
    const auto dataBytes = audio.getNumSamples() * channels * 2;

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (dataBytes);

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            out.writeShort ((short) juce::roundToInt (audio.getSample (ch, i) * 32767.0f));

    return file.replaceWithData (out.getData(), out.getDataSize());
}

/** Polls a plug-in's saved state until the condition holds for it; the last state read. */
juce::MemoryBlock stateOnceItHolds (juce::AudioPluginInstance& plugin,
                                    const std::function<bool (const juce::MemoryBlock&)>& condition)
{
    juce::MemoryBlock state;
    dravo::test::pumpMessagesUntil ([&]
    {
        state = componentStateOf (plugin);
        return condition (state);
    }, 20000);
    return state;
}

/** The best normalised correlation of the reference with the output at any start up to maxLag. */
double bestCorrelation (const std::vector<float>& out, const float* reference, int length, int firstLag, int maxLag)
{
    double refEnergy = 0.0;
    for (int i = 0; i < length; ++i)
        refEnergy += (double) reference[i] * reference[i];

    double best = 0.0;

    for (int lag = std::max (0, firstLag); lag <= maxLag && lag + length <= (int) out.size(); ++lag)
    {
        double xy = 0.0, yy = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double y = out[(size_t) (lag + i)];
            xy += reference[i] * y;
            yy += y * y;
        }

        if (yy > 0.0)
            best = std::max (best, xy / std::sqrt (refEnergy * yy));
    }

    return best;
}
} // namespace

TEST_F (HostTest, FactoryDescribesOneInstrument)
{
    ASSERT_TRUE (pluginBundle().exists()) << pluginBundle().getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginBundle().getFullPathName());
    ASSERT_EQ (types.size(), 1);

    const auto& d = *types.getFirst();
    EXPECT_EQ (d.name, "Dravo");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (HostTest, BusesMidiAndParametersAsTheHostSeesThem)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());

    // The processor's own "bypass" parameter is the host's bypass, so the wrapper adds none;
    // for the programs it adds its own program parameter, last.
    const auto& hostParameters = plugin->getParameters();
    ASSERT_EQ ((size_t) hostParameters.size(), dravo::test::expectedParameters.size() + 1);

    const auto* program = hostParameters.getLast();
    EXPECT_EQ (program->getName (100), "Program");
    EXPECT_TRUE (program->isDiscrete());
    EXPECT_EQ (program->getNumSteps(), 67);
    EXPECT_EQ (program->getText (0.0f, 100), "Init");
    EXPECT_EQ (program->getText (1.0f, 100), "Slow Bloom");
    EXPECT_EQ (program->getText (31.0f / 66.0f, 100), "Mirror");
    EXPECT_EQ (plugin->getNumPrograms(), 67);
    EXPECT_EQ (plugin->getProgramName (12), "Rolling");

    for (size_t i = 0; i < dravo::test::expectedParameters.size(); ++i)
    {
        const auto& expected = dravo::test::expectedParameters[i];
        const auto* parameter = hostParameters[(int) i];
        EXPECT_EQ (parameter->getName (100), juce::String (expected.name)) << "parameter " << i;

        // Switches, choices and whole numbers reach the host with their step count.
        EXPECT_EQ (parameter->isDiscrete(), expected.kind != dravo::test::Kind::Float) << expected.id;
        if (expected.kind != dravo::test::Kind::Float)
            EXPECT_EQ (parameter->getNumSteps(), (int) (expected.max - expected.min) + 1) << expected.id;
    }
}

TEST_F (HostTest, ProcessesAudioWithMidiAndRoundTripsItsState)
{
    auto plugin = loadPlugin (48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    plugin->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 10);
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 200);

    for (int block = 0; block < 50; ++block)
    {
        buffer.clear();
        plugin->processBlock (buffer, midi);

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
    plugin->releaseResources();

    auto* mix = plugin->getParameters()[0];
    mix->setValueNotifyingHost (0.25f);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto other = loadPlugin (48000.0, 256);
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (other->getParameters()[0]->getValue(), 0.25f, 1e-6f);

    juce::MemoryBlock again;
    other->getStateInformation (again);
    EXPECT_EQ (again, state);
}

// The validator's randomised case: a host leaves every discrete parameter between two steps,
// saves, moves them again (half to another step, half within the same one) and restores.
TEST_F (HostTest, DiscreteParametersReadBackExactlyAfterARestore)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    const auto parameters = ownParameters (*plugin);
    ASSERT_EQ ((size_t) parameters.size(), dravo::test::expectedParameters.size());

    // Step k of n as a normalised value, moved by a fraction of a step towards the middle.
    auto between = [] (int k, int steps, float fraction)
    {
        const auto last = (float) (steps - 1);
        return ((float) k + (k < steps - 1 ? fraction : -fraction)) / last;
    };

    std::vector<float> restored;

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const auto steps = parameter->getNumSteps();

        if (! parameter->isDiscrete())
        {
            parameter->setValue (0.37f);
            restored.push_back (0.37f);
            continue;
        }

        const auto k = i % steps;
        parameter->setValue (between (k, steps, 0.3f));
        restored.push_back ((float) k / (float) (steps - 1));
    }

    const auto saved = componentStateOf (*plugin);

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        const auto steps = parameter->getNumSteps();

        if (! parameter->isDiscrete())
            parameter->setValue (0.81f);
        else if (i % 2 == 0)
            parameter->setValue (between (i % steps, steps, 0.1f));
        else
            parameter->setValue (between ((i + 1) % steps, steps, 0.2f));
    }

    setComponentState (*plugin, saved);

    for (int i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (dravo::test::expectedParameters[(size_t) i].id);

        if (parameters[i]->isDiscrete())
            EXPECT_EQ (parameters[i]->getValue(), restored[(size_t) i]);
        else
            EXPECT_NEAR (parameters[i]->getValue(), restored[(size_t) i], 1.0e-6f);
    }
}

// What a crafted or damaged project hands the plug-in, through the real VST3 interfaces. Each
// state is refused as a whole (every value stays) or applied where it is valid; the plug-in
// keeps playing and saves nothing it does not know.
TEST_F (HostTest, HostileStatesNeitherCrashNorStick)
{
    using namespace dravo::test;

    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    const auto fresh = componentStateOf (*plugin);

    for (auto* parameter : ownParameters (*plugin))
        parameter->setValue (0.3f);
    const auto saved = componentStateOf (*plugin);
    setComponentState (*plugin, saved);
    const auto restored = hostValuesOf (*plugin);

    for (auto* parameter : ownParameters (*plugin))
        parameter->setValue (0.8f);
    const auto before = componentStateOf (*plugin);
    setComponentState (*plugin, before);
    const auto playing = hostValuesOf (*plugin);
    ASSERT_NE (playing, restored);

    const auto savedXml = xmlTextOf (saved);
    ASSERT_TRUE (savedXml.startsWith ("<DRAVO "));

    auto attributeNamesOf = [] (const juce::MemoryBlock& state)
    {
        juce::StringArray names;
        if (const auto xml = juce::parseXML (xmlTextOf (state)))
            for (int i = 0; i < xml->getNumAttributes(); ++i)
                names.add (xml->getAttributeName (i));
        return names;
    };

    auto nonFinite = savedXml;
    const juce::StringArray badIds { "grain", "mix", "spray", "fit", "slices" };
    const juce::StringArray badTexts { "nan", "inf", "1e309", "-nan", "" };
    for (int i = 0; i < badIds.size(); ++i)
        nonFinite = withParameterText (nonFinite, badIds[i], badTexts[i]);

    const auto available = (juce::int64) (saved.getSize() - identifierSize - trailerWords);
    auto endingInLeadByte = randomBytes (4000, 11);
    static_cast<unsigned char*> (endingInLeadByte.getData())[3999] = 0xf0;

    const std::vector<HostileCase> cases {
        { "the saved state", saved, Outcome::restored },
        { "trailer size -2^31", withTrailerSize (saved, std::numeric_limits<juce::int32>::min()), Outcome::restored },
        { "trailer size -4096", withTrailerSize (saved, -4096), Outcome::restored },
        { "trailer size -10^6", withTrailerSize (saved, -1000000), Outcome::restored },
        { "trailer size 2^62", withTrailerSize (saved, (juce::int64) 1 << 62), Outcome::restored },
        { "trailer size one past the end", withTrailerSize (saved, available + 1), Outcome::restored },
        { "trailer size that fits but is wrong", withTrailerSize (saved, available / 2), Outcome::kept },
        { "nested 10000 deep", xmlBlock (nestedDocument (10000)), Outcome::kept },
        { "NaN, infinite and empty values", xmlBlock (nonFinite), Outcome::restored, badIds },
        { "an unknown 100000-character id", xmlBlock (withForeignEntries (savedXml, 100000)), Outcome::restored },
        { "truncated to 4 bytes", juce::MemoryBlock (saved.getData(), 4), Outcome::kept },
        { "truncated to 12 bytes", juce::MemoryBlock (saved.getData(), 12), Outcome::kept },
        { "truncated to half", juce::MemoryBlock (saved.getData(), saved.getSize() / 2), Outcome::kept },
        { "truncated inside the trailer", juce::MemoryBlock (saved.getData(), saved.getSize() - 20), Outcome::restored },
        { "random bytes", randomBytes (1000, 3), Outcome::kept },
        { "many random bytes", randomBytes (100000, 5), Outcome::kept },
        { "random bytes ending in a lead byte", endingInLeadByte, Outcome::kept },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setComponentState (*plugin, before);
        ASSERT_EQ (hostValuesOf (*plugin), playing);

        setComponentState (*plugin, c.state);

        EXPECT_EQ (hostValuesOf (*plugin), valuesAfter (c, playing, restored));
        expectFiniteOutput (*plugin);

        // The next save holds the plug-in's own parameters and settings only. Its values may be
        // written with more digits than a fresh instance's defaults, and there is no loop in
        // these states.
        const auto next = componentStateOf (*plugin);
        EXPECT_LE (next.getSize(), fresh.getSize() + expectedParameters.size() * 20);

        const auto xml = juce::parseXML (xmlTextOf (next));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (attributeNamesOf (next), attributeNamesOf (fresh));
        EXPECT_EQ ((size_t) xml->getNumChildElements(), expectedParameters.size());
    }

    {
        SCOPED_TRACE ("64 MB of made-up parameters");

        // The direct road reaches the plug-in: a real state goes through it.
        setComponentStateDirectly (*plugin, saved);
        ASSERT_EQ (componentStateOf (*plugin), saved);

        setComponentState (*plugin, before);
        setComponentStateDirectly (*plugin, junkParameterBlock (64 << 20));

        EXPECT_EQ (componentStateOf (*plugin), before);
        expectFiniteOutput (*plugin);
    }

    plugin->releaseResources();
}

// A project keeps its loop. A first instance restores a state that names a loop file; once its
// own state carries the loop and its copy, that state is saved and the file deleted. A second
// instance restores it: the loop comes back from the copy, with every parameter and setting,
// and a chord from the host in Chord mode plays it.
TEST_F (HostTest, AProjectKeepsItsLoopWhenTheFileIsGone)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("dravo-host-" + juce::Uuid().toDashedString());
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("Fixture 120bpm.wav");
    const auto fixture = fixtureAudio (96000);
    ASSERT_TRUE (writeWav (wav, fixture, 48000));

    auto first = loadPlugin (48000.0, 512);
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);

    // The state the test builds: every parameter moved, settings a project holds, the file.
    for (auto* parameter : ownParameters (*first))
        parameter->setValue (0.3f);

    auto root = juce::parseXML (dravo::test::xmlTextOf (componentStateOf (*first)));
    ASSERT_NE (root, nullptr);
    root->setAttribute ("loopFile", wav.getFullPathName());
    root->setAttribute ("sliceMarks", ".r.m");
    root->setAttribute ("slicePitch", "0,3");
    root->setAttribute ("sliceLevel", "0,-3.5");
    root->setAttribute ("sliceStutter", "chopOff=0,100;loop=;pos=;ramp=;fieldX=;fieldY=");
    root->setAttribute ("cropEnd", 0.9);
    root->setAttribute ("flagEnd", 0.8);
    root->setAttribute ("lensOrder", "haze heat");
    root->setAttribute ("keyRoot", 4);
    root->setAttribute ("keyScale", 2);
    root->setAttribute ("scramble", 0.25);
    root->setAttribute ("printLoops", 3);
    root->setAttribute ("locks", "stretch,heatAmt");
    setComponentState (*first, dravo::test::containerBlock (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())));

    const auto saved = stateOnceItHolds (*first, [] (const auto& state) { return storedCopyOf (state).getSize() > 0; });
    const auto copy = storedCopyOf (saved);
    ASSERT_GT (copy.getSize(), 1000u);
    const auto savedRoot = juce::parseXML (dravo::test::xmlTextOf (saved));
    ASSERT_NE (savedRoot, nullptr);
    EXPECT_EQ (savedRoot->getStringAttribute ("loopName"), "Fixture 120bpm");
    EXPECT_EQ (savedRoot->getStringAttribute ("sliceMarks"), ".r.m");
    EXPECT_EQ (savedRoot->getStringAttribute ("lensOrder"), "haze heat lift iris flicker trails");
    EXPECT_EQ (savedRoot->getStringAttribute ("locks"), "stretch,heatAmt");

    const auto values = hostValuesOf (*first);
    first->releaseResources();
    first.reset();
    ASSERT_TRUE (wav.deleteFile());

    auto second = loadPlugin (48000.0, 512);
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    setComponentState (*second, saved);

    const auto restored = stateOnceItHolds (*second, [&] (const auto& state) { return storedCopyOf (state) == copy; });
    EXPECT_EQ (storedCopyOf (restored), copy);
    EXPECT_EQ (dravo::test::xmlTextOf (restored), dravo::test::xmlTextOf (saved));
    EXPECT_EQ (hostValuesOf (*second), values);

    // The sound: every parameter back at its default but Chord mode, a chord held from the first block.
    for (auto* parameter : ownParameters (*second))
        parameter->setValue (parameter->getDefaultValue());

    auto* midiMode = ownParameter (*second, "midiMode");
    ASSERT_EQ (midiMode->getName (100), "MIDI Mode");
    midiMode->setValue (0.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    std::vector<float> out;

    // The first slice plays untouched by the slice edits: its samples are heard. The reset
    // above re-arranges the loop, and the start-up thread may start the chord on the earlier
    // arrangement before that job ends; so play until they are heard, for at most 30 seconds.
    const auto* firstSlice = fixture.getReadPointer (0) + 2400;
    constexpr int sliceLength = 7200, checkEvery = 64 * 512;
    int firstSound = -1, nextLag = 0;
    double correlation = 0.0;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    for (int block = 0; juce::Time::getMillisecondCounter() < deadline; ++block)
    {
        playChordBlock (*second, buffer, midi, block == 0);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + 512);

        if (firstSound < 0 && buffer.getMagnitude (0, 0, 512) > 0.0f)
            firstSound = (int) out.size() - 512;

        if (firstSound >= 0 && (int) out.size() - std::max (firstSound, nextLag) >= checkEvery)
        {
            const auto lastLag = (int) out.size() - sliceLength;
            correlation = std::max (correlation, bestCorrelation (out, firstSlice, sliceLength, std::max (firstSound, nextLag), lastLag));
            nextLag = lastLag + 1;

            if (correlation > 0.99)
                break;
        }

        juce::Thread::sleep (2);
    }

    ASSERT_GE (firstSound, 0) << "the restored loop never sounded";
    EXPECT_GT (correlation, 0.99);

    second->releaseResources();
    folder.deleteRecursively();
}

// A host that rounds the song position it reports to ticks of 1/1920 beat, playing at 100 BPM:
// a chord held in Chord mode starts the loop on the host's beat and it keeps sounding.
TEST_F (HostTest, AChordPlaysWhileAHostThatRoundsItsPositionPlays)
{
    constexpr int blockSize = 1024;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("dravo-host-" + juce::Uuid().toDashedString());
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("Fixture 120bpm.wav");
    ASSERT_TRUE (writeWav (wav, fixtureAudio (96000), 48000));

    auto plugin = loadPlugin (48000.0, blockSize);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, blockSize);

    auto root = juce::parseXML (dravo::test::xmlTextOf (componentStateOf (*plugin)));
    ASSERT_NE (root, nullptr);
    root->setAttribute ("loopFile", wav.getFullPathName());
    setComponentState (*plugin, dravo::test::containerBlock (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())));
    ASSERT_GT (storedCopyOf (stateOnceItHolds (*plugin, [] (const auto& state) { return storedCopyOf (state).getSize() > 0; })).getSize(), 0u);

    auto* midiMode = ownParameter (*plugin, "midiMode");
    ASSERT_EQ (midiMode->getName (100), "MIDI Mode");
    midiMode->setValue (0.0f);

    // Hosts give their time in samples too (the framework's VST3 hosting needs it).
    struct CountingPlayHead : dravo::test::TestPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            auto info = TestPlayHead::getPosition();
            if (info.hasValue())
                info->setTimeInSamples (samples);
            return info;
        }

        juce::int64 samples = 0;
    } head;
    head.bpm = 100.0;
    head.ppq = 9.3;
    head.ticksPerBeat = 1920.0;
    plugin->setPlayHead (&head);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int firstSoundingBlock = -1, silentBlocksAfter = 0;
    constexpr int blocksHeard = 100;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    // The start-up thread primes the start meanwhile; play until it is heard and then on.
    for (int block = 0; juce::Time::getMillisecondCounter() < deadline; ++block)
    {
        playChordBlock (*plugin, buffer, midi, block == 0);
        head.advance (blockSize, 48000.0);
        head.samples += blockSize;

        const bool heard = buffer.getMagnitude (0, 0, blockSize) > 1e-3f;
        if (firstSoundingBlock < 0 && heard)
            firstSoundingBlock = block;
        else if (firstSoundingBlock >= 0 && ! heard)
            ++silentBlocksAfter;

        if (firstSoundingBlock >= 0 && block >= firstSoundingBlock + blocksHeard)
            break;

        juce::Thread::sleep (2);
    }

    ASSERT_GE (firstSoundingBlock, 0) << "the chord never sounded";
    EXPECT_EQ (silentBlocksAfter, 0);

    plugin->setPlayHead (nullptr);
    plugin->releaseResources();
    folder.deleteRecursively();
}

TEST_F (HostTest, EditorOpensAndClosesAHundredTimes)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());

    const auto withWindows = dravo::test::DesktopHost::hasDisplay();

    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "opening " << i;
        EXPECT_GT (editor->getWidth(), 0);

        // Every tenth time the host shows it: the plug-in's window goes inside the host's.
        if (withWindows && i % 10 == 0)
        {
            const dravo::test::DesktopHost window (*editor);
            dravo::test::pumpMessagesUntil ([] { return false; }, 50);
        }

        plugin->editorBeingDeleted (editor.get());
        editor.reset();
    }

    // The plug-in goes on playing.
    plugin->prepareToPlay (48000.0, 512);
    expectFiniteOutput (*plugin);
    plugin->releaseResources();
}

// A program chosen through the wrapper's program parameter: the host calls from its own thread,
// and the program has taken effect in the plug-in when the call returns. (This host hears of its
// values only later, on its message thread while its run loop drives the plug-in's messages:
// the plug-in calls it neither from inside its call nor from a thread of its own.)
TEST_F (HostTest, ChoosingAProgramThroughTheProgramParameterAppliesIt)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);

    const auto own = ownParameters (*plugin);
    auto* program = plugin->getParameters().getLast();
    auto* grain = own[1];
    auto* direction = own[9];
    auto* mix = own[75];
    ASSERT_EQ (grain->getName (100), "Grain");
    ASSERT_EQ (direction->getName (100), "Direction");
    ASSERT_EQ (mix->getName (100), "Mix");

    grain->setValue (0.9f);
    mix->setValue (0.25f);
    ASSERT_GT (savedValueOf (componentStateOf (*plugin), "grain"), 200.0f);

    program->setValue (31.0f / 66.0f);   // "Mirror": Reverse, every other preset parameter at its default
    EXPECT_EQ (plugin->getCurrentProgram(), 31);

    const auto state = componentStateOf (*plugin);
    EXPECT_EQ (savedValueOf (state, "direction"), 1.0f);
    EXPECT_EQ (savedValueOf (state, "grain"), 80.0f);

    // Parameters that presets leave alone stay.
    EXPECT_EQ (savedValueOf (state, "mix"), 0.25f);
    EXPECT_EQ (mix->getValue(), 0.25f);
    expectFiniteOutput (*plugin);
    plugin->releaseResources();
}

//==============================================================================
namespace
{
/** The parameter entries of a component state: id and value text, in the order written. */
std::vector<std::pair<juce::String, juce::String>> parameterEntriesOf (const juce::MemoryBlock& component)
{
    std::vector<std::pair<juce::String, juce::String>> entries;

    if (const auto xml = juce::parseXML (dravo::test::xmlTextOf (component)))
        for (auto* entry : xml->getChildWithTagNameIterator ("PARAM"))
            entries.emplace_back (entry->getStringAttribute ("id"), entry->getStringAttribute ("value"));

    return entries;
}

/** The same parameters with the same values; a value may differ in its last float bits, which
    a skewed range's conversions to and from 0..1 change. */
bool sameValues (const std::vector<std::pair<juce::String, juce::String>>& a,
                 const std::vector<std::pair<juce::String, juce::String>>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const auto& x, const auto& y)
    {
        const auto u = x.second.getDoubleValue(), v = y.second.getDoubleValue();
        return x.first == y.first && std::abs (u - v) <= 1.0e-6 * std::max (1.0, std::abs (v));
    });
}

void setRandomValues (juce::AudioPluginInstance& plugin, juce::Random& random)
{
    for (auto* parameter : ownParameters (plugin))
        parameter->setValue (random.nextFloat());
}
} // namespace

// A host calls in whatever order it likes, from a thread that is not the plug-in's message
// thread: random values, a program, the state saved, random values, the state restored. The
// restored state is what the plug-in then holds, every parameter of it, however the program
// reached the plug-in: chosen on the host's thread, or chosen by the host's audio thread inside
// its process call (this framework's host hands that choice on to the plug-in's controller).
TEST_F (HostTest, ARestoredStateStandsWhateverTheHostCalledBefore)
{
    constexpr int rounds = 300;

    for (const bool fromProcess : { false, true })
    {
        SCOPED_TRACE (fromProcess ? "program chosen inside process" : "program chosen on the host's thread");
        auto plugin = loadPlugin (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        auto* program = plugin->getParameters().getLast();
        ASSERT_EQ (program->getName (100), "Program");

        std::unique_ptr<dravo::test::StoppedHost> audio;
        if (fromProcess)
            audio = std::make_unique<dravo::test::StoppedHost> (*plugin, 48000.0, 512);

        // Host changes made while blocks run reach the plug-in through a block as well: two
        // blocks later every one of them has been delivered.
        const auto deliverToProcess = [&]
        {
            if (audio != nullptr)
            {
                const auto delivered = audio->getCallbacks() + 2;
                ASSERT_TRUE (dravo::test::pumpMessagesUntil ([&] { return audio->getCallbacks() >= delivered; }));
            }
        };

        juce::Random random (64);
        int failures = 0;

        for (int round = 0; round < rounds; ++round)
        {
            setRandomValues (*plugin, random);
            const auto chosen = (float) random.nextInt (67) / 66.0f;

            if (fromProcess)
                audio->callInsideNextBlock ([&] { program->setValue (chosen); });
            else
                program->setValue (chosen);

            const auto saved = componentStateOf (*plugin);
            setRandomValues (*plugin, random);
            deliverToProcess();
            setComponentState (*plugin, saved);

            const auto expected = parameterEntriesOf (saved);
            ASSERT_EQ (expected.size(), dravo::test::expectedParameters.size());
            failures += sameValues (parameterEntriesOf (componentStateOf (*plugin)), expected) ? 0 : 1;
        }

        EXPECT_EQ (failures, 0) << "rounds whose restored state did not stand, of " << rounds;
        audio.reset();
        plugin->releaseResources();
    }
}

//==============================================================================
namespace
{
/** What a host shows right after restoring the state: the parameters of a second instance of
    the plug-in that was handed it, as that host reads them back from the controller. */
std::vector<float> hostViewOf (juce::AudioPluginInstance& reference, const juce::MemoryBlock& component)
{
    setComponentState (reference, component);
    return hostValuesOf (reference);
}

/** The own parameters whose host value is further from the view than half a step (a step for
    continuous ones: 1e-5), by id. A host keeps a discrete value as it was set, between steps. */
std::vector<juce::String> differingFrom (juce::AudioPluginInstance& plugin, const std::vector<float>& view)
{
    std::vector<juce::String> differing;
    const auto parameters = ownParameters (plugin);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto steps = parameters[i]->getNumSteps();
        const auto tolerance = parameters[i]->isDiscrete() && steps > 1 ? 0.5f / (float) (steps - 1) : 1.0e-5f;

        if (std::abs (parameters[i]->getValue() - view[(size_t) i]) > tolerance)
            differing.push_back (dravo::test::expectedParameters[(size_t) i].id);
    }

    return differing;
}

void processBlocks (juce::AudioPluginInstance& plugin, int blocks)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}
} // namespace

// The validator's sequences in a randomised order, as its host makes them: every parameter set
// on the host's objects, the program last (its fuzzing); the state taken, which hands those
// values to the controller first, so that the program is chosen on the host's message thread,
// which is not the plug-in's; then, parameter by parameter, a value set and the state restored
// (its restoration test); blocks processed between and after. After every step the plug-in
// holds what its state says, whatever the blocks carry back to the host, and the host's objects
// show what the plug-in holds, after a restore and after a program, with the editor open or
// closed. (This framework's host changes its objects only through its own sets, performEdit or a
// restart, so the plug-in tells it a program's values inside its choice of the program, as the
// host's controls read them right after it.)
TEST_F (HostTest, HostAndPlugInAgreeThroughTheValidatorsSequences)
{
    constexpr int rounds = 20, restoresPerRound = 6;

    // With the editor open the plug-in runs its messages on the host's message thread, which
    // then makes every call; closed, on a thread of its own.
    for (const bool editorOpen : { false, true })
    {
        if (editorOpen && ! dravo::test::DesktopHost::hasDisplay())
            continue;

        SCOPED_TRACE (editorOpen ? "editor open" : "editor closed");
        auto plugin = loadPlugin (48000.0, 512);
        auto reference = loadPlugin (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (reference, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        auto* program = plugin->getParameters().getLast();
        ASSERT_EQ (program->getName (100), "Program");

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<dravo::test::DesktopHost> window;
        if (editorOpen)
        {
            editor.reset (plugin->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            window = std::make_unique<dravo::test::DesktopHost> (*editor);
        }

        juce::Random random (70);
        int hostStale = 0, stateLost = 0, steps = 0;
        juce::String first;

        // Whatever the plug-in left for the message loop runs first, as it would in a host.
        const auto check = [&] (const juce::MemoryBlock& saved, const juce::String& step)
        {
            dravo::test::pumpPendingMessages();
            ++steps;
            const auto stale = differingFrom (*plugin, hostViewOf (*reference, saved));
            const auto held = sameValues (parameterEntriesOf (componentStateOf (*plugin)), parameterEntriesOf (saved));
            hostStale += stale.empty() ? 0 : 1;
            stateLost += held ? 0 : 1;

            if (first.isEmpty() && ! (stale.empty() && held))
                first = step + (stale.empty() ? juce::String() : ": the host shows other values (" + juce::String ((int) stale.size())
                                                                     + " parameters, " + stale.front() + ")")
                      + (held ? juce::String() : ": the plug-in no longer holds the state");
        };

        for (int round = 0; round < rounds; ++round)
        {
            const auto where = " (round " + juce::String (round);
            setRandomValues (*plugin, random);

            // This host sends what its objects were set to in its next block: sent after a
            // program, those values would take the program's place in the processor, as they
            // would any value the plug-in set meanwhile.
            processBlocks (*plugin, 1);
            program->setValue ((float) random.nextInt (67) / 66.0f);

            const auto saved = componentStateOf (*plugin);
            check (saved, "state taken after the fuzzing" + where + ")");
            processBlocks (*plugin, 4);
            check (saved, "blocks after the state was taken" + where + ")");

            program->setValue ((float) random.nextInt (67) / 66.0f);
            setComponentState (*plugin, saved);
            check (saved, "restored after a program" + where + ")");
            processBlocks (*plugin, 4);
            check (saved, "blocks after a program and a restore" + where + ")");

            for (int restore = 0; restore < restoresPerRound; ++restore)
            {
                auto parameters = plugin->getParameters();
                parameters.getUnchecked (random.nextInt (parameters.size()))->setValue (random.nextFloat());
                setComponentState (*plugin, saved);
                check (saved, "restored" + where + ")");
                processBlocks (*plugin, 4);
                check (saved, "blocks after the restore" + where + ")");
            }
        }

        EXPECT_EQ (hostStale + stateLost, 0) << hostStale << " steps with the host's view stale and " << stateLost
                                             << " with the state lost, of " << steps << "; first: " << first;

        if (editor != nullptr)
        {
            window.reset();
            plugin->editorBeingDeleted (editor.get());
            editor.reset();
        }

        plugin->releaseResources();
    }
}

namespace
{
/** Where a DirectHost's view, its plug-in's controller and the plug-in's saved state part from
    a state that was restored (view: what a host shows after restoring it); none when all hold it. */
juce::StringArray disagreementsWith (dravo::test::DirectHost& host, const juce::Array<juce::AudioProcessorParameter*>& reference,
                                     const std::vector<float>& view, const juce::MemoryBlock& saved)
{
    juce::StringArray faults;

    for (size_t i = 0; i < dravo::test::expectedParameters.size(); ++i)
    {
        const auto id = host.parameterIds()[i];
        const auto numSteps = reference[(int) i]->getNumSteps();
        const auto tolerance = reference[(int) i]->isDiscrete() && numSteps > 1 ? 0.5 / (numSteps - 1) : 1.0e-5;

        if (std::abs (host.hostValue (id) - host.controllerValue (id)) > 1.0e-9)
            faults.addIfNotAlreadyThere ("host and controller differ");
        if (std::abs (host.controllerValue (id) - (double) view[i]) > tolerance)
            faults.addIfNotAlreadyThere ("the controller differs from the state");
    }

    if (! sameValues (parameterEntriesOf (host.getState()), parameterEntriesOf (saved)))
        faults.add ("the plug-in no longer holds the state");

    return faults;
}
} // namespace

// The same sequences through the plug-in's VST3 interfaces alone, with a host that shows what
// it is told and forwards what the processor changes to the controller, as the interfaces
// intend; it drops what the plug-in announced when it restores a state, or (as Ardour 7) sends
// it in the next block all the same. The program is chosen on a worker of the host's, neither
// its main thread nor the plug-in's message thread. After every step the controller and the
// host's view hold the values the plug-in's state holds (the program's are told inside the
// host's choice of it); the blocks after change none of them. With no run loop attached the
// plug-in calls the host for nothing else, and never as a gesture.
TEST_F (HostTest, HostControllerAndPlugInAgreeWhicheverThreadChoosesTheProgram)
{
    using Announced = dravo::test::DirectHost::Announced;
    constexpr int rounds = 12, restoresPerRound = 4;
    constexpr auto own = dravo::test::expectedParameters.size();

    auto reference = loadPlugin (48000.0, 512);
    ASSERT_NE (reference, nullptr);
    const auto referenceParameters = ownParameters (*reference);

    for (const auto announced : { Announced::droppedByARestore, Announced::sentAfterARestore })
    {
        SCOPED_TRACE (announced == Announced::droppedByARestore ? "a restore drops the announced values"
                                                                : "the announced values are sent after a restore");
        dravo::test::DirectHost host (pluginBundle(), 48000.0, 512, announced);
        ASSERT_TRUE (host.isLoaded());
        ASSERT_GT (host.parameterIds().size(), own);
        host.callBackFromEveryHandlerCall (true);
        ASSERT_NE (host.programId(), Steinberg::Vst::kNoParamId);

        juce::Random random (71);
        int disagreements = 0, steps = 0;
        juce::String first;

        const auto chooseProgramOnAWorker = [&]
        {
            const auto value = (double) random.nextInt (host.programCount()) / (double) (host.programCount() - 1);
            std::thread ([&host, value] { host.edit (host.programId(), value); }).join();
        };

        const auto check = [&] (const juce::MemoryBlock& saved, const juce::String& step)
        {
            ++steps;
            const auto faults = disagreementsWith (host, referenceParameters, hostViewOf (*reference, saved), saved);
            disagreements += faults.isEmpty() ? 0 : 1;
            if (first.isEmpty() && ! faults.isEmpty())
                first = step + ": " + faults.joinIntoString (", ");
        };

        for (int round = 0; round < rounds; ++round)
        {
            const auto where = " (round " + juce::String (round) + ")";

            for (size_t i = 0; i < own; ++i)
                host.edit (host.parameterIds()[i], random.nextDouble());

            // The host's edits reach the processor before it chooses a program: sent after it,
            // they would take the place of the program's values there, as they would of any
            // value the plug-in set meanwhile (the program is applied on the controller's side).
            host.processBlocks (1);
            chooseProgramOnAWorker();
            const auto saved = host.getState();
            check (saved, "program chosen" + where);
            host.processBlocks (4);
            check (saved, "blocks after a program" + where);

            chooseProgramOnAWorker();
            host.setState (saved);
            check (saved, "restored after a program" + where);
            host.processBlocks (4);
            check (saved, "blocks after a program and a restore" + where);

            for (int restore = 0; restore < restoresPerRound; ++restore)
            {
                host.edit (host.parameterIds()[(size_t) random.nextInt ((int) own)], random.nextDouble());
                host.setState (saved);
                check (saved, "restored" + where);
                host.processBlocks (4);
                check (saved, "blocks after the restore" + where);
            }
        }

        EXPECT_EQ (disagreements, 0) << "steps that disagreed, of " << steps << "; first: " << first;
        EXPECT_GT (host.valuesToldInsideProgramChoices(), 0);
        EXPECT_EQ (host.handlerCalls(), host.valuesToldInsideProgramChoices());
        EXPECT_EQ (host.gesturesBegun(), 0);
        EXPECT_EQ (host.handlerCallsStuck(), 0) << "calls to the host made while the plug-in held a lock its state needs";
    }
}

namespace
{
/** Where one of the plug-in's own parameters stands among them, by its id. */
size_t ownIndexOf (const char* id)
{
    const auto& expected = dravo::test::expectedParameters;
    const auto found = std::find_if (expected.begin(), expected.end(),
                                     [id] (const auto& p) { return juce::String (p.id) == id; });
    return (size_t) std::distance (expected.begin(), found);
}

/** Counts the gestures a plug-in begins on a host's parameters. */
struct GestureCount final : juce::AudioProcessorParameter::Listener
{
    explicit GestureCount (juce::AudioPluginInstance& p) : plugin (p)
    {
        for (auto* parameter : plugin.getParameters())
            parameter->addListener (this);
    }

    ~GestureCount() override
    {
        for (auto* parameter : plugin.getParameters())
            parameter->removeListener (this);
    }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { begun += starting ? 1 : 0; }

    juce::AudioPluginInstance& plugin;
    std::atomic<int> begun { 0 };
};

constexpr double slowMotion = 55.0 / 66.0;
const std::vector<std::pair<const char*, float>> sprayAndPunchEdits { { "spray", 0.33f }, { "punch", 0.82f } };
} // namespace

// Ardour 7 reopens a session so: its controls take their saved values, the program the session
// last chose is set through the program parameter, the state is restored, and its first process
// call then sends what the plug-in announced meanwhile, the program's values after the controls'.
// A session saved after the program "Slow Motion" and edits of Spray and Punch reopens with the
// edits, in the plug-in and in the host's view, after the restore and after that block; and
// neither the program nor the restore reaches the host as a gesture, which a host records as a
// user's touch (Ardour writes automation for it in Touch or Latch). Through JUCE's hosting, and
// through a host that sends what the plug-in announced after a restore, as Ardour does.
TEST_F (HostTest, ARestoredStateStandsOverTheProgramChosenBeforeIt)
{
    constexpr auto own = dravo::test::expectedParameters.size();
    auto reference = loadPlugin (48000.0, 512);
    ASSERT_NE (reference, nullptr);
    const auto referenceParameters = ownParameters (*reference);

    {
        SCOPED_TRACE ("JUCE's hosting");
        juce::MemoryBlock saved;
        {
            auto first = loadPlugin (48000.0, 512);
            ASSERT_NE (first, nullptr);
            first->prepareToPlay (48000.0, 512);
            first->getParameters().getLast()->setValue ((float) slowMotion);
            processBlocks (*first, 2);
            for (const auto& [id, value] : sprayAndPunchEdits)
                ownParameter (*first, id)->setValue (value);
            processBlocks (*first, 2);
            saved = componentStateOf (*first);
            first->releaseResources();
        }
        ASSERT_NEAR (savedValueOf (saved, "spray"), 0.33f, 1.0e-6f);
        ASSERT_NEAR (savedValueOf (saved, "punch"), 0.82f, 1.0e-6f);
        const auto view = hostViewOf (*reference, saved);

        auto plugin = loadPlugin (48000.0, 512);
        ASSERT_NE (plugin, nullptr);
        plugin->prepareToPlay (48000.0, 512);
        const GestureCount gestures (*plugin);

        const auto parameters = ownParameters (*plugin);
        for (size_t i = 0; i < own; ++i)
            parameters[(int) i]->setValue (view[i]);
        plugin->getParameters().getLast()->setValue ((float) slowMotion);
        setComponentState (*plugin, saved);
        dravo::test::pumpPendingMessages();

        EXPECT_EQ (differingFrom (*plugin, view), std::vector<juce::String>()) << "after the restore";
        EXPECT_TRUE (sameValues (parameterEntriesOf (componentStateOf (*plugin)), parameterEntriesOf (saved))) << "after the restore";
        processBlocks (*plugin, 1);
        dravo::test::pumpPendingMessages();
        EXPECT_EQ (differingFrom (*plugin, view), std::vector<juce::String>()) << "after the first block";
        EXPECT_TRUE (sameValues (parameterEntriesOf (componentStateOf (*plugin)), parameterEntriesOf (saved))) << "after the first block";
        EXPECT_EQ (gestures.begun.load(), 0);
        plugin->releaseResources();
    }

    {
        SCOPED_TRACE ("a host that sends what the plug-in announced after a restore");
        using dravo::test::DirectHost;
        juce::MemoryBlock saved;
        {
            DirectHost first (pluginBundle(), 48000.0, 512, DirectHost::Announced::sentAfterARestore);
            ASSERT_TRUE (first.isLoaded());
            first.edit (first.programId(), slowMotion);
            first.processBlocks (2);
            for (const auto& [id, value] : sprayAndPunchEdits)
                first.edit (first.parameterIds()[ownIndexOf (id)], value);
            first.processBlocks (2);
            saved = first.getState();
        }
        ASSERT_NEAR (savedValueOf (saved, "spray"), 0.33f, 1.0e-6f);
        ASSERT_NEAR (savedValueOf (saved, "punch"), 0.82f, 1.0e-6f);
        const auto view = hostViewOf (*reference, saved);

        DirectHost host (pluginBundle(), 48000.0, 512, DirectHost::Announced::sentAfterARestore);
        ASSERT_TRUE (host.isLoaded());

        for (size_t i = 0; i < own; ++i)
            host.edit (host.parameterIds()[i], view[i]);
        host.edit (host.programId(), slowMotion);
        host.setState (saved);
        EXPECT_EQ (disagreementsWith (host, referenceParameters, view, saved).joinIntoString ("; "), "") << "after the restore";
        host.processBlocks (1);
        EXPECT_EQ (disagreementsWith (host, referenceParameters, view, saved).joinIntoString ("; "), "") << "after the first block";
        EXPECT_NEAR (savedValueOf (host.getState(), "spray"), 0.33f, 1.0e-6f);
        EXPECT_NEAR (savedValueOf (host.getState(), "punch"), 0.82f, 1.0e-6f);
        EXPECT_EQ (host.gesturesBegun(), 0);
    }
}

namespace
{
/** A saved state with changes made to its text; no stored copy, so the loop a state names is
    read from its file, and a state naming none leaves the plug-in's loop as it is. */
juce::MemoryBlock changedState (const juce::MemoryBlock& state, const std::function<void (juce::XmlElement&)>& change)
{
    auto root = juce::parseXML (dravo::test::xmlTextOf (state));

    if (root == nullptr)
        return {};

    change (*root);
    return dravo::test::containerBlock (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

void setSavedValue (juce::XmlElement& root, const juce::String& id, double plainValue)
{
    for (auto* entry : root.getChildWithTagNameIterator ("PARAM"))
        if (entry->getStringAttribute ("id") == id)
            entry->setAttribute ("value", plainValue);
}

/** A state naming no loop leaves the plug-in's loop as it is. */
void removeLoop (juce::XmlElement& root)
{
    for (const auto* key : { "loopFile", "loopName", "loopBpm", "loopTempoFrom", "loopHeardBpm", "loopHeardFrom", "loopGain" })
        root.removeAttribute (key);
}

/** A loop file in D major by its name (so Auto Shift shifts it), in a folder of its own. */
struct KeyedLoopFile
{
    KeyedLoopFile()
    {
        folder.createDirectory();
        writeWav (file, fixtureAudio (96000), 48000);
    }

    ~KeyedLoopFile() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("dravo-host-" + juce::Uuid().toDashedString());
    const juce::File file = folder.getChildFile ("Fixture 120bpm Dmaj.wav");
};

/** The Shift value a DirectHost's plug-in holds, once its own thread has moved it away from
    the one restored: Auto Shift transposing the loop the state named. */
float shiftOnceAutoShiftMovedIt (dravo::test::DirectHost& host, float restored)
{
    float shift = restored;
    dravo::test::waitUntil ([&]
    {
        shift = savedValueOf (host.getState(), "shift");
        return shift != restored;
    }, 60000);
    return shift;
}
} // namespace

// A host lets a plug-in's controller go (disconnected, then terminated) while holding a lock of
// its own, which it also takes in every call the plug-in makes to it. Until a host attaches its
// run loop the plug-in runs its messages on a thread of its own, and there changes values
// itself: here Auto Shift transposing the loop for each key a restored state brings. Those
// changes go to the host in the process call, never from that thread: in 1,000 tries, each
// letting a controller go at once after such a restore, no call reaches the host from the
// plug-in's thread or waits for the host's lock, and letting go never waits for the plug-in's
// thread to come back from the host. The change reaches the host in the next block.
TEST_F (HostTest, LettingAControllerGoWhileThePlugInChangesValuesWaitsForNoHostCallback)
{
    using dravo::test::DirectHost;
    constexpr int tries = 1000;
    const KeyedLoopFile loop;

    DirectHost host (pluginBundle(), 48000.0, 512);
    ASSERT_TRUE (host.isLoaded());
    const auto shiftId = host.parameterIds()[ownIndexOf ("shift")];

    // The loop arrives once; the states after it name none, so it stays.
    host.setState (changedState (host.getState(), [&] (auto& root) { root.setAttribute ("loopFile", loop.file.getFullPathName()); }));
    const auto shifted = shiftOnceAutoShiftMovedIt (host, 0.0f);
    ASSERT_NE (shifted, 0.0f) << "Auto Shift never moved Shift";
    const auto withoutLoop = changedState (host.getState(), [] (auto& root) { removeLoop (root); });

    host.guardWithALock (true);
    double slowest = 0.0;
    juce::Random random (87);

    for (int attempt = 0; attempt < tries; ++attempt)
    {
        // Another key each time, and the shift elsewhere: Auto Shift moves it on its thread.
        host.setState (changedState (withoutLoop, [&] (auto& root)
        {
            root.setAttribute ("keyRoot", attempt % 12);
            setSavedValue (root, "shift", (double) (random.nextInt (25) - 12));
        }));

        const auto start = std::chrono::steady_clock::now();
        host.renewController();
        slowest = std::max (slowest, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        ASSERT_LT (slowest, 30000.0) << "letting the controller go hung (attempt " << attempt << ")";
    }

    std::printf ("letting a controller go and making a new one took at most %.1f ms in %d tries\n", slowest, tries);
    EXPECT_EQ (host.callsFromOtherThreads(), 0) << "calls to the host from a thread that is not the host's";
    EXPECT_EQ (host.callsThatGaveUp(), 0) << "calls that waited for the host's lock while it let the controller go";
    EXPECT_EQ (host.callsThatWouldDeadlock(), 0);

    // A change of the plug-in's own reaches the host through the process call: the first key
    // again, with Shift elsewhere.
    const auto elsewhere = shifted > 0.0f ? shifted - 1.0f : shifted + 1.0f;
    host.setState (changedState (withoutLoop, [&] (auto& root) { setSavedValue (root, "shift", elsewhere); }));
    ASSERT_EQ (shiftOnceAutoShiftMovedIt (host, elsewhere), shifted);
    const auto expected = (shifted + 12.0) / 24.0;
    EXPECT_TRUE (dravo::test::waitUntil ([&]
    {
        host.processBlocks (1);
        return std::abs (host.hostValue (shiftId) - expected) < 1.0e-6
            && std::abs (host.controllerValue (shiftId) - expected) < 1.0e-6;
    }, 60000)) << "the host shows Shift " << host.hostValue (shiftId) << ", the plug-in holds " << expected;
    EXPECT_EQ (host.handlerCalls(), 0);
}

namespace
{
/** Runs a round of a host's calls: random edits, a program chosen, the state saved, another
    program chosen and the state restored, with none to four blocks between (none as when a
    session opens), then blocks. After the restore and after the blocks the host's view, the
    controller and the plug-in's state hold the saved state; faults are counted. A host with its
    run loop attached runs its messages after each of its calls. */
struct Rounds
{
    dravo::test::DirectHost& host;
    const juce::Array<juce::AudioProcessorParameter*>& reference;
    juce::AudioPluginInstance& referencePlugin;
    bool runLoop = false;
    int steps = 0, disagreements = 0;
    juce::String first;

    void runMessages() const
    {
        if (runLoop)
            dravo::test::pumpPendingMessages();
    }

    void chooseProgram (juce::Random& random, bool onAWorker)
    {
        const auto value = (double) random.nextInt (host.programCount()) / (double) (host.programCount() - 1);

        if (onAWorker)
            std::thread ([this, value] { host.edit (host.programId(), value); }).join();
        else
            host.edit (host.programId(), value);

        runMessages();
    }

    void check (const juce::MemoryBlock& saved, const std::vector<float>& view, const juce::String& step)
    {
        ++steps;
        const auto faults = disagreementsWith (host, reference, view, saved);
        disagreements += faults.isEmpty() ? 0 : 1;

        if (first.isEmpty() && ! faults.isEmpty())
            first = step + ": " + faults.joinIntoString (", ");
    }

    void run (juce::Random& random, int blocksAfterTheRestore, const juce::String& where)
    {
        constexpr auto own = dravo::test::expectedParameters.size();

        for (int i = 0; i < 6; ++i)
            host.edit (host.parameterIds()[(size_t) random.nextInt ((int) own)], random.nextDouble());

        host.processBlocks (1);
        chooseProgram (random, random.nextBool());
        host.processBlocks (random.nextInt (3));
        runMessages();
        const auto saved = host.getState();
        const auto view = hostViewOf (referencePlugin, saved);

        chooseProgram (random, random.nextBool());
        host.processBlocks (random.nextInt (5));
        runMessages();
        host.edit (host.parameterIds()[(size_t) random.nextInt ((int) own)], random.nextDouble());
        host.setState (saved);
        runMessages();
        check (saved, view, "restored" + where);

        host.processBlocks (blocksAfterTheRestore);
        runMessages();
        check (saved, view, "blocks after the restore" + where);
    }
};
} // namespace

// A host that holds a lock of its own (not a recursive one) across setState, and takes it in
// every call the plug-in makes to it, deadlocks on itself when a restore calls it back. A
// restore never calls the host from inside the host's call: what it tells comes after, in the
// process call or (with the host's run loop attached) on the host's message thread. A program
// the host chooses tells it the values it changed inside the choice, as hosts read them right
// after it: performEdit alone, never a gesture. The restored values stand, in the plug-in, its
// controller and the host's view.
TEST_F (HostTest, OnlyAProgramCallsTheHostInsideTheHostsCallAndOnlyWithItsValues)
{
    using dravo::test::DirectHost;
    auto reference = loadPlugin (48000.0, 512);
    ASSERT_NE (reference, nullptr);
    const auto referenceParameters = ownParameters (*reference);

    for (const bool runLoop : { false, true })
    {
        if (runLoop && ! dravo::test::DesktopHost::hasDisplay())
            continue;

        SCOPED_TRACE (runLoop ? "the host's run loop attached" : "no run loop attached");
        DirectHost host (pluginBundle(), 48000.0, 512, DirectHost::Announced::sentAfterARestore);
        ASSERT_TRUE (host.isLoaded());
        host.guardWithALock (true);
        host.callBackFromEveryHandlerCall (true);

        if (runLoop)
            ASSERT_TRUE (host.showEditorWithRunLoop());

        Rounds rounds { host, referenceParameters, *reference, runLoop };
        juce::Random random (88);

        for (int round = 0; round < 24; ++round)
            rounds.run (random, 2, " (round " + juce::String (round) + ")");

        host.hideEditor();
        EXPECT_EQ (rounds.disagreements, 0) << "steps that disagreed, of " << rounds.steps << "; first: " << rounds.first;
        EXPECT_EQ (host.callsThatWouldDeadlock(), 0) << "calls made while the host held its lock on the same thread";
        EXPECT_EQ (host.callsInsideHostCalls(), 0);
        EXPECT_EQ (host.callsFromOtherThreads(), 0);
        EXPECT_EQ (host.callsThatGaveUp(), 0);
        EXPECT_EQ (host.handlerCallsStuck(), 0) << "calls to the host made while the plug-in held a lock its state needs";
        EXPECT_EQ (host.gesturesBegun(), 0);
        EXPECT_GT (host.valuesToldInsideProgramChoices(), 0);

        // With its run loop the host also hears of restores by restarts on its thread.
        if (runLoop)
            EXPECT_GT (host.handlerCalls(), host.valuesToldInsideProgramChoices());
        else
            EXPECT_EQ (host.handlerCalls(), host.valuesToldInsideProgramChoices());
    }
}

// A host may forward what a plug-in announces to its audio thread blocks late, and still send
// it after a restore (Ardour 7 sends it in its next block). In 1,000 rounds of random edits,
// programs chosen on the host's threads and states saved and restored, with what is announced
// forwarded 0 to 8 blocks late, the restored values stand, in the plug-in, its controller and
// the host's view, after the restore and after the blocks that forward everything.
TEST_F (HostTest, RestoredValuesStandInAHostThatForwardsEditsLate)
{
    using dravo::test::DirectHost;
    constexpr int rounds = 1000;
    auto reference = loadPlugin (48000.0, 512);
    ASSERT_NE (reference, nullptr);
    const auto referenceParameters = ownParameters (*reference);

    DirectHost host (pluginBundle(), 48000.0, 512, DirectHost::Announced::sentAfterARestore);
    ASSERT_TRUE (host.isLoaded());
    Rounds run { host, referenceParameters, *reference };
    juce::Random random (89);

    for (int round = 0; round < rounds; ++round)
    {
        const auto late = random.nextInt (9);
        host.forwardAnnouncedEditsLate (late);
        run.run (random, late + 2, " (round " + juce::String (round) + ", " + juce::String (late) + " blocks late)");
    }

    EXPECT_EQ (run.disagreements, 0) << "steps that disagreed, of " << run.steps << "; first: " << run.first;
    EXPECT_EQ (host.callsInsideHostCalls(), 0);
}

// With the host's run loop attached the plug-in's own changes reach the host from its message
// thread, which the host may forward to its audio thread blocks late, after a restore that
// followed them: here the Shift that Auto Shift set, announced, three blocks, and a state with
// another Shift restored before the host's audio thread caught up (it forwards six blocks late).
// The restored Shift stands all the same.
TEST_F (HostTest, ARestoredValueStandsOverAnEditTheHostForwardsLate)
{
    SKIP_WITHOUT_DISPLAY();
    using dravo::test::DirectHost;
    constexpr int late = 6;
    const KeyedLoopFile loop;

    DirectHost host (pluginBundle(), 48000.0, 512, DirectHost::Announced::sentAfterARestore);
    ASSERT_TRUE (host.isLoaded());
    ASSERT_TRUE (host.showEditorWithRunLoop());
    host.forwardAnnouncedEditsLate (late);
    const auto shiftId = host.parameterIds()[ownIndexOf ("shift")];

    // The loop arrives; Auto Shift transposes it, on this host's message thread, which
    // announces it.
    host.setState (changedState (host.getState(), [&] (auto& root) { root.setAttribute ("loopFile", loop.file.getFullPathName()); }));
    ASSERT_TRUE (dravo::test::pumpMessagesUntil ([&] { return std::abs (host.hostValue (shiftId) - 0.5) > 1.0e-6; }))
        << "Auto Shift never told the host";
    const auto announced = host.hostValue (shiftId);

    // Before the host forwards it, a state with Shift at +5 and Auto Shift off is restored.
    const auto saved = changedState (host.getState(), [] (auto& root)
    {
        setSavedValue (root, "shift", 5.0);
        setSavedValue (root, "autoShift", 0.0);
        removeLoop (root);
    });
    ASSERT_NE (announced, 17.0 / 24.0);
    host.processBlocks (3);
    host.setState (saved);
    dravo::test::pumpPendingMessages();

    // Until everything the host was told has reached its audio thread.
    for (int block = 0; block <= late; ++block)
    {
        host.processBlocks (1);
        dravo::test::pumpPendingMessages();
    }

    EXPECT_NEAR (savedValueOf (host.getState(), "shift"), 5.0f, 1.0e-5f) << "the plug-in holds the Shift announced before the restore";
    EXPECT_NEAR (host.hostValue (shiftId), 17.0 / 24.0, 1.0e-6);
    EXPECT_NEAR (host.controllerValue (shiftId), 17.0 / 24.0, 1.0e-6);
    EXPECT_EQ (host.callsInsideHostCalls(), 0);
    EXPECT_EQ (host.callsFromOtherThreads(), 0);
    host.hideEditor();
}

// A host starts a fresh audio thread now and then (a device change, an offline render). The
// first process call on it, with parameter changes in and out, takes nothing from the heap:
// neither the plug-in nor the C library, which would give the thread the plug-in's
// thread-locals from it were they not in the memory every thread has from its start.
TEST_F (HostTest, TheFirstProcessCallOnAFreshThreadAllocatesNothing)
{
    if (! dravo::test::AllocationCounter::countsEveryHeapCall())
        GTEST_SKIP() << "the sanitizers' allocator stands in for the C library's here";

    using dravo::test::DirectHost;
    DirectHost host (pluginBundle(), 48000.0, 512);
    ASSERT_TRUE (host.isLoaded());
    host.processBlocks (2);
    const auto state = host.getState();
    juce::Random random (90);

    for (int thread = 0; thread < 4; ++thread)
    {
        // A restore has every value told in the next block; the host's edit comes in with it.
        host.setState (state);
        host.edit (host.parameterIds()[(size_t) random.nextInt ((int) dravo::test::expectedParameters.size())], random.nextDouble());

        std::size_t allocations = 1;
        std::thread ([&]
        {
            host.processBlocks (1, [&] (const std::function<void()>& process)
            {
                const dravo::test::AllocationCounter counter;
                process();
                allocations = counter.count();
            });
        }).join();

        EXPECT_EQ (allocations, 0u) << "on fresh thread " << thread;
    }
}

// A host ends the plug-in's last instance (terminate, release) and leaves its module: the
// plug-in's own message thread, asked to stop, is woken, whatever order the framework's
// destructor asks in, and waits out no poll. Its timed waits are made endless here, so a stop
// that does not wake it shows as a hang (a second lost, as a host sees it), in any of 20 rounds.
// How long each round's ending took is printed.
TEST_F (HostTest, EndingTheLastInstanceWakesThePlugInsMessageThread)
{
    using dravo::test::DirectHost;
    constexpr int rounds = 20;
    const dravo::test::EndlessPluginPolls endless;
    double slowest = 0.0;

    for (int round = 0; round < rounds; ++round)
    {
        auto host = std::make_unique<DirectHost> (pluginBundle(), 48000.0, 512);
        ASSERT_TRUE (host->isLoaded());
        host->processBlocks (1);
        ASSERT_TRUE (dravo::test::waitUntil ([&] { return endless.someoneWaits(); }))
            << "the plug-in's message thread never waited for its next event";

        std::atomic<bool> ended { false };
        const auto start = std::chrono::steady_clock::now();
        std::thread ending ([&] { host.reset(); ended = true; });
        const auto returned = dravo::test::waitUntil ([&] { return ended.load(); });

        if (! returned)
            endless.end();

        ending.join();
        ASSERT_TRUE (returned) << "round " << round << ": ending the instance waited for a poll that nothing ended";
        slowest = std::max (slowest, std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }

    std::printf ("ending the instance and leaving the module took at most %.1f ms in %d rounds\n", slowest, rounds);
}

//==============================================================================
// Measuring mode (--measure-idle, not a test): what the plug-in costs while nothing happens. It is
// loaded with a loop, prepared at 48 kHz, in Chord mode, with the transport stopped; a thread of
// this host calls process every 512 samples' time (10.7 ms) as a stopped host does, and the host's
// main thread runs its messages. For ten seconds with the editor closed, then (with a display) ten
// seconds with it open, it prints how often each thread woke per second: the plug-in's threads by
// name, the host's main thread apart (it runs the plug-in's messages while the editor is open).
namespace
{
using dravo::test::ThreadWakeups;

/** Runs the host's messages on this thread for a while, waking only for them. */
void runHostMessagesFor (int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    // A tick of our own keeps the wait short of the deadline whatever the plug-in does.
    struct Tick : juce::Timer { void timerCallback() override {} } tick;
    tick.startTimer (250);

    while ((juce::int32) (deadline - juce::Time::getMillisecondCounter()) > 0)
        juce::dispatchNextMessageOnSystemQueue (false);
}

void printWakeups (const char* what, const ThreadWakeups::Snapshot& before, const ThreadWakeups::Snapshot& after,
                   const std::set<int>& hostThreads, int mainThread, double seconds, juce::int64 callbacks)
{
    std::printf ("\n%s (%.1f s, %lld host callbacks)\n", what, seconds, (long long) callbacks);

    const auto plugin = ThreadWakeups::between (before, after, hostThreads);
    double total = 0.0, voluntary = 0.0;

    // A name too long for the system leaves a thread with the program's name: JUCE's plug-in
    // message thread is the only one of those.
    const auto programName = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFileName().substring (0, 15);

    for (const auto& [name, thread] : plugin)
    {
        const auto shown = name == programName ? juce::String ("JUCE plug-in message thread") : name;
        std::printf ("  %-28s %8.1f /s  (voluntary %.1f /s)\n", shown.toRawUTF8(),
                     (double) thread.switches() / seconds, (double) thread.voluntary / seconds);
        total += (double) thread.switches();
        voluntary += (double) thread.voluntary;
    }

    std::printf ("  %-28s %8.1f /s  (voluntary %.1f /s)\n", "plug-in threads in all", total / seconds,
                 voluntary / seconds);

    const auto main = ThreadWakeups::of (mainThread, before, after);
    std::printf ("  %-28s %8.1f /s  (voluntary %.1f /s)\n", "host main thread", (double) main.switches() / seconds,
                 (double) main.voluntary / seconds);
    std::printf ("  %-28s %8.1f /s\n", "host callbacks", (double) callbacks / seconds);
}

int measureIdle()
{
    const auto mainThread = ThreadWakeups::currentThreadId();

    // The host's own timer thread runs before the plug-in's threads start.
    {
        struct Tick : juce::Timer { void timerCallback() override { ++ticks; } int ticks = 0; } tick;
        tick.startTimer (10);
        dravo::test::pumpMessagesUntil ([&] { return tick.ticks > 0; }, 5000);
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("dravo-idle-" + juce::Uuid().toDashedString());
    folder.createDirectory();
    const auto wav = folder.getChildFile ("Fixture 120bpm.wav");
    writeWav (wav, fixtureAudio (96000), 48000);

    auto hostThreads = ThreadWakeups::idsOf (ThreadWakeups::take());
    auto plugin = loadPlugin (48000.0, 512);
    if (plugin == nullptr)
        return 1;

    plugin->prepareToPlay (48000.0, 512);

    auto root = juce::parseXML (dravo::test::xmlTextOf (componentStateOf (*plugin)));
    root->setAttribute ("loopFile", wav.getFullPathName());
    setComponentState (*plugin, dravo::test::containerBlock (root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())));
    stateOnceItHolds (*plugin, [] (const auto& state) { return storedCopyOf (state).getSize() > 0; });

    for (auto* parameter : ownParameters (*plugin))
        if (parameter->getName (100) == "MIDI Mode")
            parameter->setValue (0.0f);

    std::set<int> notPlugin = hostThreads;

    {
        dravo::test::StoppedHost host (*plugin, 48000.0, 512);
        notPlugin.insert (host.getThreadId());
        notPlugin.insert (mainThread);

        // Ten seconds of the host's messages, after `settleMs` for what came before to end.
        const auto measure = [&] (const char* what, int settleMs)
        {
            runHostMessagesFor (settleMs);
            const auto before = ThreadWakeups::take();
            const auto first = host.getCallbacks();
            const auto start = std::chrono::steady_clock::now();
            runHostMessagesFor (10000);
            const auto after = ThreadWakeups::take();
            printWakeups (what, before, after, notPlugin, mainThread,
                          std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count(),
                          host.getCallbacks() - first);
        };

        // Everything the loop set off (arranging it, rendering its keys) ends first.
        measure ("Editor closed", 8000);

        if (dravo::test::DesktopHost::hasDisplay())
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            {
                const dravo::test::DesktopHost window (*editor);
                measure ("Editor open", 3000);
            }
            plugin->editorBeingDeleted (editor.get());
        }
    }

    plugin->releaseResources();
    plugin.reset();
    folder.deleteRecursively();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc > 1 && juce::String (argv[1]) == "--measure-idle")
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return measureIdle();
    }

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
