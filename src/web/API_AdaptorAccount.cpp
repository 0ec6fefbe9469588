// The account and user requests of the web client.
#include "API_Adaptor.h"

#include "core/JsonToJuce.h"

namespace
{
    constexpr int registrationTimeoutMs = 6000;
    constexpr int setUserInfoTimeoutMs = 3000;
    constexpr int errorReportTimeoutMs = 5000;
} // namespace

// Registers synchronously: the request bypasses the addRequest queue, and the reply is parsed into
// the tree before it is returned, so the caller has to wait for the service.
juce::ValueTree API_Adaptor::customerRegistration (juce::String email, juce::String userName, juce::String password)
{
    const auto url = getEndpoint ("customer/register/")
                         .withParameter ("email", email)
                         .withParameter ("password", password)
                         .withParameter ("user_name", userName);

    juce::ValueTree answer ("response");
    JsonToJuceReader().ReadJsonSynchronous (postOnly (url, registrationTimeoutMs), answer);
    return answer;
}

// The returned tree is invalid in every case. For a positive id the request is only queued, so the
// caller can't read the user's data from the return value; zero and negative ids send nothing.
juce::ValueTree API_Adaptor::getUserInfo (int userId, bool)
{
    if (userId > 0)
        addRequest (getEndpoint ("registration/get_user_info/").withParameter ("user_id", juce::String (userId)),
                    RequestType::formCall);

    return {};
}

void API_Adaptor::setUserInfo (juce::ValueTree userTree)
{
    // The address goes out as user_email here, and the loop below sends it again under its own
    // property name, email, when it isn't empty.
    auto url = getEndpoint ("registration/set_user_info/")
                   .withParameter ("user_email", userTree.getProperty ("email").toString());

    // Each property becomes a parameter of the same name. Empty values are skipped, so blanking a
    // property in the tree doesn't tell the service to clear it.
    for (int i = 0; i < userTree.getNumProperties(); ++i)
    {
        const auto name = userTree.getPropertyName (i).toString();
        const auto text = userTree.getProperty (name).toString();

        // a password never belongs to the profile, whatever put it into the tree
        if (text.isNotEmpty() && ! name.containsIgnoreCase ("password"))
            url = url.withParameter (name, text);
    }

    postOnly (url, setUserInfoTimeoutMs);
}

void API_Adaptor::sendEmail (juce::String subject, juce::String message)
{
    // The reply is dropped, so the caller doesn't learn whether the message arrived.
    postOnly (getEndpoint ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message),
              errorReportTimeoutMs);
}

void API_Adaptor::getAllCurrentVersions()
{
    addRequest (getEndpoint ("updates/get_all_current_versions/").withParameter ("OS", getOSField (false)),
                RequestType::formCall);
}
