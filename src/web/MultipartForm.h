#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    Builds a "multipart/form-data" upload: the URL's parameters, then one file, as a browser
    sends a form.

    JUCE's own file upload draws its boundary from the shared system random generator while
    it connects, and that generator is not safe to use from two threads at once; the client
    uploads from its worker, the scan uploader and the crash reporter together. The body made
    here is complete before the request starts, and its boundary comes from a source each call
    owns. Any thread.
*/
class MultipartForm
{
public:
    /** Returns the URL, parameters kept, carrying a form body made of its parameters and the
        file under the field name. An unreadable file is sent empty, as JUCE's upload does. */
    static juce::URL withFile (const juce::URL& url, const juce::String& fieldName,
                               const juce::File& file, const juce::String& mimeType);

    /** The "Content-Type" header line a form body made by withFile() needs, or an empty string
        for any other URL. */
    static juce::String contentTypeHeaderFor (const juce::URL& url);

    /** What goes on the network for such a URL: the address without its query, since the
        parameters travel in the body. Any other URL comes back unchanged. */
    static juce::URL forConnection (const juce::URL& url);

private:
    static juce::String boundaryOf (const juce::URL& url);
};
