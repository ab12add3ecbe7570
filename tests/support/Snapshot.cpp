/*
 * Renders components to images and checks them against PNG references kept in the source tree. A
 * check first writes the actual image to the output tree, then either replaces the reference
 * (update mode) or compares the two pixel by pixel. The comparison has two thresholds: how far a
 * pixel's channels may stray, and how many pixels may stray further. A failed pixel comparison
 * also leaves a diff image beside the actual one.
 */
#include "support/Snapshot.h"

#include <cstdlib>

namespace dravo::test
{
namespace
{
juce::File referenceFile (const juce::String& name)
{
    // "ui/frame/KnobSheet" splits at its last slash, giving ui/frame/snapshots/KnobSheet.png under
    // the source folder.
    const auto folder = name.upToLastOccurrenceOf ("/", false, false);
    const auto file = name.fromLastOccurrenceOf ("/", false, false);
    return juce::File (DRAVO_TESTS_SOURCE_DIR).getChildFile (folder).getChildFile ("snapshots").getChildFile (file + ".png");
}

juce::File outputFile (const juce::String& name, const juce::String& suffix = {})
{
    // Slashes in the name become subfolders here: with "-diff" the same name gives
    // snapshots/ui/frame/KnobSheet-diff.png.
    return juce::File (DRAVO_TESTS_OUTPUT_DIR).getChildFile ("snapshots").getChildFile (name + suffix + ".png");
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so without the delete a new PNG would land
    // behind the old one's bytes.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

bool updating()
{
    const auto* flag = std::getenv ("DRAVO_UPDATE_SNAPSHOTS");
    return flag != nullptr && juce::String (flag) == "1";
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    // The largest single-channel difference, not a sum: alpha 5 apart and red 20 apart give 20.
    return juce::jmax (std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()));
}
} // namespace

juce::Image snapshotOf (juce::Component& component)
{
    // An opaque component is captured as RGB; converting gives callers one format either way.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f)
                    .convertedToFormat (juce::Image::ARGB);
}

::testing::AssertionResult matchesSnapshot (const juce::Image& image, const juce::String& name,
                                            SnapshotTolerance tolerance)
{
    const auto actual = image.convertedToFormat (juce::Image::ARGB);
    const auto written = outputFile (name);
    writePng (actual, written);

    const auto reference = referenceFile (name);

    // Must come before the existence check, so that a first reference can be created.
    if (updating())
    {
        if (! writePng (actual, reference))
            return ::testing::AssertionFailure() << "could not write " << reference.getFullPathName();

        return ::testing::AssertionSuccess() << "reference written: " << reference.getFullPathName();
    }

    if (! reference.existsAsFile())
        return ::testing::AssertionFailure() << "no reference " << reference.getFullPathName()
                                             << "; run with DRAVO_UPDATE_SNAPSHOTS=1 to make it from "
                                             << written.getFullPathName();

    const auto expected = juce::ImageFileFormat::loadFrom (reference).convertedToFormat (juce::Image::ARGB);

    // The loop below reads both images at the same coordinates, so their sizes must match first.
    if (expected.getBounds() != actual.getBounds())
        return ::testing::AssertionFailure() << name << ": size " << actual.getWidth() << " x " << actual.getHeight()
                                             << ", reference " << expected.getWidth() << " x " << expected.getHeight();

    juce::Image diff (juce::Image::ARGB, actual.getWidth(), actual.getHeight(), true);
    int differing = 0, worst = 0;

    for (int y = 0; y < actual.getHeight(); ++y)
    {
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            const auto distance = channelDistance (actual.getPixelAt (x, y), expected.getPixelAt (x, y));
            worst = juce::jmax (worst, distance);

            // Strictly greater: with the default tolerance of 8, a distance of 8 passes and 9
            // counts.
            if (distance > tolerance.channel)
            {
                ++differing;
                diff.setPixelAt (x, y, juce::Colours::red);
            }
            else
            {
                // Matching pixels stay as a faint copy of the reference, to show where the red
                // ones lie.
                diff.setPixelAt (x, y, expected.getPixelAt (x, y).withMultipliedAlpha (0.25f));
            }
        }
    }

    if (differing <= tolerance.maxDifferingPixels)
        return ::testing::AssertionSuccess();

    const auto diffFile = outputFile (name, "-diff");
    writePng (diff, diffFile);
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ by more than "
                                         << tolerance.channel << " (worst " << worst << "); see "
                                         << written.getFullPathName() << " and " << diffFile.getFullPathName();
}
} // namespace dravo::test
