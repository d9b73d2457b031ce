// The module's exported CLAP entry point and its plug-in factory with our one descriptor.
#include "clap/ClapAbi.h"
#include "clap/ClapPlugin.h"

#include <atomic>
#include <cstring>

namespace
{
// The null entry ends the list, as the host is given no length.
const char* const features[] = { "audio-effect", "guitar", "cabinet", nullptr };

const clapabi::PluginDescriptor descriptor{
    clapabi::abiVersion, "com.brambleworth.tonvessel", "Tonvessel", "Brambleworth", "", "", "", "1.0.2", "", features,
};

// Counts init calls, since a host may initialise the module more than once. createPlugin refuses
// to work while it is zero.
std::atomic<int> initCount{ 0 };

uint32_t pluginCount (const clapabi::PluginFactory*)
{
    return 1;
}

const clapabi::PluginDescriptor* pluginDescriptor (const clapabi::PluginFactory*, uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}

const clapabi::Plugin* createPlugin (const clapabi::PluginFactory*, const clapabi::Host* host, const char* pluginId)
{
    if (initCount.load() <= 0 || host == nullptr || pluginId == nullptr || std::strcmp (pluginId, descriptor.id) != 0 ||
        ! clapabi::isCompatible (host->version))
        return nullptr;
    // The host owns the instance from here on and frees it through the table's destroy entry,
    // which deletes this object.
    auto* plugin = new kestrune::clap::ClapPlugin (host, &descriptor);
    return plugin->clapPlugin();
}

const clapabi::PluginFactory factory{ pluginCount, pluginDescriptor, createPlugin };

bool entryInit (const char*)
{
    ++initCount;
    return true;
}

void entryDeinit()
{
    // A deinit without a matching init must not push the count below zero, or the next init would
    // not bring it back above.
    if (initCount.load() > 0)
        --initCount;
}

const void* entryGetFactory (const char* id)
{
    return id != nullptr && std::strcmp (id, clapabi::pluginFactoryId) == 0 ? &factory : nullptr;
}
} // namespace

// The host finds this object by its symbol name. A const at namespace scope would otherwise have
// internal linkage, so extern "C" is needed as well as the visibility attribute.
extern "C" __attribute__ ((visibility ("default"))) const clapabi::PluginEntry clap_entry{
    clapabi::abiVersion,
    entryInit,
    entryDeinit,
    entryGetFactory,
};
