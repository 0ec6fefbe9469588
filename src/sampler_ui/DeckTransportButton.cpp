/*
 * Draws one transport button from the deck's state at paint time. The constructor maps the kind to
 * a parameter index and registers for the deck's changes. paint() then reads the transport afresh,
 * lets lookFor() turn it into a body and an icon state, and takes the icon from the parameter or,
 * failing that, from the style sheet.
 */
#include "DeckTransportButton.h"

#include "sampler/SamplePlayer.h"
#include "ui/Style.h"
#include "ui/StylePainting.h"

namespace
{
    int paramIndexFor (DeckTransportButton::Kind kind)
    {
        switch (kind)
        {
            case DeckTransportButton::Kind::play:   return SamplePlayer::playParam;
            case DeckTransportButton::Kind::stop:   return SamplePlayer::stopParam;
            case DeckTransportButton::Kind::record: return SamplePlayer::recordParam;
            case DeckTransportButton::Kind::stack:  return SamplePlayer::stackParam;
        }

        return SamplePlayer::playParam;
    }
} // namespace

// DeckParamHolder is the first base, so heldParam is set before ZS_Button's constructor receives
// it.
DeckTransportButton::DeckTransportButton (SamplePlayer* d, Kind k)
    : DeckParamHolder (d, paramIndexFor (k)),
      ZS_Button (heldParam),
      deck (d),
      kind (k)
{
    if (deck != nullptr)
        deck->addChangeListener (this);
}

DeckTransportButton::~DeckTransportButton()
{
    if (deck != nullptr)
        deck->removeChangeListener (this);
}

DeckTransportButton::Look DeckTransportButton::lookFor (Kind k, bool playing, bool recording, bool stackingAndPlaying) noexcept
{
    switch (k)
    {
        case Kind::play:    return { playing, playing };
        case Kind::stop:    return { ! playing, ! playing };
        // Body and icon part ways here: recording gives { false, true }, an unlit body under the
        // on-icon.
        case Kind::record:  return { ! recording, recording };
        case Kind::stack:   return { ! stackingAndPlaying, stackingAndPlaying };
    }

    return {};
}

std::unique_ptr<juce::Drawable> DeckTransportButton::styleIcon (bool on)
{
    auto* style = StyleSheet::findFor (*this);

    if (style == nullptr)
        return nullptr;

    switch (kind)
    {
        case Kind::play:    return (on ? style->playOnIcon : style->playIcon).createCopy();
        case Kind::stop:    return (on ? style->stopOnIcon : style->stopIcon).createCopy();
        case Kind::record:  return (on ? style->recordOnIcon : style->recordIcon).createCopy();
        // Stack has no on-icon in the style sheet's set, so the null makes paint() draw the body
        // alone.
        case Kind::stack:   return on ? nullptr : style->stackIcon.createCopy();
    }

    return nullptr;
}

void DeckTransportButton::paint (juce::Graphics& g)
{
    bool playing = false, recording = false, stackingAndPlaying = false;

    if (deck != nullptr)
    {
        playing = deck->isPlaying();
        recording = deck->isRecording();
        stackingAndPlaying = deck->getTransportState() == SamplePlayer::Stacking && playing;
    }

    const auto look = lookFor (kind, playing, recording, stackingAndPlaying);
    paintAsButton (g, *this, isMouseOver (false), false, look.lit);

    auto* p = getMidiParam();

    if (p == nullptr || p->param == nullptr)
        return;

    // The result is cast to DrawablePath without a check, so makeIcon has to return one; an empty
    // path stands for "no icon".
    std::unique_ptr<juce::Drawable> icon = ZS_Button::makeIcon (*p->param, look.onIcon);

    // A parameter without icons of its own shows the style sheet's transport icons.
    if (static_cast<juce::DrawablePath&> (*icon).getPath().isEmpty())
        icon = styleIcon (look.onIcon);

    if (icon != nullptr)
    {
        // The margin is a fifth of the shorter side: 30 x 20 gives min (6, 4) = 4 and an icon area
        // of 22 x 12.
        const int m = juce::jmin (getWidth() / 5, getHeight() / 5);
        icon->drawWithin (g, getLocalBounds().reduced (m).toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
}
