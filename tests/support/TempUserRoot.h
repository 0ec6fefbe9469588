#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    A fresh, empty per-user and all-users root for one test.

    While it exists the folder layer resolves appDir(), settingsDir() and the rest inside it;
    when it goes, the folder is deleted and the run-wide sandbox root is back in force. Create
    one before the first shared object or processor of the test.
*/
class TempUserRoot
{
public:
    TempUserRoot();
    ~TempUserRoot();

    /** The temporary root holding "user" and "common". */
    const juce::File& getRoot() const noexcept      { return root; }

    /** The user data root (what JUCE's user application-data folder would be). */
    juce::File getUserRoot() const                  { return root.getChildFile ("user"); }

    /** The all-users data root. */
    juce::File getCommonRoot() const                { return root.getChildFile ("common"); }

    /** Creates a new, empty folder in the system's temporary folder whose name starts with the
        prefix. Unique across processes (tests run in parallel, each in its own process). */
    static juce::File createUniqueFolder (const juce::String& prefix);

    /** Sets the run-wide sandbox used between tests (called once by the test main). */
    static void setProcessRoot (const juce::File& processRoot);

private:
    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (TempUserRoot)
};
