#pragma once

#include <juce_core/juce_core.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace dravo::test
{
/** A VST3 bundle hosted through its interfaces alone, as a host that keeps its own view of
    every parameter and forwards the processor's output parameter changes to the controller
    (as the interfaces intend): a component and a controller, connected; this host's values,
    which its own edits, the controller's performEdit and a restartComponent set; the edits
    waiting for the next block; blocks processed on the calling thread.

    Unlike a framework host it hides nothing of the controller, so a test can compare the
    host's view, the controller's values and the plug-in's saved state.

    What the plug-in announces (performEdit) waits for the next block with this host's own edits,
    and a restored state drops it; or, as Ardour 7 keeps it, in a queue of its own, in order,
    which a restore leaves alone and the next block sends after this host's own edits.

    Thread: any, one call at a time from the test; the plug-in may call the handler from its
    own threads (the host's view is guarded). Allocation: yes.
*/
class DirectHost
{
public:
    enum class Announced { droppedByARestore, sentAfterARestore };

    DirectHost (const juce::File& bundle, double sampleRate, int blockSize,
                Announced announced = Announced::droppedByARestore);
    ~DirectHost();

    bool isLoaded() const noexcept { return controller != nullptr; }

    /** The controller's parameters, in its order; the program parameter among them. */
    const std::vector<Steinberg::Vst::ParamID>& parameterIds() const noexcept { return ids; }
    Steinberg::Vst::ParamID programId() const noexcept { return program; }
    int programCount() const noexcept { return programSteps + 1; }

    double hostValue (Steinberg::Vst::ParamID id) const;
    double controllerValue (Steinberg::Vst::ParamID id) const;

    /** An edit made in the host (a user's or automation's): the controller takes it on the
        calling thread, the processor in the next block. */
    void edit (Steinberg::Vst::ParamID id, double normalised);

    /** The component's state, as a host saves it in a project. */
    juce::MemoryBlock getState();

    /** A project's state restored: the component's, then the controller's from the same bytes,
        then every value read back from the controller. */
    void setState (const juce::MemoryBlock& state);

    /** Blocks of silence with the waiting edits in; the processor's changes out to the
        controller and this host's view. */
    void processBlocks (int blocks);

    /** Whenever the plug-in calls this host (an edit, a gesture, a restart), another thread of
        the host asks the plug-in for its state and the call waits for the answer, as a host
        whose handler needs a lock its other threads hold while they call the plug-in. A call
        made while the plug-in holds a lock of its own that its state needs would never end:
        after the wait bound it is counted here and let go. */
    void callBackFromEveryHandlerCall (bool on) noexcept { callsBack = on; }
    int handlerCallsStuck() const noexcept { return stuckCalls.load(); }
    int handlerCalls() const noexcept { return calls.load(); }

    /** The gestures the plug-in began (beginEdit), which a host records as a user's touch. */
    int gesturesBegun() const noexcept { return gestures.load(); }

    /** Runs first in every call the plug-in makes to this host, on the thread it calls from.
        Set it while the plug-in makes none. */
    enum class Call { beginEdit, performEdit, endEdit, restartComponent };
    void onEveryHandlerCall (std::function<void (Call)> hook) { onCall = std::move (hook); }

    /** How a host lets a plug-in go: first the component and the controller are disconnected,
        then the controller is terminated; the rest goes when this host does. */
    void disconnect();
    void terminateController();

private:
    class Handler;
    struct Changes;

    void readBackEveryValue();
    void callBack (Call);

    juce::DynamicLibrary library;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
    Steinberg::IPtr<Handler> handler;

    std::vector<Steinberg::Vst::ParamID> ids;
    Steinberg::Vst::ParamID program = Steinberg::Vst::kNoParamId;
    int programSteps = 0;
    const int blockSize;
    const Announced announcedAfterRestores;
    bool processing = false, controllerTerminated = false;
    std::function<void (Call)> onCall;
    std::atomic<bool> callsBack { false };
    std::atomic<int> calls { 0 }, stuckCalls { 0 }, gestures { 0 };

    mutable std::mutex lock;   // the view and the waiting edits, which the handler writes too
    std::map<Steinberg::Vst::ParamID, double> view;
    std::map<Steinberg::Vst::ParamID, double> waiting;
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> announced;

    friend class Handler;
};
} // namespace dravo::test
