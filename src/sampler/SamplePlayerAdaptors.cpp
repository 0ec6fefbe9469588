/*
 * Ties an effects chain to one sampler deck so that views and controls can work through the chain
 * alone. The constructor mirrors the deck's parameters into the chain, and the id lookups then
 * send volume and pan to the deck's audio node and slot ids to the base class. The page and row
 * builders create components bound to the same deck reference, so the deck must outlive both the
 * chain and those components.
 */
#include "SamplePlayerAdaptors.h"

#include "SamplePlayer.h"
#include "dsp/ADSR_UI.h"
#include "fxhost/ControlsContainer.h"
#include "fxhost/EffectRowUI.h"
#include "fxhost/EffectsRack.h"
#include "fxhost/PluginContainer.h"
#include "params/AutomationControl.h"
#include "sampler_ui/AudioNodeUI.h"
#include "sampler_ui/CueControl.h"
#include "sampler_ui/LoopRoller.h"
#include "sampler_ui/SamplePlayerUI.h"
#include "sampler_ui/SimpleHolder.h"
#include "sampler_ui/SyncControl.h"

namespace
{
    // The ranges are half open: 1000 to 1199 belong to the deck, 1200 to 1999 are unused, 2000 to
    // 2999 address slot parameters.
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
        // A deck parameter without an identifier still gets a copy, named "invalid", so the copies
        // stay in step with the deck's order.
        const auto id = deckParam->getId().toString();
        addParam (new MidiParam (id.isEmpty() ? juce::String ("invalid") : id, *deckParam));
    }

    // The index counts from zero: deck 0 is named "Sampler0" but shown as "Sampler 1".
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

    // Pan has to be tested first, because 1102 also lies below 1200 and would come back as volume
    // here.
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

juce::StringArray SamplePlayerEffectsHost::getListOfControls()
{
    return { "Mixing", "Transport", "Tempo & Key", "Cues", "Loop Roll", "Effects Rack", "Automation", "ADSR" };
}

juce::Component* SamplePlayerEffectsHost::createCustomControl (int index)
{
    // Keeps the component's position, sets its size and hands the same pointer back, so a page can
    // be created and sized in one return expression.
    const auto sized = [] (juce::Component* c, int w, int h)
    {
        c->setBounds (c->getX(), c->getY(), w, h);
        return c;
    };

    // The case numbers are positions in getListOfControls; a page inserted or moved there has to
    // be moved here too.
    switch (index)
    {
        case 0: return new AudioNodeUI (&deck.audioNode, displayName);
        case 1: return new SamplePlayerUI (&deck);
        case 2: return sized (new SyncControl (&deck), 180, 150);
        case 3: return sized (new CueControl (&deck), 350, 150);
        case 4: return sized (new LoopRoller (&deck), 350, 200);
        case 5: return sized (new EffectsRack (this), 400, 200);
        case 6:
        {
            auto* automation = new AutomationControl();
            automation->linkToAP (&deck);
            return automation;
        }
        case 7: return new ADSR_ControlUI (&deck.getStretcher().envelope);
        default: return nullptr;
    }
}

juce::Array<juce::Component*> SamplePlayerEffectsHost::buildUIArray()
{
    juce::Array<juce::Component*> rows;
    rows.add (new SimpleHolder (new AudioNodeUI (&deck.audioNode, displayName)));
    rows.add (new SimpleHolder (new SamplePlayerUI (&deck)));
    rows.add (new ControlsContainer (this));

    // A slot that comes back null adds no row, so the array can hold fewer than three plus
    // getNumSlots() entries.
    for (int i = 0; i < getNumSlots(); ++i)
        if (auto* slot = getExistingSlot (i))
            rows.add (slot->getEffectRowItem());

    return rows;
}
