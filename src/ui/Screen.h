#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

//==============================================================================
/**
    The dimmed full-screen overlay that shows one floating panel centred on the main display.

    Callers create it on the heap and forget it: it owns its content and deletes itself (and the
    content) when the dimmed area is clicked or the content changes its visibility; when the
    content is deleted elsewhere or moved to another parent (a panel torn off onto the desktop),
    it lets go of it and deletes only itself. onClose is called from the destructor with the
    content, or null when the overlay had let go of it.

    Message thread only.
*/
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    /** Takes content (null: the overlay is never shown). */
    Screen (juce::Component* content, std::function<void (juce::Component*)> onClose = {});
    ~Screen() override;

    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::Component* getContent() const noexcept     { return content.get(); }

private:
    void release();
    void close();

    std::unique_ptr<juce::Component> content;
    std::function<void (juce::Component*)> onClose;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
