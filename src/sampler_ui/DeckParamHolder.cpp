/*
 * Looks up a deck parameter by index and substitutes a lazily made spare when the lookup fails.
 */
#include "DeckParamHolder.h"

#include "sampler/SamplePlayer.h"

DeckParamHolder::DeckParamHolder (SamplePlayer* deck, int index)
{
    heldParam = paramOrSpare (deck, index);
}

MidiParam* DeckParamHolder::find (SamplePlayer* deck, int index)
{
    if (deck == nullptr || index < 0 || index >= deck->params.size())
        return nullptr;

    return deck->params.getUnchecked (index);
}

MidiParam* DeckParamHolder::paramOrSpare (SamplePlayer* deck, int index)
{
    if (auto* p = find (deck, index))
        return p;

    // Made on the first failed lookup and kept for the holder's lifetime, so later fallbacks
    // return the same object and pointers handed out earlier stay valid.
    if (spare == nullptr)
        spare = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f));

    return spare.get();
}

void DeckParamHolder::setWhenDifferent (MidiParam* p, float realValue)
{
    if (p != nullptr && p->param != nullptr && p->param->getValue() != realValue)
        p->updateValue (p->convertTo0to1 (realValue), true, 0.0);
}
