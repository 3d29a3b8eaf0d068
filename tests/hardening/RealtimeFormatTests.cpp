// The audio thread must not allocate or lock, and that has to hold where a host actually calls
// the plug-in: through the VST3 and LV2 process calls, wrappers included. This binary replaces
// the global operator new and interposes the pthread lock and wait calls, and exports both, so
// that the plug-in libraries it loads resolve to these. While a thread has armed its counter
// (only around the process call), every allocation and lock it makes is counted.

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <link.h>
#include <unistd.h>
#include <pthread.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <new>
#include <random>

#include "HostedPlugin.h"
#include "../ReplacedNew.h"

namespace
{
thread_local bool counting = false;
void (*describeFrame) (void*) = nullptr; // names plug-in frames in traces
std::atomic<long> allocations { 0 }, locks { 0 };

// The plug-in library's code, as address ranges. A call counts when the plug-in is on the
// stack: the host's own side of the process call (the framework's hosting classes) is not
// the plug-in's doing. Empty until a plug-in is loaded: then everything counts.
struct Range { std::uintptr_t start, end; };
Range pluginCode[8];
std::atomic<int> numPluginRanges { 0 };
std::uintptr_t pluginBase = 0;
std::string pluginFile;

/** The plug-in library's functions from its symbol table, by address (the library's own
    symbols are hidden, so the dynamic linker cannot name them). */
struct Function { std::uintptr_t start, end; std::string name; };
std::vector<Function> pluginFunctions;

void readPluginFunctions()
{
    pluginFunctions.clear();
    std::ifstream file (pluginFile, std::ios::binary);
    const std::vector<char> image { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
    if (image.size() < sizeof (Elf64_Ehdr))
        return;

    const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (image.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (image.data() + header.e_shoff);

    for (int i = 0; i < header.e_shnum; ++i)
    {
        if (sections[i].sh_type != SHT_SYMTAB)
            continue;

        const auto* symbols = reinterpret_cast<const Elf64_Sym*> (image.data() + sections[i].sh_offset);
        const auto* names = image.data() + sections[sections[i].sh_link].sh_offset;

        for (size_t k = 0; k < sections[i].sh_size / sizeof (Elf64_Sym); ++k)
            if (ELF64_ST_TYPE (symbols[k].st_info) == STT_FUNC && symbols[k].st_size > 0)
            {
                int status = 0;
                auto* demangled = abi::__cxa_demangle (names + symbols[k].st_name, nullptr, nullptr, &status);
                pluginFunctions.push_back ({ pluginBase + symbols[k].st_value, pluginBase + symbols[k].st_value + symbols[k].st_size,
                                             status == 0 ? demangled : names + symbols[k].st_name });
                std::free (demangled);
            }
    }

    std::sort (pluginFunctions.begin(), pluginFunctions.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
}

const std::string* functionAt (std::uintptr_t address)
{
    auto it = std::upper_bound (pluginFunctions.begin(), pluginFunctions.end(), address,
                                [] (std::uintptr_t a, const Function& f) { return a < f.start; });
    if (it == pluginFunctions.begin() || address >= (--it)->end)
        return nullptr;
    return &it->name;
}

void findPluginCode (const char* libraryName)
{
    numPluginRanges = 0;
    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* name) -> int
    {
        if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, (const char*) name) == nullptr)
            return 0;

        pluginBase = info->dlpi_addr;
        pluginFile = info->dlpi_name;

        for (int i = 0; i < info->dlpi_phnum && numPluginRanges < 8; ++i)
            if (info->dlpi_phdr[i].p_type == PT_LOAD && (info->dlpi_phdr[i].p_flags & PF_X) != 0)
            {
                const auto start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
                pluginCode[numPluginRanges++] = { start, start + info->dlpi_phdr[i].p_memsz };
            }
        return 0;
    }, (void*) libraryName);

    readPluginFunctions();
}

bool inPlugin (void* frame)
{
    for (int r = 0; r < numPluginRanges; ++r)
        if ((std::uintptr_t) frame >= pluginCode[r].start && (std::uintptr_t) frame < pluginCode[r].end)
            return true;
    return false;
}

/** Where in the plug-in a lock was taken: the innermost plug-in function that is not the lock
    class itself. Empty when the plug-in is not on the stack. */
std::string lockTaker()
{
    const bool wasCounting = counting;
    counting = false;
    void* frames[48];
    const auto n = backtrace (frames, 48);
    std::string taker;

    for (int f = 0; f < n && taker.empty(); ++f)
    {
        if (! inPlugin (frames[f]))
            continue;

        const auto* name = functionAt ((std::uintptr_t) frames[f] - 1);
        if (name == nullptr)
            taker = "?";
        else if (name->rfind ("juce::CriticalSection", 0) != 0 && name->rfind ("juce::GenericScoped", 0) != 0)
            taker = *name;
    }

    counting = wasCounting;
    return taker;
}

bool pluginOnStack()
{
    if (numPluginRanges == 0)
        return true;

    const bool wasCounting = counting;
    counting = false;
    void* frames[48];
    const auto n = backtrace (frames, 48);
    counting = wasCounting;

    for (int f = 0; f < n; ++f)
        if (inPlugin (frames[f]))
            return true;
    return false;
}

// Locks the framework's plug-in clients take in every process call or for every parameter
// change they deliver; counted apart, so that any lock of the plug-in's own still shows.
const char* const frameworkLockTakers[] {
    "void juce::JuceVST3Component::processAudio<",                          // the processor's callback lock (VST3)
    "juce::lv2_client::LV2PluginInstance::run(",                             // the same, LV2
    "juce::AudioProcessorParameter::sendValueChangedMessageToListeners",     // a parameter's listener list
    "juce::AudioProcessorValueTreeState::ParameterAdapter::parameterValueChanged", // the tree's listener list check
};

std::atomic<long> frameworkLocks { 0 };

const bool describesFrames = []
{
    describeFrame = [] (void* frame)
    {
        if (inPlugin (frame))
            if (const auto* name = functionAt ((std::uintptr_t) frame - 1))
                std::fprintf (stderr, "    in plug-in: %s\n", name->c_str());
    };
    return true;
}();

/** With ORLENZA_RT_TRACE=N in the environment, the first N counted calls print where they came
    from: the way to find the culprit when a count is not zero. */
const long traceLimit = [] { const auto* v = std::getenv ("ORLENZA_RT_TRACE"); return v != nullptr ? std::atol (v) : 0L; }();
std::atomic<long> traced { 0 };

void trace (const char* what)
{
    if (traced.fetch_add (1) >= traceLimit)
        return;

    const bool wasCounting = counting;
    counting = false;
    void* frames[32];
    const auto n = backtrace (frames, 32);
    (void) ! write (2, what, std::strlen (what));
    (void) ! write (2, "\n", 1);
    backtrace_symbols_fd (frames, n, 2);
    if (describeFrame != nullptr)
        for (int f = 0; f < n; ++f)
            describeFrame (frames[f]);
    counting = wasCounting;
}

/** The next definition of a libc function after ours, looked up on first use. No function-local
    static: its guard may itself lock, which would come straight back here. */
template <typename Function>
Function real (std::atomic<void*>& slot, const char* name)
{
    auto* p = slot.load (std::memory_order_acquire);
    if (p == nullptr)
    {
        p = dlsym (RTLD_NEXT, name);
        slot.store (p, std::memory_order_release);
    }
    return reinterpret_cast<Function> (p);
}

std::atomic<void*> mutexLock, mutexTryLock, readLock, writeLock, conditionWait, semaphoreWait;

void countLock()
{
    if (! counting)
        return;

    // Nothing this function does itself may count.
    counting = false;
    struct Resume { ~Resume() { counting = true; } } resume;

    if (numPluginRanges == 0)
    {
        locks.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    const auto taker = lockTaker();
    if (taker.empty())
        return;

    for (const auto* known : frameworkLockTakers)
        if (taker.rfind (known, 0) == 0)
        {
            frameworkLocks.fetch_add (1, std::memory_order_relaxed);
            return;
        }

    locks.fetch_add (1, std::memory_order_relaxed);
    trace (("lock taken in " + taker).c_str());
}

/** Counts this thread's allocations and lock calls while it lives. */
struct Counter
{
    Counter() { counting = true; }
    ~Counter() { counting = false; }
};
} // namespace

#define ORLENZA_EXPORT __attribute__ ((visibility ("default")))

// Allocations count while the plug-in's code is on the stack (the replaced operators are in
// ReplacedNew.h).
void orlenza::test::noteAllocation() noexcept
{
    if (counting && pluginOnStack())
    {
        allocations.fetch_add (1, std::memory_order_relaxed);
        trace ("allocation");
    }
}

// Lock and wait calls, passed on to the C library. Interposed here (and exported), they are the
// definitions every library in the process, the loaded plug-ins included, binds to.
extern "C"
{
ORLENZA_EXPORT int pthread_mutex_lock (pthread_mutex_t* m)
{
    const auto next = real<int (*) (pthread_mutex_t*)> (mutexLock, "pthread_mutex_lock");
    countLock();
    return next (m);
}

ORLENZA_EXPORT int pthread_mutex_trylock (pthread_mutex_t* m)
{
    const auto next = real<int (*) (pthread_mutex_t*)> (mutexTryLock, "pthread_mutex_trylock");
    countLock();
    return next (m);
}

ORLENZA_EXPORT int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    const auto next = real<int (*) (pthread_rwlock_t*)> (readLock, "pthread_rwlock_rdlock");
    countLock();
    return next (l);
}

ORLENZA_EXPORT int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    const auto next = real<int (*) (pthread_rwlock_t*)> (writeLock, "pthread_rwlock_wrlock");
    countLock();
    return next (l);
}

ORLENZA_EXPORT int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    const auto next = real<int (*) (pthread_cond_t*, pthread_mutex_t*)> (conditionWait, "pthread_cond_wait");
    countLock();
    return next (c, m);
}

ORLENZA_EXPORT int sem_wait (sem_t* s)
{
    const auto next = real<int (*) (sem_t*)> (semaphoreWait, "sem_wait");
    countLock();
    return next (s);
}
}

using namespace orlenza::hardening;

TEST (RealtimeFormats, CountersSeeAllocationsAndLocks)
{
    allocations = 0;
    locks = 0;
    {
        Counter counter;
        std::unique_ptr<std::vector<int>> v (new std::vector<int> (100));
        juce::CriticalSection section;
        const juce::ScopedLock lock (section);
    }
    EXPECT_GE (allocations.load(), 2);
    EXPECT_GE (locks.load(), 1);
}

namespace
{
class RealtimeFormat : public ::testing::TestWithParam<Format> {};

struct Tally
{
    long allocations = 0, locks = 0, frameworkLocks = 0;
};

/** Processes `blocks` blocks of random length (empty, tiny, up to the longest the format allows),
    counting only inside the process calls. `automate` moves parameters before each block. */
Tally processCounting (juce::AudioPluginInstance& plugin, int longestBlock, int blocks, bool automate, bool everyParameter = false)
{
    constexpr int prepared = 256;
    const auto params = ownParameters (plugin);
    juce::AudioBuffer<float> buffer (2, 2 * prepared);
    juce::MidiBuffer midi;
    std::mt19937 random (9);
    std::uniform_int_distribution<int> length (0, longestBlock * prepared), anyParameter (0, params.size() - 1);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f), noise (-1.0f, 1.0f);
    Tally tally;

    for (int b = 0; b < blocks; ++b)
    {
        if (everyParameter)
            for (auto* p : params)
                p->setValue (unit (random));
        else if (automate)
            for (int k = 0; k < 4; ++k)
                params[anyParameter (random)]->setValue (unit (random));

        const auto n = b % 7 == 0 ? (b % 2) : length (random);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < n; ++s)
                buffer.setSample (c, s, noise (random));

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        allocations = 0;
        locks = 0;
        frameworkLocks = 0;
        {
            Counter counter;
            plugin.processBlock (block, midi);
        }
        tally.allocations += allocations.load();
        tally.locks += locks.load();
        tally.frameworkLocks += frameworkLocks.load();
    }

    return tally;
}
} // namespace

TEST_P (RealtimeFormat, ProcessCallsNeitherAllocateNorLock)
{
    auto plugin = loadPlugin (GetParam(), 48000.0, 256);
    ASSERT_NE (plugin.instance, nullptr);
    plugin->prepareToPlay (48000.0, 256);
    findPluginCode (juce::String (GetParam().name) == "VST3" ? "Orlenza.vst3/" : "Orlenza.lv2/");
    ASSERT_GT (numPluginRanges.load(), 0);

    // The first change of each parameter may let the framework's listener list grow its
    // bookkeeping (the LV2 client delivers changes on the audio thread): once per parameter at
    // most, over all the automation below. After that, nothing at all.
    const auto firstTouch = processCounting (*plugin, GetParam().longestBlock, 1, true, true);
    const auto warmUp = processCounting (*plugin, GetParam().longestBlock, 20, true);

    const auto steady = processCounting (*plugin, GetParam().longestBlock, 500, false);
    EXPECT_EQ (steady.allocations, 0) << GetParam().name;
    EXPECT_EQ (steady.locks, 0) << GetParam().name;

    const auto automated = processCounting (*plugin, GetParam().longestBlock, 500, true);
    EXPECT_LE (firstTouch.allocations + warmUp.allocations + automated.allocations, 76) << GetParam().name;
    EXPECT_EQ (firstTouch.locks + warmUp.locks + automated.locks, 0) << GetParam().name << " with automation";

    const auto automatedAgain = processCounting (*plugin, GetParam().longestBlock, 500, true);
    EXPECT_EQ (automatedAgain.allocations, 0) << GetParam().name << " with automation";
    EXPECT_EQ (automatedAgain.locks, 0) << GetParam().name << " with automation";

    RecordProperty ("firstChangeAllocations", std::to_string (firstTouch.allocations + warmUp.allocations + automated.allocations));
    RecordProperty ("frameworkLocksPerBlock", std::to_string (steady.frameworkLocks / 500.0));
    RecordProperty ("frameworkLocksPerBlockWithAutomation", std::to_string (automatedAgain.frameworkLocks / 500.0));
    std::printf ("%s: framework's own locks per block %.2f, with automation %.2f; first-change allocations %ld\n",
                 GetParam().name, steady.frameworkLocks / 500.0, automatedAgain.frameworkLocks / 500.0,
                 firstTouch.allocations + warmUp.allocations + automated.allocations);
    plugin->releaseResources();
    numPluginRanges = 0;
}

INSTANTIATE_TEST_SUITE_P (Formats, RealtimeFormat, ::testing::ValuesIn (formats),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });
