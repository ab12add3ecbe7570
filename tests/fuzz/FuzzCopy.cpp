// Decodes arbitrary bytes as the stored copy of a loop in a saved state, as a restore decodes
// it: in place, through the same decoder and bounded decode as a loop file, up to the same
// limit. The seeds are copies the plug-in writes itself (mono and stereo, one scaled down for
// its peak) and FLAC streams of constant frames with and without their length, and claiming
// lengths of 2^32 and 2^33 (see FuzzSeeds.h).
#include "FuzzSeeds.h"
#include "loop/HostileFileFixtures.h"
#include "loop/Loop.h"

#include <cmath>
#include <cstdlib>

namespace
{
void writeCopySeed (const juce::File& folder, const juce::String& name, const dravo::test::Bytes& bytes)
{
    dravo::fuzz::writeSeed (folder, "seed-" + name + ".flac", bytes.data(), bytes.size());
}

void writeLoopCopySeed (const juce::File& folder, int channels, float peak)
{
    dravo::Loop::Ptr loop (new dravo::Loop());
    loop->fileRate = 8000.0;
    loop->fileAudio.setSize (channels, 600);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < 600; ++i)
            loop->fileAudio.setSample (ch, i, peak * std::sin (0.05f * (float) i * (float) (ch + 1)));

    loop->makeStoredCopy();

    if (loop->storedCopy != nullptr)
    {
        const auto* bytes = static_cast<const std::uint8_t*> (loop->storedCopy->getData());
        writeCopySeed (folder, juce::String (channels) + "-" + juce::String (peak), { bytes, bytes + loop->storedCopy->getSize() });
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto folder = dravo::fuzz::seedFolder();

    if (folder != juce::File())
    {
        writeLoopCopySeed (folder, 1, 0.5f);
        writeLoopCopySeed (folder, 2, 0.5f);
        writeLoopCopySeed (folder, 2, 2.0f);
        writeCopySeed (folder, "constant-frames", dravo::test::constantFlac (8000, 40, 65535, false));
        writeCopySeed (folder, "constant-frames-with-length", dravo::test::constantFlac (8000, 4, 4096, true));
        writeCopySeed (folder, "constant-frames-claiming-2^32", dravo::test::constantFlacClaiming (8000, 40, 65535, 1ull << 32));
        writeCopySeed (folder, "constant-frames-claiming-2^33", dravo::test::constantFlacClaiming (8000, 40, 65535, 1ull << 33));
    }

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const juce::MemoryBlock copy (data, size);
    juce::AudioBuffer<float> samples;
    double rate = 0.0;

    if (! dravo::readStoredCopy (copy, samples, rate))
    {
        if (samples.getNumSamples() != 0 || rate != 0.0)
            std::abort();

        return 0;
    }

    if (samples.getNumChannels() < 1 || samples.getNumChannels() > 2 || ! dravo::Loop::isUsableFileRate (rate)
        || samples.getNumSamples() < 1 || samples.getNumSamples() > dravo::storedCopyLimit (rate))
        std::abort();

    return 0;
}
