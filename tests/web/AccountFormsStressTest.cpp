#include "web/LoginLayout.h"
#include "web/UserProfileLayout.h"

#include "support/AccountFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace
{
    using Reply = gktest::LocalWebService::Reply;

    class AccountFormsStress : public gktest::AccountFixture
    {
    protected:
        /** A login form with its fields typed and its button clicked. */
        static std::unique_ptr<LoginLayout> clickLogin (int round)
        {
            auto form = std::make_unique<LoginLayout>();
            form->buttonClicked (&form->loginTab);
            form->userField.setText ("kim@example.org", juce::sendNotificationSync);
            form->passwordField.setText ("pw-" + juce::String (round), juce::sendNotificationSync);
            form->buttonClicked (&form->submitButton);
            return form;
        }
    };
} // namespace

//==============================================================================
// Logins, profile edits and log-outs on the message thread, forms and profiles closed while
// their requests run, and meanwhile threads of other clients posting through the same shared
// settings (base address, the session token a login sets) and handing their answers to the
// message thread. Nothing waits, no answer reaches a closed panel, the last login stands.
// Bounded work; run under ThreadSanitizer too.
TEST_F (AccountFormsStress, LoginsEditsAndPanelsClosedWhileRequestsRunOnOtherThreads)
{
    Reply login (200, R"({"id": 7, "email": "kim@example.org", "session_token": "tok-7"})");
    login.delayMs = 2;
    service.answer ("/customer/login/", login);
    service.answer ("/registration/get_user_info/", R"({"userId": 7, "name": "Kim", "user_name": "kim"})");
    service.answer ("/registration/set_user_info/", "{}");
    service.answer ("/marketing/get_news/", R"({"news": []})");

    constexpr int threads = 2, requestsPerThread = 8;
    std::atomic<int> answered { 0 };
    int delivered = 0; // message thread
    std::vector<std::thread> traffic;

    for (int t = 0; t < threads; ++t)
        traffic.emplace_back ([&answered, &delivered]
        {
            for (int i = 0; i < requestsPerThread; ++i)
            {
                const auto body = API_Adaptor::postOnly (API_Adaptor::getEndpoint ("marketing/get_news/"), 5000);
                answered += body.isNotEmpty() ? 1 : 0;
                juce::MessageManager::callAsync ([&delivered] { ++delivered; });
            }
        });

    // Waves of forms logging in at once (one panel per plug-in instance), a third of them
    // closed at once; profiles edited, one closed while it asks for the record, one logging out.
    size_t logins = 0, edits = 0;

    for (int wave = 0; wave < 3; ++wave)
    {
        std::vector<std::unique_ptr<LoginLayout>> forms;

        for (int i = 0; i < 6; ++i)
        {
            forms.push_back (clickLogin (wave * 10 + i));
            ++logins;

            if (i % 3 == 0)
                forms.back().reset();
        }

        auto closedEarly = std::make_unique<UserProfileLayout>();
        closedEarly->setBounds (0, 0, 380, 200);
        closedEarly.reset(); // its record request is on its way

        ASSERT_TRUE (gktest::pumpUntil ([&]
        {
            for (auto& f : forms)
                if (f != nullptr && f->isBusy())
                    return false;

            return true;
        })) << wave;

        UserProfileLayout profile;
        profile.setBounds (0, 0, 380, 200);
        profile.userName.setText ("Kim " + juce::String (wave), false);
        profile.textEditorFocusLost (profile.userName);
        ++edits;

        if (wave == 1)
            profile.buttonClicked (&profile.loginButton); // logs out while the edit is sent

        forms.clear();
    }

    auto last = clickLogin (99);
    ++logins;
    ASSERT_TRUE (gktest::pumpUntil ([&] { return ! last->isBusy(); }));

    for (auto& t : traffic)
        t.join();

    ASSERT_TRUE (gktest::pumpUntil ([&] { return delivered == threads * requestsPerThread; }));
    ASSERT_TRUE (gktest::pumpUntil ([&] { return service.getRequests ("/customer/login/").size() == logins
                                                 && service.getRequests ("/registration/set_user_info/").size() >= edits; }));
    gktest::pumpQueuedMessages();

    EXPECT_EQ (answered.load(), threads * requestsPerThread);
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_EQ (user().getProperty ("user_name").toString(), "kim");
    EXPECT_FALSE (notices.get().contains ("Network Error"));
}
