#include "ui/frame/Theme.h"

#include "DravoFonts.h"

namespace dravo::theme
{
TypefaceFile typefaceFile (int index)
{
    // In typeface index order; the build checks each file against its package.
    static const std::array<TypefaceFile, numTypefaces> files { {
        { DravoFonts::ManropeMedium_ttf,     (std::size_t) DravoFonts::ManropeMedium_ttfSize },
        { DravoFonts::ManropeSemiBold_ttf,   (std::size_t) DravoFonts::ManropeSemiBold_ttfSize },
        { DravoFonts::ManropeBold_ttf,       (std::size_t) DravoFonts::ManropeBold_ttfSize },
        { DravoFonts::ManropeExtraBold_ttf,  (std::size_t) DravoFonts::ManropeExtraBold_ttfSize },
        { DravoFonts::Unbounded_700Bold_ttf, (std::size_t) DravoFonts::Unbounded_700Bold_ttfSize },
    } };

    jassert (juce::isPositiveAndBelow (index, numTypefaces));
    return files[(std::size_t) juce::jlimit (0, numTypefaces - 1, index)];
}

namespace
{
/** Goes with the framework's other singletons when it shuts down (the last plug-in instance
    closing), not at program exit, when the framework's leak counters have gone already. */
class TypefaceTable : private juce::DeletedAtShutdown
{
public:
    TypefaceTable()
    {
        for (int i = 0; i < numTypefaces; ++i)
        {
            const auto file = typefaceFile (i);
            faces[(std::size_t) i] = juce::Typeface::createSystemTypefaceFor (file.data, file.size);
            jassert (faces[(std::size_t) i] != nullptr);
        }
    }

    ~TypefaceTable() override { clearSingletonInstance(); }

    std::array<juce::Typeface::Ptr, numTypefaces> faces;

    JUCE_DECLARE_SINGLETON (TypefaceTable, false)
};

JUCE_IMPLEMENT_SINGLETON (TypefaceTable)
} // namespace

const std::array<juce::Typeface::Ptr, numTypefaces>& typefaces()
{
    return TypefaceTable::getInstance()->faces;
}

int faceForWeight (int weight) noexcept
{
    switch (weight)
    {
        case medium:    return medium;
        case bold:      return bold;
        case extraBold: return extraBold;
        default:        return semiBold;
    }
}

juce::Font font (float height, int weight)
{
    return juce::Font (typefaces()[(std::size_t) faceForWeight (weight)]).withHeight (height);
}

juce::Font displayFont (float height)
{
    return juce::Font (typefaces()[(std::size_t) displayFace]).withHeight (height);
}
} // namespace dravo::theme
