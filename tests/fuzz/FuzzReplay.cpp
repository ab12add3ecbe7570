// Runs a fuzz target without libFuzzer: every argument is an input file or a folder of them,
// and each file is handed to the target once. The target's LLVMFuzzerInitialize runs first, so
// a target that writes its seeds there (with DRAVO_FUZZ_SEEDS set) replays what it just wrote.
// Any build can therefore run the targets over their seeds, which keeps them compiling and
// keeps their checks passing between fuzzing runs.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);

    int replayed = 0;

    for (int i = 1; i < argc; ++i)
    {
        const auto input = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]);
        auto files = input.isDirectory() ? input.findChildFiles (juce::File::findFiles, false)
                                         : juce::Array<juce::File> { input };
        files.sort();

        for (const auto& file : files)
        {
            juce::MemoryBlock data;

            if (! file.loadFileAsData (data))
            {
                std::fprintf (stderr, "cannot read %s\n", file.getFullPathName().toRawUTF8());
                return 1;
            }

            LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (data.getData()), data.getSize());
            ++replayed;
        }
    }

    std::printf ("%d inputs replayed\n", replayed);
    return replayed > 0 ? 0 : 1;
}
