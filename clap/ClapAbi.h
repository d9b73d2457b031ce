// Our declarations of the parts of the CLAP plug-in ABI (version 1.2) that the CLAP layer and its test host use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace clapabi
{
using Id = uint32_t;
// All bits set stands for no id, for example a port without an in-place partner.
inline constexpr Id invalidId = 0xFFFFFFFFu;
// These sizes fix the arrays inside the info structs, terminator included; changing one moves
// every field behind it.
inline constexpr uint32_t nameSize = 256;
inline constexpr uint32_t pathSize = 1024;

struct Version
{
    uint32_t major, minor, revision;
};
inline constexpr Version abiVersion{ 1, 2, 10 };

// Only the major number counts: 1.0.0 passes and 0.26.0 fails, since the 0.x releases came before
// the stable ABI.
inline constexpr bool isCompatible (Version v)
{
    return v.major >= 1;
}

// Declared ahead because the factory's function pointers name both types before their definitions.
struct Host;
struct Plugin;

// The host calls init before asking for a factory and deinit last. getFactory returns an untyped
// pointer that the caller casts according to the id it asked for, or null for an unknown id.
struct PluginEntry
{
    Version version;
    bool (*init) (const char* modulePath);
    void (*deinit)();
    const void* (*getFactory) (const char* factoryId);
};

// Ids such as this one are compared as text, not by address, since host and plug-in each hold
// their own copy.
inline constexpr const char* pluginFactoryId = "clap.plugin-factory";

// features is an array of strings ended by a null pointer; there is no separate count.
struct PluginDescriptor
{
    Version version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manualUrl;
    const char* supportUrl;
    const char* versionText;
    const char* description;
    const char* const* features;
};

// Descriptors are enumerated by index below getPluginCount, but an instance is created by the
// descriptor's id. A created plug-in still needs its init call before other use.
struct PluginFactory
{
    uint32_t (*getPluginCount) (const PluginFactory*);
    const PluginDescriptor* (*getPluginDescriptor) (const PluginFactory*, uint32_t index);
    const Plugin* (*createPlugin) (const PluginFactory*, const Host*, const char* pluginId);
};

// Each callback takes the Host itself, from which the host finds its own object through hostData.
// The request functions only ask: requestCallback leads to a later onMainThread call. A plug-in
// may not query extensions before its init has been called.
struct Host
{
    Version version;
    void* hostData;
    const char* name;
    const char* vendor;
    const char* url;
    const char* versionText;
    const void* (*getExtension) (const Host*, const char* extensionId);
    void (*requestRestart) (const Host*);
    void (*requestProcess) (const Host*);
    void (*requestCallback) (const Host*);
};

// Events
inline constexpr uint16_t coreEventSpace = 0;

// These numbers have meaning only in coreEventSpace; another space may reuse them, so spaceId is
// checked before type. The 16-bit base matches EventHeader::type.
enum EventType : uint16_t
{
    eventNoteOn = 0,
    eventNoteOff = 1,
    eventNoteChoke = 2,
    eventNoteEnd = 3,
    eventNoteExpression = 4,
    eventParamValue = 5,
    eventParamMod = 6,
    eventParamGestureBegin = 7,
    eventParamGestureEnd = 8,
    eventTransport = 9,
    eventMidi = 10,
    eventMidiSysex = 11,
    eventMidi2 = 12,
};

enum EventFlags : uint32_t
{
    eventIsLive = 1u << 0,
    eventDontRecord = 1u << 1,
};

// size covers the whole event with its header, 56 for a ParamValueEvent, so a reader can recognise
// the extent of a type it does not know. time is a sample offset within the current block.
struct EventHeader
{
    uint32_t size;
    uint32_t time;
    uint16_t spaceId;
    uint16_t type;
    uint32_t flags;
};

// The header comes first so that an EventHeader pointer can be cast once space and type are
// checked. value is in the parameter's own range, not normalised. cookie repeats the one from
// ParamInfo and may be null. For noteId, portIndex, channel and key, -1 matches everything.
struct ParamValueEvent
{
    EventHeader header;
    Id paramId;
    void* cookie;
    int32_t noteId;
    int16_t portIndex;
    int16_t channel;
    int16_t key;
    double value;
};

// Begin and end share this layout; only header.type tells them apart.
struct ParamGestureEvent
{
    EventHeader header;
    Id paramId;
};

// The first four bits tell which TransportEvent fields are valid, so tempo must not be read
// without transportHasTempo.
enum TransportFlags : uint32_t
{
    transportHasTempo = 1u << 0,
    transportHasBeatsTimeline = 1u << 1,
    transportHasSecondsTimeline = 1u << 2,
    transportHasTimeSignature = 1u << 3,
    transportIsPlaying = 1u << 4,
    transportIsRecording = 1u << 5,
    transportIsLoopActive = 1u << 6,
    transportIsWithinPreRoll = 1u << 7,
};

// Beat and second positions are fixed point with 31 fractional bits.
inline constexpr double fixedPointFactor = 2147483648.0;

// Positions are divided by fixedPointFactor to get beats or seconds: beat 2.5 is stored as
// 5368709120, which already needs more than 32 bits. tempo is in beats per minute and
// tempoIncrement is its change per sample.
struct TransportEvent
{
    EventHeader header;
    uint32_t flags;
    int64_t songPosBeats;
    int64_t songPosSeconds;
    double tempo;
    double tempoIncrement;
    int64_t loopStartBeats;
    int64_t loopEndBeats;
    int64_t loopStartSeconds;
    int64_t loopEndSeconds;
    int64_t barStart;
    int32_t barNumber;
    uint16_t timeSignatureNumerator;
    uint16_t timeSignatureDenominator;
};

// Valid indices run below size(), and the events come sorted by time, which lets a block be split
// at each event in one pass.
struct InputEvents
{
    void* context;
    uint32_t (*size) (const InputEvents*);
    const EventHeader* (*get) (const InputEvents*, uint32_t index);
};

// Events are pushed in time order. The list takes a copy, so the event can live on the caller's
// stack; false means it was not accepted.
struct OutputEvents
{
    void* context;
    bool (*tryPush) (const OutputEvents*, const EventHeader*);
};

// Processing
struct AudioBuffer
{
    // One pointer per channel, in either the 32-bit or the 64-bit array according to the sample
    // format in use.
    float** data32;
    double** data64;
    uint32_t channelCount;
    uint32_t latency;
    // Bit n set means channel n holds a single value for the whole block; 3 marks both channels of
    // a stereo buffer. It is a hint, and the samples must still be written.
    uint64_t constantMask;
};

// The two audio counts are ports, not channels; each AudioBuffer has its own channelCount.
// steadyTime is -1 when the host has no such clock, and transport is null when there is no
// timeline.
struct Process
{
    int64_t steadyTime;
    uint32_t framesCount;
    const TransportEvent* transport;
    const AudioBuffer* audioInputs;
    AudioBuffer* audioOutputs;
    uint32_t audioInputsCount;
    uint32_t audioOutputsCount;
    const InputEvents* inEvents;
    const OutputEvents* outEvents;
};

// After processError the output is discarded. processTail lets the host consult the tail
// extension, and processSleep allows it to stop calling until an event or new input arrives.
enum ProcessStatus : int32_t
{
    processError = 0,
    processContinue = 1,
    processContinueIfNotQuiet = 2,
    processTail = 3,
    processSleep = 4,
};

// The order is init, activate, startProcessing, process, then stopProcessing, deactivate and
// destroy. startProcessing, stopProcessing, reset and process belong to the audio thread;
// activation and destruction belong to the main thread. process receives between minFrames and
// maxFrames frames.
struct Plugin
{
    const PluginDescriptor* desc;
    void* pluginData;
    bool (*init) (const Plugin*);
    void (*destroy) (const Plugin*);
    bool (*activate) (const Plugin*, double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void (*deactivate) (const Plugin*);
    bool (*startProcessing) (const Plugin*);
    void (*stopProcessing) (const Plugin*);
    void (*reset) (const Plugin*);
    int32_t (*process) (const Plugin*, const Process*);
    const void* (*getExtension) (const Plugin*, const char* extensionId);
    void (*onMainThread) (const Plugin*);
};

// Streams: both may move fewer bytes than asked; read returns 0 at the end and -1 on error.
struct InputStream
{
    // Carries the stream owner's state. Readers loop: a request for 100 bytes may return 60, then
    // 40, and only 0 marks the end.
    void* context;
    int64_t (*read) (const InputStream*, void* buffer, uint64_t size);
};

// Writers advance by the returned count and repeat until everything is out; -1 ends the attempt.
struct OutputStream
{
    void* context;
    int64_t (*write) (const OutputStream*, const void* buffer, uint64_t size);
};

// Audio ports
inline constexpr const char* extAudioPorts = "clap.audio-ports";
inline constexpr const char* portMono = "mono";
inline constexpr const char* portStereo = "stereo";

enum AudioPortFlags : uint32_t
{
    portIsMain = 1u << 0,
    portSupports64Bits = 1u << 1,
    portPrefers64Bits = 1u << 2,
    portRequiresCommonSampleSize = 1u << 3,
};

// id stays the same for a port while the index is only its place in the list. inPlacePair names
// the port of the opposite direction that may share its buffer, or is invalidId.
struct AudioPortInfo
{
    Id id;
    char name[nameSize];
    uint32_t flags;
    uint32_t channelCount;
    const char* portType;
    Id inPlacePair;
};

// Inputs and outputs are counted and indexed separately, so index 0 exists once per direction.
struct PluginAudioPorts
{
    uint32_t (*count) (const Plugin*, bool isInput);
    bool (*get) (const Plugin*, uint32_t index, bool isInput, AudioPortInfo* info);
};

// Parameters
inline constexpr const char* extParams = "clap.params";

// The bits have gaps: 6 to 9 and 11 to 14 belong to the ABI's per-note, key, channel and port
// variants and cannot be reused for something else.
enum ParamInfoFlags : uint32_t
{
    paramIsStepped = 1u << 0,
    paramIsPeriodic = 1u << 1,
    paramIsHidden = 1u << 2,
    paramIsReadonly = 1u << 3,
    paramIsBypass = 1u << 4,
    paramIsAutomatable = 1u << 5,
    paramIsModulatable = 1u << 10,
    paramRequiresProcess = 1u << 15,
    paramIsEnum = 1u << 16,
};

// Hosts store automation under id, so it must stay stable; cookie is handed back in events to
// speed up the lookup. module is a path with slashes that groups parameters.
struct ParamInfo
{
    Id id;
    uint32_t flags;
    void* cookie;
    char name[nameSize];
    char module[pathSize];
    double minValue;
    double maxValue;
    double defaultValue;
};

// getInfo goes by index, the others by id. valueToText may write at most capacity bytes with the
// terminator. flush moves parameter events while no processing happens and must not run at the
// same time as process.
struct PluginParams
{
    uint32_t (*count) (const Plugin*);
    bool (*getInfo) (const Plugin*, uint32_t index, ParamInfo* info);
    bool (*getValue) (const Plugin*, Id paramId, double* value);
    bool (*valueToText) (const Plugin*, Id paramId, double value, char* text, uint32_t capacity);
    bool (*textToValue) (const Plugin*, Id paramId, const char* text, double* value);
    void (*flush) (const Plugin*, const InputEvents* in, const OutputEvents* out);
};

// The flags combine. paramRescanAll covers changes such as added or removed parameters and is
// allowed only while the plug-in is deactivated.
enum ParamRescanFlags : uint32_t
{
    paramRescanValues = 1u << 0,
    paramRescanText = 1u << 1,
    paramRescanInfo = 1u << 2,
    paramRescanAll = 1u << 3,
};

// rescan tells the host what to read again, clear drops its references to one parameter, and
// requestFlush asks for a later flush or process call.
struct HostParams
{
    void (*rescan) (const Host*, uint32_t flags);
    void (*clear) (const Host*, Id paramId, uint32_t flags);
    void (*requestFlush) (const Host*);
};

// State
inline constexpr const char* extState = "clap.state";

struct PluginState
{
    bool (*save) (const Plugin*, const OutputStream*);
    bool (*load) (const Plugin*, const InputStream*);
};

// Tells the host that the saved state is out of date; parameter changes imply this by themselves.
struct HostState
{
    void (*markDirty) (const Host*);
};

// Latency and tail
inline constexpr const char* extLatency = "clap.latency";
inline constexpr const char* extTail = "clap.tail";

// In samples, as is the tail length below.
struct PluginLatency
{
    uint32_t (*get) (const Plugin*);
};

// Latency may change only during activate, so an active plug-in first asks for a restart through
// requestRestart.
struct HostLatency
{
    void (*changed) (const Host*);
};

// A value of INT32_MAX or more means an endless tail.
struct PluginTail
{
    uint32_t (*get) (const Plugin*);
};

struct HostTail
{
    void (*changed) (const Host*);
};

// Render mode
inline constexpr const char* extRender = "clap.render";

enum RenderMode : int32_t
{
    renderRealtime = 0,
    renderOffline = 1,
};

// A true hard real-time requirement tells the host that offline rendering is not possible, as with
// a plug-in that drives hardware.
struct PluginRender
{
    bool (*hasHardRealtimeRequirement) (const Plugin*);
    bool (*set) (const Plugin*, int32_t mode);
};

// GUI
inline constexpr const char* extGui = "clap.gui";
inline constexpr const char* guiApiX11 = "x11";

// api decides which union member is valid; with guiApiX11 it is x11, a window id rather than a
// pointer.
struct GuiWindow
{
    const char* api;
    union
    {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

// The two ratio numbers matter only when preserveAspectRatio is true.
struct GuiResizeHints
{
    bool canResizeHorizontally;
    bool canResizeVertically;
    bool preserveAspectRatio;
    uint32_t aspectRatioWidth;
    uint32_t aspectRatioHeight;
};

// create comes before the sizing, parenting and show calls, and destroy ends the session.
// adjustSize changes the proposed size in place to one the plug-in can use, without applying it;
// setSize applies it.
struct PluginGui
{
    bool (*isApiSupported) (const Plugin*, const char* api, bool isFloating);
    bool (*getPreferredApi) (const Plugin*, const char** api, bool* isFloating);
    bool (*create) (const Plugin*, const char* api, bool isFloating);
    void (*destroy) (const Plugin*);
    bool (*setScale) (const Plugin*, double scale);
    bool (*getSize) (const Plugin*, uint32_t* width, uint32_t* height);
    bool (*canResize) (const Plugin*);
    bool (*getResizeHints) (const Plugin*, GuiResizeHints* hints);
    bool (*adjustSize) (const Plugin*, uint32_t* width, uint32_t* height);
    bool (*setSize) (const Plugin*, uint32_t width, uint32_t height);
    bool (*setParent) (const Plugin*, const GuiWindow* window);
    bool (*setTransient) (const Plugin*, const GuiWindow* window);
    void (*suggestTitle) (const Plugin*, const char* title);
    bool (*show) (const Plugin*);
    bool (*hide) (const Plugin*);
};

// If closed reports wasDestroyed as true, the host still has to call the plug-in's destroy to
// acknowledge it.
struct HostGui
{
    void (*resizeHintsChanged) (const Host*);
    bool (*requestResize) (const Host*, uint32_t width, uint32_t height);
    bool (*requestShow) (const Host*);
    bool (*requestHide) (const Host*);
    void (*closed) (const Host*, bool wasDestroyed);
};

// Timers and file descriptors driven by the host's main loop
inline constexpr const char* extTimerSupport = "clap.timer-support";
inline constexpr const char* extPosixFdSupport = "clap.posix-fd-support";

struct PluginTimerSupport
{
    void (*onTimer) (const Plugin*, Id timerId);
};

// The host writes the new id through timerId, and onTimer receives the same id. The period is a
// request that the host may lengthen.
struct HostTimerSupport
{
    bool (*registerTimer) (const Host*, uint32_t periodMs, Id* timerId);
    bool (*unregisterTimer) (const Host*, Id timerId);
};

enum PosixFdFlags : uint32_t
{
    fdRead = 1u << 0,
    fdWrite = 1u << 1,
    fdError = 1u << 2,
};

// flags tells which of the registered conditions hold. The call may repeat while the descriptor
// stays ready, so the handler should consume the data.
struct PluginPosixFdSupport
{
    void (*onFd) (const Plugin*, int fd, uint32_t flags);
};

struct HostPosixFdSupport
{
    bool (*registerFd) (const Host*, int fd, uint32_t flags);
    bool (*modifyFd) (const Host*, int fd, uint32_t flags);
    bool (*unregisterFd) (const Host*, int fd);
};

// Host services
inline constexpr const char* extThreadCheck = "clap.thread-check";
inline constexpr const char* extLog = "clap.log";

// Lets either side check the threading rules at run time.
struct HostThreadCheck
{
    bool (*isMainThread) (const Host*);
    bool (*isAudioThread) (const Host*);
};

enum LogSeverity : int32_t
{
    logDebug = 0,
    logInfo = 1,
    logWarning = 2,
    logError = 3,
    logFatal = 4,
    logHostMisbehaving = 5,
    logPluginMisbehaving = 6,
};

// Callable from any thread; severity is one of the LogSeverity values.
struct HostLog
{
    void (*log) (const Host*, int32_t severity, const char* message);
};

// Layout checks against the sizes and offsets of the public ABI on 64-bit Linux.
static_assert (sizeof (Version) == 12 && alignof (Version) == 4);
// The 12-byte version is padded to 16 because pointers need 8-byte alignment; three pointers then
// end at 40.
static_assert (sizeof (PluginEntry) == 40 && offsetof (PluginEntry, init) == 16 &&
               offsetof (PluginEntry, getFactory) == 32);
static_assert (sizeof (PluginFactory) == 24);
static_assert (sizeof (PluginDescriptor) == 88 && offsetof (PluginDescriptor, id) == 16 &&
               offsetof (PluginDescriptor, features) == 80);
static_assert (sizeof (Host) == 88 && offsetof (Host, hostData) == 16 && offsetof (Host, name) == 24 &&
               offsetof (Host, getExtension) == 56 && offsetof (Host, requestCallback) == 80);
static_assert (sizeof (Plugin) == 96 && offsetof (Plugin, pluginData) == 8 && offsetof (Plugin, init) == 16 &&
               offsetof (Plugin, process) == 72 && offsetof (Plugin, getExtension) == 80 &&
               offsetof (Plugin, onMainThread) == 88);
static_assert (sizeof (AudioBuffer) == 32 && offsetof (AudioBuffer, data64) == 8 &&
               offsetof (AudioBuffer, channelCount) == 16 && offsetof (AudioBuffer, latency) == 20 &&
               offsetof (AudioBuffer, constantMask) == 24);
static_assert (sizeof (Process) == 64 && offsetof (Process, framesCount) == 8 && offsetof (Process, transport) == 16 &&
               offsetof (Process, audioInputs) == 24 && offsetof (Process, audioInputsCount) == 40 &&
               offsetof (Process, inEvents) == 48 && offsetof (Process, outEvents) == 56);
// 4 + 4 + 2 + 2 + 4 bytes leave no padding, so derived events start their own fields at 16.
static_assert (sizeof (EventHeader) == 16 && alignof (EventHeader) == 4 && offsetof (EventHeader, time) == 4 &&
               offsetof (EventHeader, spaceId) == 8 && offsetof (EventHeader, type) == 10 &&
               offsetof (EventHeader, flags) == 12);
// Two gaps are checked here: paramId ends at 20 but cookie starts at 24, and key ends at 42 but
// value starts at 48.
static_assert (sizeof (ParamValueEvent) == 56 && offsetof (ParamValueEvent, paramId) == 16 &&
               offsetof (ParamValueEvent, cookie) == 24 && offsetof (ParamValueEvent, noteId) == 32 &&
               offsetof (ParamValueEvent, portIndex) == 36 && offsetof (ParamValueEvent, channel) == 38 &&
               offsetof (ParamValueEvent, key) == 40 && offsetof (ParamValueEvent, value) == 48);
// With no 8-byte member there is no tail padding: 16 + 4 stays 20.
static_assert (sizeof (ParamGestureEvent) == 20 && alignof (ParamGestureEvent) == 4);
static_assert (sizeof (TransportEvent) == 104 && offsetof (TransportEvent, flags) == 16 &&
               offsetof (TransportEvent, songPosBeats) == 24 && offsetof (TransportEvent, tempo) == 40 &&
               offsetof (TransportEvent, loopStartBeats) == 56 && offsetof (TransportEvent, barStart) == 88 &&
               offsetof (TransportEvent, barNumber) == 96 && offsetof (TransportEvent, timeSignatureNumerator) == 100 &&
               offsetof (TransportEvent, timeSignatureDenominator) == 102);
static_assert (sizeof (InputEvents) == 24 && sizeof (OutputEvents) == 16);
static_assert (sizeof (InputStream) == 16 && sizeof (OutputStream) == 16);
// Name starts at 4 and takes 256 bytes, so flags lands on 260; the pointer after channelCount
// moves from 268 to 272.
static_assert (sizeof (AudioPortInfo) == 288 && offsetof (AudioPortInfo, name) == 4 &&
               offsetof (AudioPortInfo, flags) == 260 && offsetof (AudioPortInfo, channelCount) == 264 &&
               offsetof (AudioPortInfo, portType) == 272 && offsetof (AudioPortInfo, inPlacePair) == 280);
// 16 + 256 puts module at 272, its 1024 bytes put minValue at 1296, and three doubles end at 1320.
static_assert (sizeof (ParamInfo) == 1320 && offsetof (ParamInfo, flags) == 4 && offsetof (ParamInfo, cookie) == 8 &&
               offsetof (ParamInfo, name) == 16 && offsetof (ParamInfo, module) == 272 &&
               offsetof (ParamInfo, minValue) == 1296 && offsetof (ParamInfo, defaultValue) == 1312);
// A table of function pointers is checked by size alone, so swapping two entries would pass here
// and still break the ABI.
static_assert (sizeof (PluginParams) == 48 && sizeof (HostParams) == 24);
static_assert (sizeof (PluginAudioPorts) == 16);
static_assert (sizeof (PluginState) == 16 && sizeof (HostState) == 8);
static_assert (sizeof (PluginLatency) == 8 && sizeof (HostLatency) == 8);
static_assert (sizeof (PluginTail) == 8 && sizeof (HostTail) == 8);
static_assert (sizeof (GuiWindow) == 16 && offsetof (GuiWindow, x11) == 8);
// Three one-byte bools and one byte of padding put the first ratio at 4.
static_assert (sizeof (GuiResizeHints) == 12 && offsetof (GuiResizeHints, aspectRatioWidth) == 4);
// Fifteen and five pointers of 8 bytes each.
static_assert (sizeof (PluginGui) == 120 && sizeof (HostGui) == 40);
static_assert (sizeof (PluginTimerSupport) == 8 && sizeof (HostTimerSupport) == 16);
static_assert (sizeof (PluginPosixFdSupport) == 8 && sizeof (HostPosixFdSupport) == 24);
static_assert (sizeof (PluginRender) == 16);
static_assert (sizeof (HostThreadCheck) == 16 && sizeof (HostLog) == 8);
} // namespace clapabi
