#include "DisplayWindow.h"

#include <juce_events/juce_events.h>

juce::CriticalSection& DisplayWindow::sinkLock()
{
    static juce::CriticalSection lock;
    return lock;
}

DisplayWindow::NoticeSink& DisplayWindow::sink()
{
    static NoticeSink current;
    return current;
}

DisplayWindow::NoticeSink DisplayWindow::setNoticeSink (NoticeSink newSink)
{
    const juce::ScopedLock sl (sinkLock());
    auto previous = std::move (sink());
    sink() = std::move (newSink);
    return previous;
}

void DisplayWindow::deliver (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    NoticeSink target;

    {
        const juce::ScopedLock sl (sinkLock());
        target = sink();
    }

    if (target)
        target (text);
    else
        juce::Logger::writeToLog ("Notice: " + text); // no window yet: the notice goes to the log
}

void displayMessageWindow (juce::String text)
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return;

    if (mm->isThisTheMessageThread())
        DisplayWindow::deliver (text);
    else
        juce::MessageManager::callAsync ([text] { DisplayWindow::deliver (text); });
}
