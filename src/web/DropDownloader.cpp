/*
 * Turns a dropped address into one of three actions: decide maps it to a local file and picks the
 * outcome, and handle carries that out through the loader, the replaceable fetcher or the client
 * itself.
 */
#include "DropDownloader.h"

#include "ui/DisplayWindow.h"

namespace
{
    DropDownloader::Fetcher& currentFetcher()
    {
        // Built at first use, so no other static object's initialisation order matters to
        // setFetcher.
        static DropDownloader::Fetcher fetcher;
        return fetcher;
    }
} // namespace

DropDownloader::Fetcher DropDownloader::setFetcher (Fetcher fetcher)
{
    auto previous = std::move (currentFetcher());
    currentFetcher() = std::move (fetcher);
    return previous;
}

DropDownloader::Outcome DropDownloader::decide (const juce::URL& url, juce::File& localFile)
{
    localFile = getLocalFileForDownload (url);

    // An empty File has to be caught before existsAsFile, which is false for it and would turn the
    // refusal into a download.
    if (localFile == juce::File())
        return Outcome::refused;

    return localFile.existsAsFile() ? Outcome::loadLocal : Outcome::download;
}

DropDownloader::Outcome DropDownloader::handle (const juce::URL& url, API_Adaptor& client,
                                                const std::function<void (const juce::File&)>& load)
{
    juce::File local;
    const auto outcome = decide (url, local);

    switch (outcome)
    {
        case Outcome::loadLocal:
            if (load)
                load (local);
            break;

        case Outcome::download:
            if (auto& fetch = currentFetcher())
                fetch (client, url);
            else
                client.download (url);
            break;

        case Outcome::refused:
            DisplayWindow::deliver (refusedNotice);
            break;
    }

    return outcome;
}
