#pragma once

#include "ui/DisplayWindow.h"

namespace gktest
{
    /** Collects the notices shown while it exists (delivered on the message thread). */
    class NoticeRecorder
    {
    public:
        NoticeRecorder()
        {
            previous = DisplayWindow::setNoticeSink ([this] (const juce::String& text)
                                                     {
                                                         const juce::ScopedLock sl (lock);
                                                         notices.add (text);
                                                     });
        }

        ~NoticeRecorder()                    { DisplayWindow::setNoticeSink (std::move (previous)); }

        juce::StringArray get() const
        {
            const juce::ScopedLock sl (lock);
            return notices;
        }

        void clear()
        {
            const juce::ScopedLock sl (lock);
            notices.clear();
        }

        /** The notices shown so far (queued ones delivered first) that begin with start.
            Message thread. */
        juce::StringArray startingWith (const juce::String& start)
        {
            DisplayWindow::deliverQueuedNotices();
            juce::StringArray found;

            for (const auto& n : get())
                if (n.startsWith (start))
                    found.add (n);

            return found;
        }

    private:
        DisplayWindow::NoticeSink previous;
        juce::CriticalSection lock;
        juce::StringArray notices;

        JUCE_DECLARE_NON_COPYABLE (NoticeRecorder)
    };
} // namespace gktest
