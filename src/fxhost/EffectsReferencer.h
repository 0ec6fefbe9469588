#pragma once

#include "params/ObjectWithParamArray.h"

#include <juce_events/juce_events.h>

class EffectsHost;

//==============================================================================
/**
    A view's weak hold on one effects chain: views that may outlive the chain they show point
    one at it and listen to it. It presents the chain's parameters as linked copies in its own
    array and passes every change message of the chain on as its own.

    Message thread only.
*/
class EffectsReferencer : public juce::ReferenceCountedObject,
                          public juce::ChangeBroadcaster,
                          public juce::ChangeListener,
                          public ObjectWithParamArray
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<EffectsReferencer>;

    /** Attached to nothing. */
    EffectsReferencer();
    ~EffectsReferencer() override;

    /** Follows newHost (null detaches). Pointing it at the chain it follows already does
        nothing; otherwise the chain it left and then this view send their change messages. */
    void setEffectsHost (EffectsHost* newHost);

    /** The chain followed, or null once it has gone. */
    EffectsHost* getEffectsHost() const noexcept;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::String name { "dynamic item" };

private:
    juce::WeakReference<EffectsHost> host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectsReferencer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsReferencer)
};
