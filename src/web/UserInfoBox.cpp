#include "UserInfoBox.h"

UserInfoBox::UserInfoBox() = default;

UserInfoBox::~UserInfoBox()
{
    user.removeListener (this);
}

void UserInfoBox::setUser (juce::ValueTree newUser)
{
    user.removeListener (this);
    user = std::move (newUser);
    user.addListener (this);
    repaint();
}

juce::String UserInfoBox::getShownName() const
{
    for (const auto* key : { "name", "user_name" })
        if (const auto text = user.getProperty (key).toString(); text.isNotEmpty())
            return text;

    return "Not logged in";
}

void UserInfoBox::paint (juce::Graphics& g)
{
    auto area = getLocalBounds().reduced (6);
    const auto text = getLookAndFeel().findColour (juce::Label::textColourId);

    g.setColour (text.withAlpha (0.08f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    g.setColour (text);
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (getShownName(), area.removeFromTop (24), juce::Justification::centredLeft, true);

    g.setColour (text.withAlpha (0.7f));
    g.setFont (juce::Font (13.0f));
    g.drawText (user.getProperty ("email").toString(), area.removeFromTop (18), juce::Justification::centredLeft, true);
}
