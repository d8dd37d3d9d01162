// The slot table and the per-slot C trampolines into Host.
#include "standin/host/HostSlots.h"

#include <array>
#include <atomic>
#include <stdexcept>
#include <utility>

#include "standin/host/StandinHost.h"

namespace udn::standin {
namespace {

// Routes plain C callbacks to the right host object without any context argument. The SlotLease
// constructor stores the host's pointer in a free entry of g_hosts, and tables() hands out the
// table set built for that entry. A call then runs from a table entry to a static trampoline with
// the slot number compiled in, through hostOf, and into the host's member function. The tables
// stay fixed once built while the pointers change, so those are atomic and callbacks may come from
// other threads. A host has to keep its lease for as long as callbacks can arrive.
std::array<std::atomic<Host*>, MAX_HOSTS> g_hosts{};

// A callback that arrives for a slot whose host is gone is a plug-in keeping a table past its call.
Host& hostOf(int slot)
{
    // The acquire load pairs with the exchange in SlotLease, so a callback thread sees what the
    // claiming thread wrote before it took the slot. The pointer does not keep the host alive
    // during the call; its owner must let callbacks finish first.
    Host* host = g_hosts[static_cast<std::size_t>(slot)].load(std::memory_order_acquire);
    if (host == nullptr) {
        throw std::logic_error("a stand-in callback was called after its host was destroyed");
    }
    return *host;
}

// Each slot number instantiates separate static functions, so the function address itself carries
// the slot: Trampolines<3>::acquireSuite looks in g_hosts[3].
template <int Slot>
struct Trampolines {
    static SPErr acquireSuite(const char* name, A_long version, const void** suite)
    {
        return hostOf(Slot).onAcquireSuite(name, version, suite);
    }
    static SPErr releaseSuite(const char* name, A_long version)
    {
        return hostOf(Slot).onReleaseSuite(name, version);
    }
    static PF_Err addParam(PF_ProgPtr ref, A_long index, PF_ParamDef* def)
    {
        return hostOf(Slot).onAddParam(ref, index, def);
    }
    static PF_Err checkoutParam(PF_ProgPtr ref, A_long index, A_long time, A_long step, A_u_long scale,
                                PF_ParamDef* param)
    {
        return hostOf(Slot).onCheckoutParam(ref, index, time, step, scale, param);
    }
    static PF_Err checkinParam(PF_ProgPtr ref, PF_ParamDef* param)
    {
        return hostOf(Slot).onCheckinParam(ref, param);
    }
    static PF_Err updateParamUi(PF_ProgPtr ref, A_long index, const PF_ParamDef* def)
    {
        return hostOf(Slot).onUpdateParamUi(ref, index, def);
    }
    static PF_Err getPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format)
    {
        return hostOf(Slot).onGetPixelFormat(world, format);
    }
    static PF_Err getDeviceCount(PF_ProgPtr ref, A_u_long* count)
    {
        return hostOf(Slot).onGetDeviceCount(ref, count);
    }
    static PF_Err getDeviceInfo(PF_ProgPtr ref, A_u_long index, PF_GPUDeviceInfo* info)
    {
        return hostOf(Slot).onGetDeviceInfo(ref, index, info);
    }
    static PF_Err getGpuWorldData(PF_ProgPtr ref, PF_EffectWorld* world, void** data)
    {
        return hostOf(Slot).onGetGpuWorldData(ref, world, data);
    }
    static PF_Err iterateGeneric(A_long iterations, void* refcon, PF_IterateGenericFunc fn)
    {
        return hostOf(Slot).onIterateGeneric(iterations, refcon, fn);
    }
    static PF_Err checkoutLayer(PF_ProgPtr ref, A_long index, A_long checkoutId, const PF_RenderRequest* request,
                                A_long time, A_long step, A_u_long scale, PF_CheckoutResult* result)
    {
        return hostOf(Slot).onCheckoutLayer(ref, index, checkoutId, request, time, step, scale, result);
    }
    static PF_Err guidMixIn(PF_ProgPtr ref, A_u_long size, const void* bytes)
    {
        return hostOf(Slot).onGuidMixIn(ref, size, bytes);
    }
    static PF_Err checkoutLayerPixels(PF_ProgPtr ref, A_long checkoutId, PF_EffectWorld** pixels)
    {
        return hostOf(Slot).onCheckoutLayerPixels(ref, checkoutId, pixels);
    }
    static PF_Err checkinLayerPixels(PF_ProgPtr ref, A_long checkoutId)
    {
        return hostOf(Slot).onCheckinLayerPixels(ref, checkoutId);
    }
    static PF_Err checkoutOutput(PF_ProgPtr ref, PF_EffectWorld** output)
    {
        return hostOf(Slot).onCheckoutOutput(ref, output);
    }

    // A new callback needs a static function above and an assignment here; the compiler rejects
    // the assignment if the signatures differ.
    static CallbackTables tables()
    {
        CallbackTables t{};
        // By name: the interface decides the order of the entries, and entries the stand-in does not offer stay null.
        t.basic.AcquireSuite = &acquireSuite;
        t.basic.ReleaseSuite = &releaseSuite;
        t.inter.add_param = &addParam;
        t.inter.checkout_param = &checkoutParam;
        t.inter.checkin_param = &checkinParam;
        t.paramUtils.PF_UpdateParamUI = &updateParamUi;
        t.world.PF_GetPixelFormat = &getPixelFormat;
        t.gpuDevice.GetDeviceCount = &getDeviceCount;
        t.gpuDevice.GetDeviceInfo = &getDeviceInfo;
        t.gpuDevice.GetGPUWorldData = &getGpuWorldData;
        t.iterate.iterate_generic = &iterateGeneric;
        t.preRender.checkout_layer = &checkoutLayer;
        t.preRender.GuidMixInPtr = &guidMixIn;
        t.smartRender.checkout_layer_pixels = &checkoutLayerPixels;
        t.smartRender.checkin_layer_pixels = &checkinLayerPixels;
        t.smartRender.checkout_output = &checkoutOutput;
        return t;
    }
};

template <std::size_t... Slots>
std::array<CallbackTables, MAX_HOSTS> makeAllTables(std::index_sequence<Slots...>)
{
    // The pack expands to Trampolines<0> up to Trampolines<7> for MAX_HOSTS = 8, in order, so the
    // array index equals the slot number.
    return {Trampolines<static_cast<int>(Slots)>::tables()...};
}

const std::array<CallbackTables, MAX_HOSTS> g_tables = makeAllTables(std::make_index_sequence<MAX_HOSTS>());

}  // namespace

SlotLease::SlotLease(Host* host) : slot_(-1)
{
    for (int slot = 0; slot < MAX_HOSTS; ++slot) {
        // Reset for each slot because a failed exchange writes the value it found into expected.
        // Without this, a free slot right after a taken one would be compared with the other
        // host's pointer and skipped.
        Host* expected = nullptr;
        // Test and claim are one atomic step, so two hosts constructed at once cannot share a
        // slot. The host must not be null, or the slot would still look free.
        if (g_hosts[static_cast<std::size_t>(slot)].compare_exchange_strong(expected, host)) {
            slot_ = slot;
            return;
        }
    }
    // Throwing from the constructor means the destructor does not run, so the -1 in slot_ is never
    // used as an index.
    throw std::runtime_error("too many stand-in hosts alive at once");
}

SlotLease::~SlotLease()
{
    // From here hostOf throws for this slot until another lease claims it.
    g_hosts[static_cast<std::size_t>(slot_)].store(nullptr, std::memory_order_release);
}

const CallbackTables& SlotLease::tables() const
{
    return g_tables[static_cast<std::size_t>(slot_)];
}

}  // namespace udn::standin
