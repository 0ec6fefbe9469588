/*
 * Shows one picture out of a list and opens a popup for choosing another. addIconItem fills the
 * list with copies, buildMenu turns each into an item, and the popup's result later reaches
 * myMenuCallback, which stores the new index, repaints and notifies listeners. colourChanged
 * recolours the stored copies to follow the text colour.
 */
#include "ZS_IconComboBox.h"

#include "CustomMenuItem.h"
#include "Style.h"

ZS_IconComboBox::ZS_IconComboBox (juce::String name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

ZS_IconComboBox::~ZS_IconComboBox() = default;

void ZS_IconComboBox::addIconItem (juce::DrawablePath& icon)
{
    auto* copy = new juce::DrawablePath();
    copy->setPath (icon.getPath());
    copy->setStrokeThickness (2.0f);
    copy->setStrokeFill (findColour (seedColourId).withBrightness (0.8f));
    copy->setFill (juce::Colours::transparentBlack);
    icons.add (copy);
}

juce::PopupMenu ZS_IconComboBox::buildMenu() const
{
    juce::PopupMenu menu;

    // Ids start at 1 because the popup reports 0 when it is dismissed; myMenuCallback takes the 1
    // off again.
    for (int i = 0; i < icons.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (icons[i], juce::String(), 0), nullptr, "title");

    return menu;
}

juce::PopupMenu::Options ZS_IconComboBox::menuOptions()
{
    return juce::PopupMenu::Options().withTargetComponent (this)
                                     .withMinimumWidth (getWidth())
                                     .withMaximumNumColumns (1)
                                     .withStandardItemHeight (juce::jlimit (12, 24, getHeight()));
}

void ZS_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    // The popup outlives this call, so the box can be deleted while it is open; the callback then
    // gets null.
    juce::Component::SafePointer<ZS_IconComboBox> safeThis (this);
    buildMenu().showMenuAsync (menuOptions(), [safeThis] (int result) { myMenuCallback (result, safeThis.getComponent()); });
}

void ZS_IconComboBox::myMenuCallback (int result, ZS_IconComboBox* box)
{
    if (box == nullptr || result == 0 || result - 1 == box->selected)
        return;

    box->selected = result - 1;
    box->repaint();
    box->sendChangeMessage();
}

void ZS_IconComboBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < 10 || h < 10)
        return;

    g.setColour (findColour (darkBaseColourId));
    g.fillRect (2, 2, w - 4, h - 4);

    // clearIcons keeps selected, so the index can lie beyond the list; no icon is drawn then.
    if (w > 14 && h > 9 && juce::isPositiveAndBelow (selected, icons.size()))
        icons[selected]->drawWithin (g, { 10.0f, 6.0f, (float) juce::jmax (w - 20, 0), (float) juce::jmax (h - 12, 0) },
                                     juce::RectanglePlacement::stretchToFit, 1.0f);
}

void ZS_IconComboBox::resized()
{
    // setBounds calls resized again, and that call stops here: a box 101 wide is cut to 50 high,
    // which equals 101 / 2.
    if (getHeight() > getWidth() / 2)
        setBounds (getX(), getY(), getWidth(), (int) ((float) getWidth() * 0.5f));
}

void ZS_IconComboBox::colourChanged()
{
    const auto stroke = findColour (textColourId).withBrightness (0.8f);

    for (auto* icon : icons)
        if (icon->getStrokeFill().colour != stroke)
            icon->setStrokeFill (stroke);

    repaint();
}
