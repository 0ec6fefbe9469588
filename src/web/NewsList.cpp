/*
 * Requests the news once and stacks the entries in a column that sets its own height.
 */
#include "NewsList.h"

#include "AnswerScan.h"
#include "NewsItem.h"

#include "ui/Style.h"

NewsList::NewsList()
{
    client.addChangeListener (this);
    client.makeAPICall (API_Adaptor::getEndpoint ("marketing/get_news/").withParameter ("OS", "OSX"), false);
}

NewsList::~NewsList()
{
    client.removeChangeListener (this);
    removeAllChildren();

    for (int i = items.size(); --i >= 0;)
        items.remove (i);
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto answers = AnswerScan::takeAnswers (client);

    for (const auto& r : answers)
    {
        if (! AnswerScan::isAnswerFor (r, "marketing/get_news/"))
            continue;

        removeAllChildren();
        items.clear();

        // Copies of a ValueTree refer to the same node, so each item reads the answer's own data.
        for (auto entry : r.tree)
        {
            auto* item = items.add (new NewsItem (entry));
            addAndMakeVisible (item);
        }

        resized();
        return;
    }
}

void NewsList::paint (juce::Graphics& g)
{
    g.fillAll (findColour (baseColourId));
}

void NewsList::resized()
{
    if (items.isEmpty())
        return;

    const int w = getWidth();
    // A width of 250 gives a pitch of 100: items at y 2, 102 and 202, each 98 high.
    const double pitch = w / 2.5;

    for (int i = 0; i < items.size(); ++i)
        items.getUnchecked (i)->setBounds (2, (int) (i * pitch + 2), w - 14, (int) (pitch - 2));

    // Three such items need a height of 304. setBounds() calls resized() again, but the unchanged
    // width gives the same bottom, so the second pass stops here.
    if (const int bottom = items.getLast()->getBottom() + 4; getHeight() < bottom)
        setBounds (getX(), getY(), w, bottom);
}
