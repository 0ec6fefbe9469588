#pragma once

#include "NewsList.h"

#include "core/MySharedData.h"
#include "ui/ImageBox.h"

//==============================================================================
/**
    One news entry: its tree is the child of the stored answer itself. The action button opens
    an http(s) "action_url" in the browser; a ".zip" address is a content package, downloaded
    through the content library's client, which checks and installs it, and only when it lies
    on the web service itself. Anything else does nothing.

    Message thread only.
*/
class NewsList::NewsItem : public ColorShiftingComponent,
                           public juce::Button::Listener
{
public:
    explicit NewsItem (juce::ValueTree entry);
    ~NewsItem() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    juce::ValueTree tree;
    ImageBox picture;
    juce::TextButton actionButton;

private:
    juce::SharedResourcePointer<MySharedData> shared;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
};
