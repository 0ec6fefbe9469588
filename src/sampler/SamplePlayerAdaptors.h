#pragma once

#include "fxhost/EffectHost.h"

class SamplePlayer;

//==============================================================================
/**
    The effects chain of one sampler deck: a plain chain that also carries one linked copy of
    every deck parameter (in the deck's order, under the deck parameter's identifier), so the
    chain's controls and views can reach the deck through the chain alone, and control ids for
    the deck's own volume and pan besides the slot-parameter ids.

    It is named "Sampler" + the deck's number and shown as "Sampler " + that number plus one.

    The deck owns the chain (as its effects host) and outlives it. Message thread.
*/
class SamplePlayerEffectsHost : public EffectsHost
{
public:
    /** Control ids of the deck's channel-strip "Volume" and "Pan". */
    static constexpr int volumeControlId = 1101;
    static constexpr int panControlId = 1102;

    /** Takes linked copies of the deck's parameters, which must all exist by now, and the
        deck's names. */
    explicit SamplePlayerEffectsHost (SamplePlayer& deck);

    /** Deletes the linked copies, last first. */
    ~SamplePlayerEffectsHost() override;

    /** 1101 the deck's "Volume", 1102 its "Pan"; any other id below 1200 also "Volume"; 2000 to
        2999 the slot parameters; 1200 to 1999 and from 3000 on nothing. */
    MidiParam* getControlParameter (int id) const override;

    /** "Volume" and "Pan" for 1101 and 1102, "none" for the other ids from 1000 to 1999, the
        slot parameters' names otherwise. */
    juce::String getControlParameterName (int id) const override;

    /** The deck's eight control pages: "Mixing", "Transport", "Tempo & Key", "Cues",
        "Loop Roll", "Effects Rack", "Automation", "ADSR". */
    juce::StringArray getListOfControls() override;

    /** A new page (the caller owns it) for an index of getListOfControls; null for others. The
        "Effects Rack" grows the chain to four slots. */
    juce::Component* createCustomControl (int index) override;

    /** The rows of a deck view (the caller owns them): the channel strip and the transport
        panel in holders, the page chooser, and one effect row per slot. */
    juce::Array<juce::Component*> buildUIArray() override;

    /** Makes the deck the focused one. */
    void focus() override;

    SamplePlayer& getDeck() const noexcept      { return deck; }

private:
    SamplePlayer& deck;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SamplePlayerEffectsHost)
};
