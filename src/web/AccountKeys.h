#pragma once

#include <juce_data_structures/juce_data_structures.h>

//==============================================================================
/**
    What of the web service's account answers the user tree keeps, and what a log-out removes.

    The user tree is saved in clear to the "user" file, so only the keys the account panels
    read are taken from an answer: the ids, the e-mail address, the names, headline and web
    address, the picture's address, and the "Crateworks" child with the balance. Anything else
    an answer carries (a password echoed, a token, keys the interface does not know) stays out.
    A session token goes to the web client's memory instead (API_Adaptor::setSessionToken).

    The product nodes with their "version" and the interface's own keys are not account data:
    a log-out, or a new login, leaves them alone. Message thread (the trees are shared).
*/
struct AccountKeys
{
    /** True for the properties taken from an answer and removed at log-out. */
    static bool isAccountKey (const juce::Identifier& key);

    /** The account keys and the "Crateworks" child of answer, as a new tree of answer's type. */
    static juce::ValueTree accountPart (const juce::ValueTree& answer);

    /** The session token an answer carries ("session_token" or "token"), or empty. */
    static juce::String sessionTokenOf (const juce::ValueTree& answer);

    /** Removes the account keys and the "Crateworks" child from user; everything else stays. */
    static void clear (juce::ValueTree user);

    /** True when a login answer names the user it logged in: an "id" above 0. */
    static bool isSuccessfulLogin (const juce::ValueTree& answer);
};
