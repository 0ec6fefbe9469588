#pragma once

#include "LocalWebService.h"

namespace gktest
{
    /** A local service whose preset downloads stay on their way until it goes (they then fail):
        meanwhile a load of a missing preset waits for its request, so a test can see which
        preset was asked for. Create it before the loads; let it go before the processors if
        their teardown should not wait for the held transfers. */
    class HeldPresetDownloads
    {
    public:
        HeldPresetDownloads()
        {
            service.useAsService();
            LocalWebService::Reply held (404, "{}");
            held.beforeAnswer = [this] { released.wait (60000); };
            service.answer ("/presets/download_preset/", held);
        }

        ~HeldPresetDownloads()      { released.signal(); }

    private:
        juce::WaitableEvent released { true };
        LocalWebService service; // goes first, once the held answers are let go

        JUCE_DECLARE_NON_COPYABLE (HeldPresetDownloads)
    };
} // namespace gktest
