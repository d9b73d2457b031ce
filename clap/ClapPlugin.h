// One CLAP plug-in instance around the product's JUCE audio processor.
#pragma once

#include "clap/ClapAbi.h"
#include "clap/ClapMessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace kestrune::clap
{
// Adapts a JUCE processor to the CLAP plug-in interface: the host holds a plain struct, and self
// turns that struct back into this object. Parameter events from the host come in through process
// or flush, while the listener callbacks report changes made by the processor or its editor. Those
// changes travel to the host as OutEvents in two queues, one for the thread running process and a
// locked one for other threads. Work still pending, such as a rescan, is noted in atomic flags.
class ClapEditorHost;

// The processor's listener, public so that the realtime tests can call it as JUCE does.
class ClapPlugin : public juce::AudioProcessorListener
{
public:
    ClapPlugin (const clapabi::Host* host, const clapabi::PluginDescriptor* descriptor);
    // Must be defined where ClapEditorHost is a complete type, because destroying the editorHost
    // pointer needs it; an inline default here would not compile against the forward declaration.
    ~ClapPlugin() override;

    // Points into this object, so the host's pointer is valid only while the instance lives.
    const clapabi::Plugin* clapPlugin() const noexcept { return &plugin; }
    // Ownership stays here; the result is null while no processor is held.
    juce::AudioProcessor* audioProcessor() const noexcept { return processor.get(); }

    static clapabi::Id paramIdFor (const juce::String& parameterId) noexcept;

private:
    struct ParamEntry
    {
        juce::RangedAudioParameter* parameter = nullptr;
        clapabi::Id id = clapabi::invalidId;
        uint32_t flags = 0;
    };

    enum class OutKind : uint8_t
    {
        Value,
        GestureBegin,
        GestureEnd
    };

    // The gesture callbacks bring an index but no number, so value matters only for the Value
    // kind.
    struct OutEvent
    {
        OutKind kind;
        int index;
        double value;
    };

    class PlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override;
        void update (const clapabi::TransportEvent* transport, int64_t steadyTime, double sampleRate) noexcept;

    private:
        PositionInfo info;
        // Keeps "no position known" apart from a default PositionInfo, which looks like a real
        // position at zero. CLAP passes a null transport when the host runs free.
        bool valid = false;
    };

    // pluginData must have been stored as a ClapPlugin pointer. A base-class pointer put through
    // void* would not be adjusted back by this cast, and null would be dereferenced.
    static ClapPlugin& self (const clapabi::Plugin* p) { return *static_cast<ClapPlugin*> (p->pluginData); }

    // Lifecycle
    bool init();
    bool attachProcessor();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    int32_t process (const clapabi::Process& data);
    const void* getExtension (const char* id) const;
    void onMainThread();
    // Registers with the host's timer and fd services; from init on, never inside it.
    void startMessagePump();

    // Parameters
    int indexForId (clapabi::Id id) const noexcept;
    bool getParamInfo (uint32_t index, clapabi::ParamInfo& info) const;
    bool getParamValue (clapabi::Id id, double& value) const;
    bool valueToText (clapabi::Id id, double value, char* text, uint32_t capacity) const;
    bool textToValue (clapabi::Id id, const char* text, double& value) const;
    // CLAP does not let flush overlap process, which is what keeps a single reader on the outgoing
    // queues.
    void flush (const clapabi::InputEvents* in, const clapabi::OutputEvents* out);
    void applyEvent (const clapabi::EventHeader& event) noexcept;
    void setFromHost (int index, double plainValue) noexcept;
    void writeOutEvents (const clapabi::OutputEvents* out) noexcept;
    void pushOutEvent (OutEvent event);

    // State
    bool saveState (const clapabi::OutputStream& stream);
    bool loadState (const clapabi::InputStream& stream);

    uint32_t latency() const;
    uint32_t tail() const;
    bool setRenderMode (int32_t mode);

    bool isMainThread() const;
    void checkMainThread (const char* call) const;
    void log (clapabi::LogSeverity severity, const char* message) const;

public:
    // AudioProcessorListener: changes made by the processor or its editor.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

private:
    void processSubBlock (float* const* outputs, uint32_t start, uint32_t length) noexcept;

    friend class ClapEditorHost;
    friend struct ClapCallbacks;
    friend struct ClapGuiCallbacks;

    clapabi::Plugin plugin{};
    const clapabi::Host* host;

    // A CLAP host may lack an extension, so these pointers can remain null and need a check before
    // use.
    const clapabi::HostParams* hostParams = nullptr;
    const clapabi::HostLatency* hostLatency = nullptr;
    const clapabi::HostTail* hostTail = nullptr;
    const clapabi::HostState* hostState = nullptr;
    const clapabi::HostGui* hostGui = nullptr;
    const clapabi::HostThreadCheck* threadCheck = nullptr;
    const clapabi::HostLog* hostLog = nullptr;

    // Members are destroyed in reverse order: the editor host goes first, then the processor, the
    // message pump and finally JUCE's own set-up. Reordering these four lines would change that.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceSystem;
    std::unique_ptr<ClapMessagePump> messagePump;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ClapEditorHost> editorHost;
    std::vector<ParamEntry> params;
    // A plain vector neither sorts its pairs nor rejects duplicate ids; whoever fills it must see
    // to both.
    std::vector<std::pair<clapabi::Id, int>> idToIndex;
    PlayHead playHead;

    // Changes on their way to the host, one reader (the process or flush call) and one writer per queue.
    struct OutQueue
    {
        // AbstractFifo keeps one slot free to tell full from empty, so 2047 events fit.
        static constexpr int size = 2048;
        bool push (const OutEvent& event) noexcept;
        template <typename Send> void drain (Send&& send) noexcept;

        juce::AbstractFifo fifo{ size };
        // The slots are allocated with the queue, so storing an event need not allocate.
        std::vector<OutEvent> events = std::vector<OutEvent> (size);
    };
    // Threads other than the one in process (the editor's, the host's) write under the spin lock; the
    // thread running process writes its own queue without one.
    OutQueue sharedOut, processOut;
    juce::SpinLock sharedOutLock;
    std::atomic<juce::Thread::ThreadID> processThread{ nullptr };
    // -1 matches no parameter index and so stands for "none".
    std::atomic<int> applyingHostIndex{ -1 };
    std::atomic<bool> loadingState{ false };

    juce::AudioBuffer<float> scratch;
    juce::AudioBuffer<float> blockView;
    juce::MidiBuffer midi;
    double sampleRate = 44100.0;
    uint32_t maxFrames = 0;
    std::atomic<bool> active{ false };
    bool processing = false;
    uint32_t lastTail = 0;
    std::atomic<bool> latencyChanged{ false };
    std::atomic<bool> restartRequested{ false };
    // CLAP wants rescans and dirty marks on the main thread, but JUCE may report changes from
    // another, hence the atomics. Raising a flag twice still leaves one request.
    std::atomic<bool> rescanValuesPending{ false };
    std::atomic<bool> rescanInfoPending{ false };
    std::atomic<bool> markDirtyPending{ false };
};
} // namespace kestrune::clap
