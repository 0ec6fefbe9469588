#pragma once

#include "DeckParamHolder.h"
#include "ui/ZS_Button.h"

class SamplePlayer;

//==============================================================================
/**
    A small transport button of the deck's panel: a button on one deck parameter whose body
    lights and whose icon (the parameter's icon or its on-icon) follow the deck's transport.
    PlayButton, StopButton, RecButton and StackButton pick the parameter and the rule.
    It listens to the deck's change messages as well as to its parameter's. Message thread only.
*/
class DeckTransportButton : private DeckParamHolder,
                            public ZS_Button
{
public:
    enum class Kind { play, stop, record, stack };

    DeckTransportButton (SamplePlayer* deck, Kind kind);
    ~DeckTransportButton() override;

    /** Whether the body is lit and whether the on-icon is drawn, for the deck's facts. Pure. */
    struct Look
    {
        bool lit = false;
        bool onIcon = false;
    };

    static Look lookFor (Kind kind, bool playing, bool recording, bool stackingAndPlaying) noexcept;

    Kind getKind() const noexcept                       { return kind; }

    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<juce::Drawable> styleIcon (bool on);

    SamplePlayer* deck = nullptr;
    const Kind kind;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckTransportButton)
};
