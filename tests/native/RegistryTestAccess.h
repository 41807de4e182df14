#pragma once

#include <mutex>

#include "processor/PluginProcessor.h"

// Lets a test hold the registry lock from a thread of its choosing.
struct RegistryTestAccess
{
    static std::mutex& registryMutex() { return VornelEQAudioProcessor::registryMutex; }
};
