/*
 * Hosts one component over a dimmed desktop area and ends the overlay on a click or when the
 * content goes. The listener callbacks and mouseDown lead to close(), which deletes the object, so
 * nothing may touch a member after it. release() comes first when the content now belongs to
 * another parent or is already being deleted.
 */
#include "Screen.h"

Screen::Screen (juce::Component* c, std::function<void (juce::Component*)> closeCallback)
    : content (c), onClose (std::move (closeCallback))
{
    if (content == nullptr)
        return;

    // Shown before the listener is added, because a visibility change reported to it would close
    // the overlay at once.
    addAndMakeVisible (*content);
    content->addComponentListener (this);
    content->toFront (true);
    content->setAlwaysOnTop (true);

    if (content->getWidth() == 0)
        content->setSize (300, 450);

    content->centreWithSize (content->getWidth(), content->getHeight());
    content->setRepaintsOnMouseActivity (true);

    setVisible (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    toFront (false);
    setInterceptsMouseClicks (true, true);

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea);

    addToDesktop (juce::ComponentPeer::windowIsTemporary);
    resized();
}

Screen::~Screen()
{
    // Set before onClose runs, so a close() triggered by the callback does not delete the object a
    // second time.
    closing = true;

    if (onClose)
        onClose (content.get());

    if (content != nullptr)
    {
        content->removeComponentListener (this);
        content.reset();
    }
}

void Screen::release()
{
    if (content != nullptr)
        content->removeComponentListener (this);

    content.release();
}

void Screen::close()
{
    if (! closing)
    {
        closing = true;
        delete this;
    }
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
}

void Screen::resized()
{
    if (content != nullptr)
        content->centreWithSize (content->getWidth(), content->getHeight());

    repaint();
}

void Screen::mouseDown (const juce::MouseEvent&)
{
    close();
}

void Screen::childrenChanged()
{
    if (content != nullptr && content->getParentComponent() != this)
    {
        release();
        close();
    }
}

void Screen::componentVisibilityChanged (juce::Component& c)
{
    if (&c == content.get())
        close();
}

void Screen::componentBeingDeleted (juce::Component& c)
{
    if (&c == content.get())
    {
        // Letting go first keeps the destructor from deleting the content again.
        release();
        close();
    }
}
