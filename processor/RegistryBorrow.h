#pragma once

#include "processor/PluginProcessor.h"

// Another instance of this process, borrowed from the registry for the length of a scope: it
// cannot be destroyed while borrowed, and the borrow ends however the scope is left.
class RegistryBorrow
{
public:
    explicit RegistryBorrow (const juce::String& instanceId)
        : peer (instanceId.isNotEmpty() ? VornelEQAudioProcessor::borrowRegistryPeer (instanceId) : nullptr) {}
    RegistryBorrow() = default;
    ~RegistryBorrow()
    {
        if (peer != nullptr)
            peer->releaseRegistryPeer();
    }
    RegistryBorrow (const RegistryBorrow&) = delete;
    RegistryBorrow& operator= (const RegistryBorrow&) = delete;

    VornelEQAudioProcessor* get() const noexcept { return peer; }

private:
    VornelEQAudioProcessor* peer = nullptr;
};
