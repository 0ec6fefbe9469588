#include "ui/DisplayWindow.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

TEST (DisplayWindow, NoticesFromAnyThreadReachTheSinkOnTheMessageThread)
{
    juce::StringArray notices;
    bool allOnMessageThread = true;

    auto previous = DisplayWindow::setNoticeSink ([&] (const juce::String& text)
    {
        allOnMessageThread = allOnMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        notices.add (text);
    });

    displayMessageWindow ("here");
    EXPECT_EQ (notices, juce::StringArray ("here")); // on the message thread it shows at once

    std::thread worker ([] { displayMessageWindow ("from worker"); });
    worker.join();

    ASSERT_TRUE (gktest::pumpUntil ([&] { return notices.size() == 2; }));
    EXPECT_EQ (notices[1], "from worker");
    EXPECT_TRUE (allOnMessageThread);

    DisplayWindow::setNoticeSink (std::move (previous));
}
