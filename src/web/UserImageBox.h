#pragma once

#include "API_Adaptor.h"

#include "core/MySharedData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/**
    The picture of one user of the web service. The picture's address comes with the user-info
    answer of the box's own client; the picture is downloaded once to its place in the download
    folders and loaded from there.

    On the logged-in user's own picture a click opens "Set Profile Image": the chosen picture is
    cut to its centred square, scaled to 80 x 80 and uploaded on a thread of its own. Only once
    the service has taken it does it become the box's picture and the cached "Profile Image.jpeg"
    in the settings folder; a refusal or a lost connection is shown and reported, and the
    picture shown before stays.

    Message thread only.
*/
class UserImageBox : public juce::Component,
                     public juce::ChangeListener,
                     public juce::ValueTree::Listener
{
public:
    explicit UserImageBox (int unused = 0);
    ~UserImageBox() override;

    /** Points the box at a user (-1: nobody). A new id clears the picture to dark grey and asks
        the client for that user's info; the same id does nothing. */
    void setUserId (int newUserId);
    int getUserId() const noexcept                          { return userId; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Takes a picture file as if the chooser had returned it: cut, scaled, uploaded. */
    void useChosenFile (const juce::File& file);

    /** True while an upload is on its way. */
    bool isUploading() const noexcept                       { return uploading; }

    /** The centred square of a picture of that size. Pure. */
    static juce::Rectangle<int> getCentredSquare (int width, int height) noexcept;

    /** The chooser: called with the box's completion, which it calls with the chosen file (an
        empty file when cancelled). Tests put one in place that answers at once. */
    using FileChooserSeam = std::function<void (std::function<void (const juce::File&)> onChosen)>;
    static void setFileChooser (FileChooserSeam chooser);

    /** settingsDir / "Profile Image.jpeg". */
    static juce::File getProfileFile();

    API_Adaptor& getClient() noexcept                       { return client; }

    juce::Image picture;

    static constexpr int uploadTimeoutMs = 10000;

private:
    bool isOwnPicture();
    void applyUploadAnswer (const juce::String& body, const juce::Image& uploaded, const juce::File& staged);

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    juce::SharedResourcePointer<MySharedData> shared;
    API_Adaptor client;
    juce::File profileFile;
    int userId = -1;
    std::unique_ptr<juce::FileChooser> chooser;
    bool uploading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserImageBox)
};
