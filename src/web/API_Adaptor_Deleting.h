#pragma once

#include "web/API_Adaptor.h"

#include <juce_events/juce_events.h>

//==============================================================================
/**
    A client for a one-off request whose answer nobody reads (the usage report): created with
    new, given its request with addRequest and forgotten. It deletes itself once its worker's
    first run has ended (requests queued after that are dropped with it); one still alive at
    shut-down goes with the deleted-at-shutdown objects. Message thread.
*/
class API_Adaptor_Deleting : public API_Adaptor,
                             public juce::DeletedAtShutdown
{
public:
    API_Adaptor_Deleting() = default;

    void threadComplete() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor_Deleting)
};
