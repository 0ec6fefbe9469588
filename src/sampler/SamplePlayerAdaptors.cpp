#include "SamplePlayerAdaptors.h"

#include "SamplePlayer.h"

namespace
{
    constexpr int firstDeckControlId = 1000;
    constexpr int firstUnusedDeckControlId = 1200;
    constexpr int firstSlotControlId = 2000;
    constexpr int firstUnusedControlId = 3000;
} // namespace

//==============================================================================
SamplePlayerEffectsHost::SamplePlayerEffectsHost (SamplePlayer& owner)
    : deck (owner)
{
    for (auto* deckParam : deck.params)
    {
        const auto id = deckParam->getId().toString();
        addParam (new MidiParam (id.isEmpty() ? juce::String ("invalid") : id, *deckParam));
    }

    setName ("Sampler" + juce::String (deck.getIndex()));
    displayName = "Sampler " + juce::String (deck.getIndex() + 1);
}

SamplePlayerEffectsHost::~SamplePlayerEffectsHost()
{
    // The copies go before the chain they belong to.
    params.clear (true);
}

MidiParam* SamplePlayerEffectsHost::getControlParameter (int id) const
{
    if (id == panControlId)
        return &deck.audioNode.pan;

    if (id < firstUnusedDeckControlId)
        return &deck.audioNode.volume;

    if (id >= firstSlotControlId && id < firstUnusedControlId)
        return EffectsHost::getControlParameter (id);

    return nullptr;
}

juce::String SamplePlayerEffectsHost::getControlParameterName (int id) const
{
    if (id == volumeControlId)
        return "Volume";

    if (id == panControlId)
        return "Pan";

    if (id >= firstDeckControlId && id < firstSlotControlId)
        return "none";

    return EffectsHost::getControlParameterName (id);
}

void SamplePlayerEffectsHost::focus()
{
    deck.focus();
}
