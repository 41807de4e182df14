#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

void VornelEQAudioProcessorEditor::pushMetersAndSpectrumToUI()
{
    if (webView == nullptr || ! pageLoaded)
        return;

    // First eligible tick of a page: make sure it has the whole state.
    if (! visualsPrimed && ! uiVisualSuspended && (isActiveVisualEditor || visualSleepGraceActive))
    {
        visualsPrimed = true;
        if (! fullStateSentThisPage)
            syncAllParametersToUI();
    }
}
