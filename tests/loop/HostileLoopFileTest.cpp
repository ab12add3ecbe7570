#include "loop/HostileFileFixtures.h"
#include "loop/LoopLoader.h"
#include "support/HangGuard.h"
#include "support/ResidentPeak.h"

#include <gtest/gtest.h>

namespace dravo
{
namespace
{
using namespace dravo::test;
} // namespace

// Files built to walk the framework's decoders, one of each class seen in the field: a cue list
// counting 2^31 points, a sampler chunk counting two million loops, cue label lists whose every
// entry made the decoder read the rest of the file, chunks claiming 2 or 4 GB, XML nested
// 40,000 deep, AIFF marker, comment and category chunks the same way, a category cut short,
// FLAC frames that decode to 1.8 billion samples (giving no length, or one of 2^32 or more, the
// decoder holding its low 32 bits only), intensity-stereo MP3 frames. The decoder sees
// only the format and the samples: each file plays the sound it holds (the FLAC its first minute)
// or is refused with the loader's text; each load ends by itself (the hang guard says stop only
// after 20 s) and raises the process's peak memory by less than 300 MB.
TEST (HostileLoopFiles, EachPlaysTheSoundItHoldsOrIsRefused)
{
    TempFolder temp;

    for (const auto& hostile : hostileLoopFiles())
    {
        SCOPED_TRACE (hostile.name);
        const auto file = temp.file (hostile.name);
        ASSERT_TRUE (writeBytes (file, hostile.bytes));
        EXPECT_LT (hostile.bytes.size(), 1u << 20);

        const ResidentPeak peak;
        const HangGuard guard;
        const auto result = loadLoopFile (file.getFullPathName(), 44100.0, 0.0, {}, analyseNothingHeard, guard.check());

        EXPECT_FALSE (guard.fired()) << "the load went on for 20 s";

        if (hostile.samples < 0)
        {
            EXPECT_EQ (result.error, readError (hostile.name));
        }
        else if (hostile.samples > 0)
        {
            ASSERT_NE (result.loop, nullptr) << result.error;
            EXPECT_EQ (result.loop->fileAudio.getNumSamples(), hostile.samples);
        }
        else
        {
            EXPECT_TRUE (result.loop != nullptr || result.error == readError (hostile.name)) << result.error;
        }

        if (peak.measures())
        {
            EXPECT_LT (peak.addedMegabytes(), 300.0);
        }
    }
}

// Frames of random data in intensity-stereo mode make the framework's MP3 decoder meet long
// bands past the last, from which it copied a band past the end of its array (a sanitizer build
// stops at the first such write). They decode within the arrays, or are refused.
TEST (HostileLoopFiles, IntensityStereoMp3FramesDecodeWithinTheDecodersArrays)
{
    TempFolder temp;

    for (int seed = 1; seed <= 8; ++seed)
    {
        const auto file = temp.file ("intensity-stereo-" + juce::String (seed) + ".mp3");
        ASSERT_TRUE (writeBytes (file, intensityStereoMp3 (seed)));

        const auto read = readLoopFile (file.getFullPathName(), {});
        EXPECT_TRUE (read.error.isEmpty() || read.error == readError (file.getFileName())) << read.error;
    }
}
} // namespace dravo
