#include "DeckDrop.h"

#include "sampler/SamplePlayer.h"
#include "web/API_Adaptor.h"
#include "web/DropDownloader.h"

void DeckDrop::load (SamplePlayer& deck, const juce::DragAndDropTarget::SourceDetails& details)
{
    const auto text = details.description.toString();

    if (text == "File Tree")
    {
        if (auto* tree = dynamic_cast<juce::FileTreeComponent*> (details.sourceComponent.get()))
            deck.loadAudio (tree->getSelectedFile (0));
    }
    else if (text.startsWith ("~") || text.startsWith ("/"))
    {
        deck.loadAudio (juce::File (text));
    }
    else if (juce::URL::isProbablyAWebsiteURL (text))
    {
        // Only the web service's own addresses are fetched; the deck loads the download when it
        // has finished, if it is still there.
        juce::WeakReference<SamplePlayer> weakDeck (&deck);
        DropDownloader::handle (juce::URL (text), deck.apiAdaptor, [weakDeck] (const juce::File& f)
                                {
                                    if (auto* d = weakDeck.get())
                                        d->loadAudio (f);
                                });
    }
}
