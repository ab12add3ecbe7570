#include "host/DirectHost.h"

#include <pluginterfaces/base/smartpointer.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace dravo::test
{
using namespace Steinberg;

namespace
{
/** One parameter's points of one block. */
class Queue final : public Vst::IParamValueQueue
{
public:
    explicit Queue (Vst::ParamID parameter) : id (parameter) {}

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

    double last() const { return points.back().second; }

private:
    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};
} // namespace

/** The parameter changes of one block, in or out. */
struct DirectHost::Changes final : public Vst::IParameterChanges
{
    int32 PLUGIN_API getParameterCount() override { return (int32) queues.size(); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? queues[(size_t) index].get() : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (size_t i = 0; i < queues.size(); ++i)
        {
            if (queues[i]->getParameterId() == id)
            {
                index = (int32) i;
                return queues[i].get();
            }
        }

        index = (int32) queues.size();
        queues.push_back (std::make_unique<Queue> (id));
        return queues.back().get();
    }

    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    std::vector<std::unique_ptr<Queue>> queues;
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
        host.callBack (Call::performEdit);
        const std::lock_guard<std::mutex> sl (host.lock);
        host.view[id] = value;

        if (host.announcedAfterRestores == Announced::sentAfterARestore)
            host.announced.emplace_back (id, value);
        else
            host.waiting[id] = value;

        return kResultTrue;
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        host.callBack (Call::restartComponent);

        if ((flags & Vst::kParamValuesChanged) != 0)
            host.readBackEveryValue();

        return kResultTrue;
    }

    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16 text[] = u"Dravo direct host";
        std::memcpy (name, text, sizeof (text));
        return kResultTrue;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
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
        const auto left = --references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    DirectHost& host;
    std::atomic<uint32> references { 1 };
};

//==============================================================================
DirectHost::DirectHost (const juce::File& bundle, double sampleRate, int samplesPerBlock, Announced announced)
    : blockSize (samplesPerBlock), announcedAfterRestores (announced)
{
    const auto binary = bundle.getChildFile ("Contents/x86_64-linux/" + bundle.getFileNameWithoutExtension() + ".so");

    if (! library.open (binary.getFullPathName()))
        return;

    using Entry = bool (*) (void*);
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();

    if (auto entry = (Entry) library.getFunction ("ModuleEntry"); entry == nullptr || ! entry (library.getNativeHandle()))
        return;

    auto getFactory = (GetFactory) library.getFunction ("GetPluginFactory");
    if (getFactory == nullptr)
        return;

    factory = owned (getFactory());
    handler = owned (new Handler (*this));
    auto* context = static_cast<Vst::IHostApplication*> (handler.get());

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

    TUID controllerClass;
    if (component == nullptr || component->initialize (context) != kResultOk
        || component->getControllerClassId (controllerClass) != kResultOk)
        return;

    void* made = nullptr;
    if (factory->createInstance (controllerClass, Vst::IEditController::iid, &made) != kResultOk)
        return;

    auto madeController = owned (static_cast<Vst::IEditController*> (made));
    if (madeController->initialize (context) != kResultOk)
        return;

    componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
    controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (madeController);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }

    controller = madeController;

    // As a host starts a plug-in: the controller learns the component's state, then the host
    // hands it its own handler and reads every parameter.
    setState (getState());
    controller->setComponentHandler (handler);

    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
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

    if (processor != nullptr && processor->setupProcessing (setup) == kResultOk)
    {
        component->setActive (true);
        processing = processor->setProcessing (true) == kResultOk;
    }
}

DirectHost::~DirectHost()
{
    if (processor != nullptr)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }

    disconnect();

    if (controller != nullptr && ! controllerTerminated)
    {
        controller->setComponentHandler (nullptr);
        controller->terminate();
    }

    if (component != nullptr)
        component->terminate();

    componentPoint = nullptr;
    controllerPoint = nullptr;
    processor = nullptr;
    controller = nullptr;
    component = nullptr;
    factory = nullptr;

    using Exit = bool (*)();
    if (auto exit = (Exit) library.getFunction ("ModuleExit"))
        exit();
}

void DirectHost::disconnect()
{
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->disconnect (controllerPoint);
        controllerPoint->disconnect (componentPoint);
    }

    componentPoint = nullptr;
    controllerPoint = nullptr;
}

void DirectHost::terminateController()
{
    controllerTerminated = true;
    controller->terminate();
}

double DirectHost::hostValue (Vst::ParamID id) const
{
    const std::lock_guard<std::mutex> sl (lock);
    const auto found = view.find (id);
    return found != view.end() ? found->second : -1.0;
}

double DirectHost::controllerValue (Vst::ParamID id) const
{
    return controller->getParamNormalized (id);
}

void DirectHost::edit (Vst::ParamID id, double normalised)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        view[id] = normalised;
        waiting[id] = normalised;
    }

    controller->setParamNormalized (id, normalised);
}

juce::MemoryBlock DirectHost::getState()
{
    MemoryStream stream;
    component->getState (&stream);
    return { stream.getData(), (size_t) stream.getSize() };
}

void DirectHost::setState (const juce::MemoryBlock& state)
{
    MemoryStream stream (const_cast<void*> (state.getData()), (TSize) state.getSize());
    component->setState (&stream);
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
    std::map<Vst::ParamID, double> values;
    for (const auto id : ids)
        values[id] = controller->getParamNormalized (id);

    const std::lock_guard<std::mutex> sl (lock);
    view = std::move (values);
}

void DirectHost::callBack (Call call)
{
    ++calls;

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
    if (! asking->answered.wait_for (sl, std::chrono::seconds (20), [&asking] { return asking->done; }))
        ++stuckCalls;
}

void DirectHost::processBlocks (int blocks)
{
    if (! processing)
        return;

    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* channels[] = { left.data(), right.data() };

    for (int block = 0; block < blocks; ++block)
    {
        Changes in, out;
        {
            const std::lock_guard<std::mutex> sl (lock);
            // Points at one offset: the last one added is the value.
            for (const auto& [id, value] : waiting)
            {
                int32 index = 0, point = 0;
                in.addParameterData (id, index)->addPoint (0, value, point);
            }

            for (const auto& [id, value] : announced)
            {
                int32 index = 0, point = 0;
                in.addParameterData (id, index)->addPoint (0, value, point);
            }

            waiting.clear();
            announced.clear();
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
        processor->process (data);

        // What the processor changed goes to the controller, and this host shows it.
        for (const auto& queue : out.queues)
        {
            if (queue->getPointCount() == 0)
                continue;

            controller->setParamNormalized (queue->getParameterId(), queue->last());
            const std::lock_guard<std::mutex> sl (lock);
            view[queue->getParameterId()] = queue->last();
        }
    }
}
} // namespace dravo::test
