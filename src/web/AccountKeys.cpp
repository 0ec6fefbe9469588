/*
 * Filters the account data that moves between a service answer and the user tree. One list of keys
 * decides both what accountPart copies and what clear removes, so a key added there is also
 * removed at log-out. The balance child is handled apart, by its type.
 */
#include "AccountKeys.h"

namespace
{
    const char* const accountKeys[] = { "id", "userId", "email", "name", "user_name", "label_name",
                                        "headline", "url", "userHeadline", "userURL", "profile_image" };

    const juce::Identifier balanceChild ("Crateworks");
} // namespace

bool AccountKeys::isAccountKey (const juce::Identifier& key)
{
    for (const auto* k : accountKeys)
        if (key.toString() == k)
            return true;

    return false;
}

juce::ValueTree AccountKeys::accountPart (const juce::ValueTree& answer)
{
    // An invalid answer has no usable type, so the result is then an empty but valid "response"
    // tree.
    juce::ValueTree part (answer.isValid() ? answer.getType() : juce::Identifier ("response"));

    for (int i = 0; i < answer.getNumProperties(); ++i)
        if (const auto key = answer.getPropertyName (i); isAccountKey (key))
            part.setProperty (key, answer.getProperty (key), nullptr);

    if (const auto balance = answer.getChildWithName (balanceChild); balance.isValid())
        part.appendChild (balance.createCopy(), nullptr);

    return part;
}

juce::String AccountKeys::sessionTokenOf (const juce::ValueTree& answer)
{
    for (const auto* key : { "session_token", "token" })
        if (const auto token = answer.getProperty (key).toString(); token.isNotEmpty())
            return token;

    return {};
}

void AccountKeys::clear (juce::ValueTree user)
{
    // Counting down keeps the remaining indices right while properties are removed.
    for (int i = user.getNumProperties(); --i >= 0;)
        if (const auto key = user.getPropertyName (i); isAccountKey (key))
            user.removeProperty (key, nullptr);

    for (int i = user.getNumChildren(); --i >= 0;)
        if (user.getChild (i).hasType (balanceChild))
            user.removeChild (i, nullptr);
}

bool AccountKeys::isSuccessfulLogin (const juce::ValueTree& answer)
{
    // Text that isn't a number reads as 0 and so counts as a failed login.
    return answer.hasProperty ("id") && answer.getProperty ("id").toString().getIntValue() > 0;
}
