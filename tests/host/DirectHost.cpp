/*
 * Loads a plug-in's Linux binary and drives its component and controller directly, as a host
 * would, while recording how the plug-in calls back. An edit is kept as a waiting value, goes to
 * the processor as a point of the next block, and what the processor changes comes back to the
 * controller and to the values this host shows. Calls to the plug-in are mostly wrapped in a
 * HostCall, which marks the thread so that callBack can tell where a callback came from. Two locks
 * are in play: a short one around the host's own records, not held while the plug-in is called,
 * and hostLock, which imitates a host that guards itself.
 */
#include "host/DirectHost.h"

#include "support/DesktopHost.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/gui/iplugview.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <thread>
#include <unordered_map>
#include <utility>

namespace dravo::test
{
using namespace Steinberg;

namespace
{
/** How deep the calling thread is inside this host's calls to the plug-in, and whether the
    innermost one chooses a program. */
thread_local int hostCallDepth = 0;
// Both are kept per thread, so a callback from a thread of the plug-in's own counts as outside a
// host call even while another thread is inside one.
thread_local bool choosingAProgram = false;

/** One parameter's points of one block; room for a few is made beforehand, so that the
    processor adds its own without this host allocating on its thread. */
class Queue final : public Vst::IParamValueQueue
{
public:
    // Up to 16 points fit without allocating; a 17th makes the vector grow on the thread that adds
    // it.
    explicit Queue (Vst::ParamID parameter) : id (parameter) { points.reserve (16); }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return (int32) points.size(); }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
    {
        if (index < 0 || index >= getPointCount())
            return kResultFalse;

        offset = points[(size_t) index].first;
        value = points[(size_t) index].second;
        return kResultTrue;
    }

    // Points are appended as they come, neither sorted nor merged by offset. Two points at offset
    // 0 both stay, and last() gives the later one.
    tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
    {
        index = (int32) points.size();
        points.emplace_back (offset, value);
        return kResultTrue;
    }

    // Owned by its list, which the processor never keeps.
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    // Needs at least one point; processBlocks skips empty queues before asking.
    double last() const { return points.back().second; }

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};
} // namespace

/** The parameter changes of one block, in or out: a queue ready for each of the plug-in's
    parameters, of which those used so far are listed. */
struct DirectHost::Changes final : public Vst::IParameterChanges
{
    explicit Changes (const std::vector<Vst::ParamID>& ids)
    {
        // Room for every queue is made here, so listing one as used during processing does not
        // allocate. The used list only points at queues that the ready list owns.
        ready.reserve (ids.size());
        used.reserve (ids.size());

        for (const auto id : ids)
            ready.push_back (std::make_unique<Queue> (id));
    }

    int32 PLUGIN_API getParameterCount() override { return (int32) used.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? used[(size_t) index] : nullptr;
    }

    // Queues already in use are searched first, so asking twice for one parameter gives the same
    // queue and index. An id that was not in the list at construction has no queue and gives null.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < used.size(); ++i)
        {
            if (used[i]->getParameterId() == id)
            {
                index = (int32) i;
                return used[i];
            }
        }

        for (auto& queue : ready)
        {
            if (queue->getParameterId() == id)
            {
                index = (int32) used.size();
                used.push_back (queue.get());
                return queue.get();
            }
        }

        return nullptr;
    }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<std::unique_ptr<Queue>> ready;
    std::vector<Queue*> used;
};

/** One of this host's calls to the plug-in, on the calling thread, which becomes one of the
    host's threads; under the host's lock where the call holds it and the host guards itself. */
class DirectHost::HostCall
{
public:
    enum class Locked { no, yes };
    enum class Choice { none, program };

    // The earlier choice is saved and put back at the end, so calls can nest: a plain call made
    // inside a program choice clears the mark for its own length only.
    explicit HostCall (DirectHost& h, Locked locked = Locked::no, Choice choice = Choice::none)
        : host (h), wasChoosing (std::exchange (choosingAProgram, choice == Choice::program))
    {
        // This takes the host's record lock for a moment, so a HostCall must not be made by a
        // thread that already holds that lock.
        host.noteHostThread();

        // Only the outermost locked call takes the lock. letControllerGo, for example, holds it
        // while disconnect and terminateController find this thread as owner, leave holds false
        // and so do not unlock it early.
        if (locked == Locked::yes && host.guarded && host.hostLockOwner.load() != std::this_thread::get_id())
        {
            host.hostLock.lock();
            host.hostLockOwner = std::this_thread::get_id();
            holds = true;
        }

        ++hostCallDepth;
    }

    ~HostCall()
    {
        --hostCallDepth;
        choosingAProgram = wasChoosing;

        if (holds)
        {
            // The owner is cleared before the unlock. The other way round, another thread could
            // take the lock and record itself, only to have its id wiped here.
            host.hostLockOwner = std::thread::id();
            host.hostLock.unlock();
        }
    }

    HostCall (const HostCall&) = delete;
    HostCall& operator= (const HostCall&) = delete;

private:
    DirectHost& host;
    const bool wasChoosing;
    bool holds = false;
};

/** The host's side the plug-in calls: its application (name only) and its component handler. */
class DirectHost::Handler final : public Vst::IComponentHandler, public Vst::IHostApplication
{
public:
    explicit Handler (DirectHost& h) : host (h) {}

    tresult PLUGIN_API beginEdit (Vst::ParamID) override
    {
        ++host.gestures;
        host.callBack (Call::beginEdit);
        return kResultTrue;
    }

    tresult PLUGIN_API endEdit (Vst::ParamID) override
    {
        host.callBack (Call::endEdit);
        return kResultTrue;
    }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        // The checks run before the record lock is taken, since callBack takes that lock itself
        // and may run a test's function that reads the host's values.
        host.callBack (Call::performEdit);
        const std::lock_guard<std::mutex> sl (host.lock);
        host.view[id] = value;

        // Under this setting each announcement is kept, with the block it is due at: with 5 blocks
        // processed and a lateness of 2, that is 7. Otherwise only the latest value per parameter
        // waits for the next block, and setState drops it.
        if (host.announcedAfterRestores == Announced::sentAfterARestore)
            host.announced.push_back ({ host.blocksProcessed + host.lateness.load(), id, value });
        else
            host.waiting[id] = value;

        return kResultTrue;
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        host.callBack (Call::restartComponent);

        // The flags are bits that may come combined, so only this one is tested. No lock is held
        // here, because the reading back takes it.
        if ((flags & Vst::kParamValuesChanged) != 0)
            host.readBackEveryValue();

        return kResultTrue;
    }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16 text[] = u"Dravo direct host";
        // The size counts the closing zero: 17 characters and the zero make 18 units of two bytes,
        // 36 bytes in all, well within the 128 units of the name.
        std::memcpy (name, text, sizeof (text));
        return kResultTrue;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        // This host makes no objects for the plug-in, whatever class is asked for.
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        // The two bases have different addresses, so each interface needs its own cast. A request
        // for FUnknown gets the component handler side each time, which keeps the object's
        // identity the same for whoever compares pointers.
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<Vst::IComponentHandler*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
            *obj = static_cast<Vst::IHostApplication*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }

        addRef();
        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return ++references; }

    uint32 PLUGIN_API release() override
    {
        // The count is kept in a local, since the member is gone once the object has deleted
        // itself.
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    DirectHost& host;
    // Starts at 1 for the creator, whose reference owned() takes over without adding another.
    std::atomic<uint32> references { 1 };
};

/** The window an editor is shown in, and this host's run loop, which the message loop of the
    test's thread runs: the plug-in's descriptors and timers are served there. */
class DirectHost::Frame final : public IPlugFrame, public Linux::IRunLoop
{
public:
    Frame()
    {
        window.setSize (400, 300);
        // The window must be on the desktop before an editor is attached, as only then does it
        // have a native handle to give.
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~Frame()
    {
        // The view goes first, while the run loop it may still call is whole. Descriptors left
        // after that are unregistered because their callbacks hold a pointer to this frame.
        if (view != nullptr)
            detach();

        for (const auto& entry : handlers)
            juce::LinuxEventLoop::unregisterFdCallback (entry.first);
    }

    bool attach (IPtr<IPlugView> editor)
    {
        view = editor;

        // The frame is set before the view is attached, so the view can already find the run loop
        // through it while attaching. If either step fails the view is forgotten, and the
        // destructor will not detach something that was never attached.
        if (view->setFrame (this) != kResultTrue
            || view->attached (window.getWindowHandle(), kPlatformTypeX11EmbedWindowID) != kResultTrue)
        {
            view->setFrame (nullptr);
            view = nullptr;
            return false;
        }

        return true;
    }

    // Needs an attached view. It is told of its removal while it still has its frame, and only
    // then loses the frame and this host's reference.
    void detach()
    {
        view->removed();
        view->setFrame (nullptr);
        view = nullptr;
    }

    tresult PLUGIN_API resizeView (IPlugView* resized, ViewRect* size) override
    {
        return resized != nullptr && size != nullptr ? resized->onSize (size) : kInvalidArgument;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        auto& list = handlers[fd];

        // One callback serves all handlers of a descriptor, so it is registered with the first of
        // them only; later ones just join the list.
        if (list.empty())
        {
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int ready)
            {
                for (auto* h : handlers[ready])
                    h->onFDIsSet (ready);
            });
        }

        list.push_back (handler);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        // A handler may be listed under several descriptors, so all lists are searched. A
        // descriptor whose last handler leaves is no longer watched; erase already gives the next
        // entry, hence the step forward only in the other branch.
        for (auto entry = handlers.begin(); entry != handlers.end();)
        {
            auto& list = entry->second;
            list.erase (std::remove (list.begin(), list.end(), handler), list.end());

            if (list.empty())
            {
                juce::LinuxEventLoop::unregisterFdCallback (entry->first);
                entry = handlers.erase (entry);
            }
            else
            {
                ++entry;
            }
        }

        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds <= 0)
            return kInvalidArgument;

        // Built in place in a list, whose elements never move: a running timer must keep its
        // address.
        timers.emplace_back (handler, (int) milliseconds);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        // Removing an entry destroys its caller, which stops the timer; every timer of this
        // handler goes at once.
        timers.remove_if ([handler] (const TimerCaller& t) { return t.handler == handler; });
        return kResultTrue;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *obj = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *obj = static_cast<Linux::IRunLoop*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }

        // No reference is added, as the count here is a constant and the frame's life is decided
        // by its host alone.
        return kResultOk;
    }

    // Owned by its host, which outlives the view's hold on it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct TimerCaller final : private juce::Timer
    {
        TimerCaller (Linux::ITimerHandler* h, int interval) : handler (h) { startTimer (interval); }
        // Stopped here, while the object is still whole, so that no tick can reach a caller being
        // destroyed.
        ~TimerCaller() override { stopTimer(); }
        void timerCallback() override { handler->onTimer(); }

        Linux::ITimerHandler* handler;
    };

    juce::Component window;
    IPtr<IPlugView> view;
    std::unordered_map<Linux::FileDescriptor, std::vector<Linux::IEventHandler*>> handlers;
    std::list<TimerCaller> timers;
};

//==============================================================================
DirectHost::DirectHost (const juce::File& bundle, double sampleRate, int samplesPerBlock, Announced announced)
    : blockSize (samplesPerBlock), announcedAfterRestores (announced)
{
    // Covers the whole start, so callbacks during loading count as made inside a host call. Each
    // early return below leaves processing false, and processBlocks then does nothing.
    const HostCall call (*this);
    // A bundle called Name.vst3 is expected to hold Contents/x86_64-linux/Name.so.
    const auto binary = bundle.getChildFile ("Contents/x86_64-linux/" + bundle.getFileNameWithoutExtension() + ".so");

    if (! library.open (binary.getFullPathName()))
        return;

    using Entry = bool (*) (void*);
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();

    // The module's entry function has to run, and succeed, before the factory is asked for.
    if (auto entry = (Entry) library.getFunction ("ModuleEntry"); entry == nullptr || ! entry (library.getNativeHandle()))
        return;

    auto getFactory = (GetFactory) library.getFunction ("GetPluginFactory");
    if (getFactory == nullptr)
        return;

    factory = owned (getFactory());
    handler = owned (new Handler (*this));

    // Takes the first audio effect class that can be created; other classes in the factory, such
    // as controllers, are passed over.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            void* made = nullptr;
            if (factory->createInstance (info.cid, Vst::IComponent::iid, &made) == kResultOk)
                component = owned (static_cast<Vst::IComponent*> (made));
        }
    }

    // The component is initialised before the controller is made, because makeController asks it
    // for the controller's class and for its state.
    if (component == nullptr || component->initialize (static_cast<Vst::IHostApplication*> (handler.get())) != kResultOk
        || ! makeController())
        return;

    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        // These ids decide which parameters get a queue in each block and which values are read
        // back.
        ids.push_back (info.id);

        if ((info.flags & Vst::ParameterInfo::kIsProgramChange) != 0)
        {
            program = info.id;
            programSteps = info.stepCount;
        }
    }

    readBackEveryValue();

    processor = FUnknownPtr<Vst::IAudioProcessor> (component);
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, samplesPerBlock, sampleRate };

    // The order is the one VST3 asks for: set up while inactive, then activate, then start
    // processing.
    if (processor != nullptr && processor->setupProcessing (setup) == kResultOk)
    {
        component->setActive (true);
        processing = processor->setProcessing (true) == kResultOk;
    }
}

// Takes things down in the reverse order of their making: the editor before its controller,
// processing before activity, the controller before the component. All references into the plug-in
// are dropped before ModuleExit, since their code lives in the library.
DirectHost::~DirectHost()
{
    const HostCall call (*this);
    frame.reset();

    if (processor != nullptr)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    letControllerGo();

    if (component != nullptr)
        component->terminate();

    processor = nullptr;
    controller = nullptr;
    component = nullptr;
    factory = nullptr;

    using Exit = bool (*)();
    if (auto exit = (Exit) library.getFunction ("ModuleExit"))
        exit();
}

// Makes and starts the controller for the existing component. On failure it returns false before
// the member is set, and the local reference lets go of whatever was made.
bool DirectHost::makeController()
{
    TUID controllerClass;
    void* made = nullptr;

    if (component->getControllerClassId (controllerClass) != kResultOk
        || factory->createInstance (controllerClass, Vst::IEditController::iid, &made) != kResultOk)
        return false;

    auto madeController = owned (static_cast<Vst::IEditController*> (made));
    if (madeController->initialize (static_cast<Vst::IHostApplication*> (handler.get())) != kResultOk)
        return false;

    componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
    controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (madeController);
    // The two halves are linked only if both offer a connection point, each being given the other.
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    controller = madeController;
    controllerTerminated = false;

    // As a host starts a controller: it learns the component's state, then the host hands it
    // its own handler.
    const auto state = getState();
    // The stream works on the block's own memory without copying it, so the block must outlive the
    // stream.
    MemoryStream stream (const_cast<void*> (state.getData()), (TSize) state.getSize());
    controller->setComponentState (&stream);
    controller->setComponentHandler (handler);
    return true;
}

// May be called after a test has already disconnected or terminated the controller: disconnect
// does nothing the second time, and the flag prevents a second terminate.
void DirectHost::letControllerGo()
{
    const HostCall call (*this, HostCall::Locked::yes);
    disconnect();

    if (controller != nullptr && ! controllerTerminated)
    {
        controller->setComponentHandler (nullptr);
        terminateController();
    }
}

// The component stays alive throughout, so the new controller starts from its present state, and
// the values shown are then read from the new controller.
void DirectHost::renewController()
{
    letControllerGo();
    controller = nullptr;

    const HostCall call (*this);
    makeController();
    readBackEveryValue();
}

bool DirectHost::showEditorWithRunLoop()
{
    const HostCall call (*this);

    if (! DesktopHost::hasDisplay())
        return false;

    DesktopHost::tolerateXErrors();

    IPtr<IPlugView> view = owned (controller->createView (Vst::ViewType::kEditor));
    if (view == nullptr)
        return false;

    // The frame has to exist before attaching, as it is the window and run loop the view is given.
    // It is kept only if attaching succeeds.
    frame = std::make_unique<Frame>();

    if (! frame->attach (view))
    {
        frame.reset();
        return false;
    }

    return true;
}

void DirectHost::hideEditor()
{
    const HostCall call (*this);
    // The frame's destructor detaches the view.
    frame.reset();
}

void DirectHost::disconnect()
{
    const HostCall call (*this, HostCall::Locked::yes);

    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }

    // Cleared so that a later call, such as the one in letControllerGo, finds nothing left to
    // part.
    componentPoint = nullptr;
    controllerPoint = nullptr;
}

void DirectHost::terminateController()
{
    const HostCall call (*this, HostCall::Locked::yes);
    // Set first, so that letControllerGo will not terminate this controller again; the reference
    // itself is kept.
    controllerTerminated = true;
    controller->terminate();
}

double DirectHost::hostValue (Vst::ParamID id) const
{
    const std::lock_guard<std::mutex> sl (lock);
    const auto found = view.find (id);
    // Normalised values run from 0 to 1, so -1 cannot be mistaken for one: it means this host has
    // no value for the id.
    return found != view.end() ? found->second : -1.0;
}

double DirectHost::controllerValue (Vst::ParamID id) const
{
    // Asks the plug-in itself, so the answer can differ from hostValue, which gives what this host
    // last recorded.
    return controller->getParamNormalized (id);
}

void DirectHost::edit (Vst::ParamID id, double normalised)
{
    const HostCall call (*this, HostCall::Locked::no, id == program ? HostCall::Choice::program : HostCall::Choice::none);
    {
        // Recorded first, and the lock released before the controller is told: the controller may
        // answer with performEdit on this same thread, which takes the lock again.
        const std::lock_guard<std::mutex> sl (lock);
        view[id] = normalised;
        waiting[id] = normalised;
    }

    controller->setParamNormalized (id, normalised);
}

juce::MemoryBlock DirectHost::getState()
{
    const HostCall call (*this);
    MemoryStream stream;
    component->getState (&stream);
    return { stream.getData(), (size_t) stream.getSize() };
}

void DirectHost::setState (const juce::MemoryBlock& state)
{
    const HostCall call (*this, HostCall::Locked::yes);
    MemoryStream stream (const_cast<void*> (state.getData()), (TSize) state.getSize());
    component->setState (&stream);
    // The component's reading moved the position, so the stream is rewound for the controller to
    // read the same state from its start.
    stream.seek (0, IBStream::kIBSeekSet, nullptr);
    controller->setComponentState (&stream);
    readBackEveryValue();

    // Edits made before the project was opened are not sent after it; what the plug-in
    // announced is, where this host keeps it.
    const std::lock_guard<std::mutex> sl (lock);
    waiting.clear();
}

void DirectHost::readBackEveryValue()
{
    // The values are gathered without the lock, because the plug-in is called for each one. The
    // finished map then replaces the old one whole, so other threads never see it half filled.
    std::map<Vst::ParamID, double> values;
    for (const auto id : ids)
        values[id] = controller->getParamNormalized (id);

    const std::lock_guard<std::mutex> sl (lock);
    view = std::move (values);
}

void DirectHost::noteHostThread()
{
    const std::lock_guard<std::mutex> sl (lock);
    hostThreads.insert (std::this_thread::get_id());
}

// Runs on whatever thread the plug-in calls from, and comes first in each edit and restart
// callback. It counts what a stricter host would object to and lets the call go on.
void DirectHost::callBack (Call call)
{
    ++calls;

    // A performEdit while a program is being chosen is counted apart. A beginEdit during that same
    // choice still counts as an ordinary callback inside a host call.
    if (hostCallDepth > 0)
        ++(call == Call::performEdit && choosingAProgram ? toldInsideProgramChoices : insideHostCalls);

    {
        const std::lock_guard<std::mutex> sl (lock);
        fromOtherThreads += hostThreads.count (std::this_thread::get_id()) == 0 ? 1 : 0;
    }

    if (guarded)
    {
        // Waiting for a lock this very thread holds would never end, so the case is counted
        // instead. Otherwise the lock is tried for two seconds and let go at once; running out of
        // time means another thread kept holding it.
        if (hostLockOwner.load() == std::this_thread::get_id())
            ++wouldDeadlock;
        // Until the system clock's time, not for a duration: libstdc++ waits for a duration
        // with a call ThreadSanitizer does not see, and it then takes the unlock for a fault.
        else if (hostLock.try_lock_until (std::chrono::system_clock::now() + std::chrono::seconds (2)))
            hostLock.unlock();
        else
            ++gaveUp;
    }

    // Called with neither lock taken by this function, so the test's function can use the host's
    // own methods.
    if (onCall)
        onCall (call);

    if (! callsBack)
        return;

    // Shared with the asking thread, which may outlive this call when it is let go.
    struct Asking
    {
        std::mutex lock;
        std::condition_variable answered;
        bool done = false;
    };

    auto asking = std::make_shared<Asking>();
    // A reference of its own keeps the component alive for the asking thread. That thread calls
    // the component directly, not through this host, so it is not noted as a host thread.
    IPtr<Vst::IComponent> plugIn = component;

    std::thread ([asking, plugIn]
    {
        MemoryStream stream;
        plugIn->getState (&stream);
        const std::lock_guard<std::mutex> sl (asking->lock);
        asking->done = true;
        asking->answered.notify_all();
    }).detach();

    std::unique_lock<std::mutex> sl (asking->lock);
    // While the plug-in waits in its callback, another thread asks for its state. If that needs
    // something the calling thread holds, no answer comes and the call counts as stuck after 20
    // seconds. The condition also covers an answer given before the wait began.
    if (! asking->answered.wait_for (sl, std::chrono::seconds (20), [&asking] { return asking->done; }))
        ++stuckCalls;
}

void DirectHost::processBlocks (int blocks, const std::function<void (const std::function<void()>& process)>& around)
{
    if (! processing)
        return;

    const HostCall call (*this);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* channels[] = { left.data(), right.data() };

    for (int block = 0; block < blocks; ++block)
    {
        // Made anew for each block and before the processor runs, so the allocations for the
        // queues happen outside its call.
        Changes in (ids), out (ids);
        {
            const std::lock_guard<std::mutex> sl (lock);
            // Points at one offset: the last one added is the value.
            for (const auto& [id, value] : waiting)
            {
                int32 index = 0, point = 0;
                in.addParameterData (id, index)->addPoint (0, value, point);
            }

            // With 5 blocks processed and a lateness of 2, a value is due at 7: the next two
            // blocks go without it and the third carries it. The search stops at the first entry
            // not yet due, so announcements keep their order. Being added after the waiting
            // values, an announced one wins over them.
            while (! announced.empty() && announced.front().dueBlock <= blocksProcessed)
            {
                int32 index = 0, point = 0;
                in.addParameterData (announced.front().id, index)->addPoint (0, announced.front().value, point);
                announced.pop_front();
            }

            // Cleared under the same lock as the reading, so an edit from another thread lands
            // either in this block or in the next, and is not lost between.
            waiting.clear();
        }

        Vst::AudioBusBuffers output;
        output.numChannels = 2;
        output.silenceFlags = 0;
        output.channelBuffers32 = channels;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 0;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputParameterChanges = &in;
        data.outputParameterChanges = &out;
        const std::function<void()> process = [&] { processor->process (data); };

        // A given wrapper has to call process itself; otherwise this block is not processed,
        // though it is still counted.
        if (around)
            around (process);
        else
            process();

        // What the processor changed goes to the controller, and this host shows it.
        for (auto* queue : out.used)
        {
            // The processor may ask for a queue and add no point to it, and then there is no last
            // value to pass on.
            if (queue->getPointCount() == 0)
                continue;

            // The controller is told before the lock is taken, as it may call back. The value is
            // not put among the waiting ones, so it is not sent back to the processor.
            controller->setParamNormalized (queue->getParameterId(), queue->last());
            const std::lock_guard<std::mutex> sl (lock);
            view[queue->getParameterId()] = queue->last();
        }

        const std::lock_guard<std::mutex> sl (lock);
        // Counted under the lock because performEdit, possibly on another thread, reads it to work
        // out when an announcement is due.
        ++blocksProcessed;
    }
}
} // namespace dravo::test
