#pragma once

#include "API_Adaptor.h"

#include <functional>

//==============================================================================
/**
    What a widget does with a web address dropped on it (a deck's waveform view, the product's
    slots): an address whose local download file exists loads that file, an address of the web
    service whose file is missing is downloaded by the widget's own client (the owner loads the
    finished download), and any other address fetches nothing and shows a short notice. Only
    addresses of the configured service address have a local place at all, so no drop can make
    the client fetch from elsewhere or write outside the download folders. Message thread.
*/
class DropDownloader
{
public:
    enum class Outcome
    {
        loadLocal,  ///< the local file exists: it was handed to the loader
        download,   ///< the client was asked to download it
        refused     ///< not an address of the service: nothing fetched, notice shown
    };

    /** The outcome for url, and its local file (empty when refused). Reads the file system. */
    static Outcome decide (const juce::URL& url, juce::File& localFile);

    /** Acts on a dropped address as decide says. */
    static Outcome handle (const juce::URL& url, API_Adaptor& client, const std::function<void (const juce::File&)>& load);

    /** What asks the client for a download (API_Adaptor::download by default). Replaced by tests
        to see the requests; returns the previous one, an empty function restores the default. */
    using Fetcher = std::function<void (API_Adaptor& client, const juce::URL& url)>;
    static Fetcher setFetcher (Fetcher fetcher);

    static constexpr const char* refusedNotice = "Only downloads from the web service can be dropped here";
};
