#pragma once

#include "core/DravoProcessor.h"
#include "ui/frame/BottomBar.h"
#include "ui/frame/EnvPicture.h"
#include "ui/frame/HeardLevels.h"
#include "ui/frame/HostKeyboardFocus.h"
#include "ui/frame/Knob.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/ModeSwitch.h"
#include "ui/frame/ResyncSwitch.h"
#include "ui/frame/StutterPicture.h"
#include "ui/frame/ToggleChip.h"
#include "ui/frame/TooltipWindow.h"
#include "ui/frame/TopBar.h"
#include "ui/loopview/LoopView.h"
#include "ui/panels/BandsView.h"
#include "ui/panels/FieldView.h"
#include "ui/panels/LightPathView.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>

/** The plug-in's window. Everything it shows lives on one surface laid out in a design space
    of 960 x 780 units and scaled as a whole by the window's width / 960; the window keeps
    that aspect ratio, from 672 x 546 up to what the display's height allows. It owns the
    theme and every panel, makes the knobs of the TIME, STUTTER, TUNE and ENV sections and of
    the bottom bar, paints the section panels behind them, takes file drops anywhere for the
    loop view and pulls what it shows from the processor on a 33 ms timer: the processor
    never calls it, so it may close at any moment.

    Message thread only. The processor outlives it.
*/
class DravoEditor : public juce::AudioProcessorEditor,
                    public juce::FileDragAndDropTarget,
                    private juce::Timer
{
public:
    explicit DravoEditor (DravoProcessor& processor);
    ~DravoEditor() override;

    static constexpr int designWidth = 960, designHeight = 780;

    /** The window's size limits on a display whose user area is this high (none: no display). */
    struct SizeLimits
    {
        int minWidth, minHeight, maxWidth, maxHeight;
    };
    static SizeLimits sizeLimitsFor (std::optional<int> userAreaHeight);

    /** Sets the limits for the display the window is on (the main one until it shows). */
    void updateSizeLimits();

    /** The surface's scale for a window width: never 0 or below. */
    static float scaleForWidth (int width) noexcept;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** A press or a wheel turn on a component: the first hint key found from it up towards
        the editor (the top bar and the loop view give their zone's key, others their "hint"
        property) goes to the bottom bar, which shows its tips while hints are on. Returns the
        key found (empty for none). */
    juce::String showHintFor (juce::Component* component);

    /** Makes the tooltip window when on and there is none, deletes it when off. The timer
        asks for it while hints are on and the mouse is over the editor. */
    void updateTooltipWindow (bool on);
    const juce::TooltipWindow* getTooltipWindow() const noexcept { return tooltipWindow.get(); }

    juce::Component& getSurface() noexcept { return surface; }
    dravo::LoopView& getLoopView() noexcept { return loopView; }
    dravo::FieldView& getFieldView() noexcept { return fieldView; }
    const dravo::HeardLevels& getHeardLevels() const noexcept { return heardLevels; }

    /** One refresh of everything shown, as the 33 ms timer runs it: the heard pitch classes
        into the key card, then each panel against the processor, repainting what changed. */
    void refreshFromProcessor() { refresh(); }

    /** How often the 33 ms timer has run so far (tests wait for ticks, not for time). */
    int getTicks() const noexcept { return ticks; }
    dravo::Knob* getKnob (dravo::ParamId parameter) const;
    const dravo::HostKeyboardFocus* getHostKeyboardFocus() const noexcept { return hostKeyboardFocus.get(); }

private:
    /** Holds every panel and knob in design units; paints the background and section panels,
        from a picture kept until its size or the screen's pixel scale changes. */
    class Surface : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;

    private:
        void paintBackground (juce::Graphics&) const;
        void paintPanels (juce::Graphics&) const;

        juce::Image picture;
        float pictureScale = 0.0f;
        juce::Rectangle<int> pictureSize;
    };

    /** Routes presses and wheel turns anywhere in the window to showHintFor. A drag goes on
        touching the key its press showed, so the tips stay for as long as the gesture lasts. */
    class HintWatcher : public juce::MouseListener
    {
    public:
        explicit HintWatcher (DravoEditor& e) : editor (e) {}
        void mouseDown (const juce::MouseEvent& e) override { pressedKey = editor.showHintFor (e.eventComponent); }
        void mouseDrag (const juce::MouseEvent&) override
        {
            if (pressedKey.isNotEmpty())
                editor.bottomBar.showHint (pressedKey);
        }
        void mouseUp (const juce::MouseEvent&) override { pressedKey = {}; }
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override
        {
            editor.showHintFor (e.eventComponent);
        }

    private:
        DravoEditor& editor;
        juce::String pressedKey;
    };

    /** Sets one value of one slice: the processor's setSliceLoop, setSliceRamp or setSlicePos. */
    using SliceSetter = void (DravoProcessor::*) (int slice, float value);

    void timerCallback() override;
    void refresh();
    bool tooltipsWanted() const;

    // The constructor's steps.
    void addPanels();
    void makeKnobs();
    void describeSectionControls();
    void connectCallbacks();
    void setUpSize();

    dravo::Knob& makeKnob (dravo::ParamId parameter, juce::Colour colour, bool bipolar, int dialSize, bool lock);
    void writeToSelectedSlices (dravo::ParamId parameter, SliceSetter setter);
    void layoutKnobRow (juce::Rectangle<int> panel, std::initializer_list<dravo::Knob*> row, int rowOffset);

    DravoProcessor& processor;
    dravo::theme::LookAndFeel theme;
    Surface surface;
    dravo::TopBar topBar { processor };
    dravo::LoopView loopView { processor };

    juce::OwnedArray<dravo::Knob> knobs;
    dravo::Knob *stretch = nullptr, *tune = nullptr, *shift = nullptr, *glide = nullptr, *mix = nullptr,
                *output = nullptr, *grain = nullptr, *spray = nullptr, *punch = nullptr;
    /** stutterLoop, stutterRamp, stutterPos, envAttack, envRelease. */
    std::array<dravo::Knob*, 5> stutterAndEnvelope {};

    dravo::ResyncSwitch resyncSwitch { processor };
    dravo::ToggleChip postChip { processor, "POST", "PRE" };
    dravo::ModeSwitch modeSwitch { processor };
    dravo::StutterPicture stutterPicture { processor };
    dravo::EnvPicture envPicture { processor };
    dravo::LightPathView lightPathView { processor };
    dravo::BandsView bandsView { processor };
    dravo::FieldView fieldView { processor };
    dravo::BottomBar bottomBar { processor };
    std::unique_ptr<dravo::TooltipWindow> tooltipWindow;
    int ticks = 0, ticksSinceDuties = 0;
    dravo::HeardLevels heardLevels;
    HintWatcher hintWatcher { *this };

    std::unique_ptr<dravo::HostKeyboardFocus> hostKeyboardFocus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoEditor)
};
