#pragma once

#include "API_Adaptor.h"

#include "ui/ColorShiftingComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/**
    The news section of the account panel: one entry per child of the service's answer to
    "marketing/get_news/", each with a picture, a headline, a body text and, when it carries an
    action, a button (see NewsItem). The list asks for the news once, at construction, and is
    rebuilt from the stored answer at every change message of its client. It grows to fit its
    entries, so the surrounding view scrolls it.

    Message thread only.
*/
class NewsList : public ColorShiftingComponent,
                 public juce::ChangeListener
{
public:
    class NewsItem;

    NewsList();
    ~NewsList() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumItems() const noexcept                    { return items.size(); }
    NewsItem* getItem (int index) const noexcept        { return items[index]; }
    API_Adaptor& getClient() noexcept                   { return client; }

private:
    API_Adaptor client;
    juce::OwnedArray<NewsItem> items;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
