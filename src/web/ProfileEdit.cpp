/*
 * Applies a profile edit to the local tree first and then sends it to the service, with
 * sendFromEditor() choosing the field and send() doing both steps.
 */
#include "ProfileEdit.h"

#include "API_Adaptor.h"
#include "BackgroundCall.h"

#include "ui/DisplayWindow.h"

void ProfileEdit::send (MySharedData& shared, Field field, const juce::String& text)
{
    juce::ValueTree request ("userInfo");
    request.setProperty ("email", shared.getEmail(), nullptr);

    switch (field)
    {
        case Field::name:
            // "name" as well: it is what the interface shows before "user_name".
            shared.userTree.setProperty ("user_name", text, nullptr);
            shared.userTree.setProperty ("name", text, nullptr);
            request.setProperty ("name", text, nullptr);
            break;

        case Field::headline:
            shared.userTree.setProperty ("userHeadline", text, nullptr);
            request.setProperty ("headline", text, nullptr);
            break;

        case Field::url:
            shared.userTree.setProperty ("userURL", text, nullptr);
            request.setProperty ("url", text, nullptr);
            break;
    }

    // A failed save is only reported; the request still goes out.
    if (! shared.saveUserData())
        displayMessageWindow ("Your profile could not be saved on this computer");

    // The lambda's copy refers to the same node as request, so request must not be changed after
    // this point.
    BackgroundCall::run ([request] { API_Adaptor::setUserInfo (request); });
}

void ProfileEdit::sendFromEditor (MySharedData& shared, const juce::TextEditor& edited, const juce::TextEditor& name,
                                  const juce::TextEditor& headline, const juce::TextEditor& url)
{
    // Editors are told apart by address, not content. The text is sent even if it is unchanged, as
    // nothing here compares it with the stored value.
    if (&edited == &name)
        send (shared, Field::name, edited.getText());
    else if (&edited == &headline)
        send (shared, Field::headline, edited.getText());
    else if (&edited == &url)
        send (shared, Field::url, edited.getText());
}
