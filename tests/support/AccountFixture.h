#pragma once

#include "LocalWebService.h"
#include "MessagePump.h"
#include "NoticeRecorder.h"
#include "TempUserRoot.h"

#include "core/MySharedData.h"
#include "web/API_Adaptor.h"

#include <gtest/gtest.h>

namespace gktest
{
    /** The per-user folders in a temporary root, the shared object (with its user tree and the
        style sheet), a local web service that every client uses, and the notices recorded. */
    class AccountFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (service.isRunning());
            service.useAsService();
        }

        void TearDown() override
        {
            API_Adaptor::setSessionToken ({});
        }

        /** The user tree as if userId had logged in with email. */
        void logIn (int userId, const juce::String& email = "kim@example.org")
        {
            user().setProperty ("id", userId, nullptr);
            user().setProperty ("userId", userId, nullptr);
            user().setProperty ("email", email, nullptr);
        }

        juce::ValueTree& user()             { return shared->userTree; }

        /** Counts the change messages of a broadcaster. */
        struct ChangeCount : juce::ChangeListener
        {
            int n = 0;
            void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
        };

        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
        LocalWebService service;
        NoticeRecorder notices;
    };
} // namespace gktest
