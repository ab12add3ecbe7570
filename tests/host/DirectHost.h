#pragma once

#include <juce_core/juce_core.h>

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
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
    which a restore leaves alone and a later block sends after this host's own edits.

    It may play hosts that are hard on a plug-in: one that forwards what it is announced several
    blocks late, one that guards itself with a lock the plug-in's calls take, one that runs the
    plug-in's messages on its own thread (its run loop, attached with an editor shown). It counts
    every call the plug-in makes to it that such a host could not take: from a thread that is not
    this host's, or from inside one of this host's own calls to the plug-in; the values a program
    this host chose are told inside the choice, which every host takes, are counted apart.

    Thread: the thread that made it and those that call it are its threads, one call at a time
    from the test; the plug-in may call the handler from its own threads (the host's view is
    guarded). Allocation: yes.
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
        controller and this host's view. Where given, around makes each block's process call
        itself (to watch it), with everything of this host's made ready before. */
    void processBlocks (int blocks, const std::function<void (const std::function<void()>& process)>& around = {});

    /** With Announced::sentAfterARestore: what the plug-in announces reaches its processor this
        many blocks after the next one, as from a host whose audio thread catches up with a
        queue of edits late. 0: in the next block. */
    void forwardAnnouncedEditsLate (int blocks) noexcept { lateness = blocks; }

    /** This host holds a lock of its own, not a recursive one, across setState, disconnect and
        terminate, and takes it in every call the plug-in makes to it. A call made on a thread
        that holds it would never return: it is counted and let go at once. A call from another
        thread waits for it; after 2 s it gives up, is counted and goes on, where such a host
        would wait for good. */
    void guardWithALock (bool on) noexcept { guarded = on; }
    int callsThatWouldDeadlock() const noexcept { return wouldDeadlock.load(); }
    int callsThatGaveUp() const noexcept { return gaveUp.load(); }

    /** Calls the plug-in made to this host from a thread that never called it, and from inside
        one of this host's own calls to the plug-in, on that call's thread; but for the values
        told (performEdit) inside this host's choice of a program, counted by
        valuesToldInsideProgramChoices. */
    int callsFromOtherThreads() const noexcept { return fromOtherThreads.load(); }
    int callsInsideHostCalls() const noexcept { return insideHostCalls.load(); }
    int valuesToldInsideProgramChoices() const noexcept { return toldInsideProgramChoices.load(); }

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

    /** Shows the plug-in's editor in a window of this host's and gives it this host's run loop,
        so that from then on the plug-in runs its messages on this host's message thread, while
        the test runs the message loop. Needs a display: false without one, or when the plug-in
        shows no editor. Message thread. */
    bool showEditorWithRunLoop();
    void hideEditor();

    /** How a host lets a plug-in go: first the component and the controller are disconnected,
        then the controller is terminated; the rest goes when this host does. */
    void disconnect();
    void terminateController();

    /** A controller made afresh for the same component, as a host that closes and reopens a
        plug-in's controller: the old one is let go as above (disconnected and terminated, under
        this host's lock when it guards itself), and released; the new one is connected, learns
        the component's state and reads every value back. */
    void renewController();

private:
    class Handler;
    class Frame;
    struct Changes;
    class HostCall;

    bool makeController();
    void letControllerGo();
    void readBackEveryValue();
    void callBack (Call);
    void noteHostThread();

    juce::DynamicLibrary library;
    Steinberg::IPtr<Steinberg::IPluginFactory> factory;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
    Steinberg::IPtr<Handler> handler;
    std::unique_ptr<Frame> frame;

    std::vector<Steinberg::Vst::ParamID> ids;
    Steinberg::Vst::ParamID program = Steinberg::Vst::kNoParamId;
    int programSteps = 0;
    const int blockSize;
    const Announced announcedAfterRestores;
    bool processing = false, controllerTerminated = false;
    std::function<void (Call)> onCall;
    std::atomic<bool> callsBack { false }, guarded { false };
    std::atomic<int> lateness { 0 };
    std::atomic<int> calls { 0 }, stuckCalls { 0 }, gestures { 0 };
    std::atomic<int> wouldDeadlock { 0 }, gaveUp { 0 }, fromOtherThreads { 0 }, insideHostCalls { 0 };
    std::atomic<int> toldInsideProgramChoices { 0 };

    std::timed_mutex hostLock;                          // the lock of guardWithALock
    std::atomic<std::thread::id> hostLockOwner {};

    mutable std::mutex lock;   // the view, the waiting edits and the host's threads, which the handler reads or writes too
    std::map<Steinberg::Vst::ParamID, double> view;
    std::map<Steinberg::Vst::ParamID, double> waiting;

    struct AnnouncedEdit
    {
        long long dueBlock;
        Steinberg::Vst::ParamID id;
        double value;
    };

    std::deque<AnnouncedEdit> announced;
    long long blocksProcessed = 0;
    std::set<std::thread::id> hostThreads;

    friend class Handler;
};
} // namespace dravo::test
