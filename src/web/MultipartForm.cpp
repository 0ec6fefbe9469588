#include "MultipartForm.h"

#include <atomic>
#include <cstring>
#include <random>

namespace
{
    const juce::String boundaryPrefix ("GrooveKilnForm");

    juce::String makeBoundary()
    {
        // A count of our own before the random part: two forms made at once never share a
        // boundary, even where the system's random source repeats a value (a virtual machine's
        // hardware source was seen to, under draws from several threads).
        static std::atomic<juce::uint32> made { 0 };
        std::random_device source;
        const auto high = (juce::uint64) source();
        const auto low = (juce::uint64) source();
        return boundaryPrefix + juce::String::toHexString ((juce::int64) ++made) + "-"
             + juce::String::toHexString ((juce::int64) ((high << 32) | low));
    }

    // A quote or a line break in a file name would end the header line it sits in; browsers
    // send them percent-encoded.
    juce::String quotedFileName (const juce::String& name)
    {
        return name.replace ("\"", "%22").replace ("\r", "%0D").replace ("\n", "%0A");
    }
} // namespace

juce::URL MultipartForm::withFile (const juce::URL& url, const juce::String& fieldName,
                                   const juce::File& file, const juce::String& mimeType)
{
    const auto boundary = makeBoundary();
    juce::MemoryBlock body;

    {
        juce::MemoryOutputStream data (body, false);
        data << "--" << boundary;

        const auto& names = url.getParameterNames();
        const auto& values = url.getParameterValues();

        for (int i = 0; i < names.size(); ++i)
            data << "\r\nContent-Disposition: form-data; name=\"" << names[i] << "\"\r\n\r\n"
                 << values[i] << "\r\n--" << boundary;

        data << "\r\nContent-Disposition: form-data; name=\"" << fieldName << "\"; filename=\""
             << quotedFileName (file.getFileName()) << "\"\r\n";

        if (mimeType.isNotEmpty())
            data << "Content-Type: " << mimeType << "\r\n";

        data << "Content-Transfer-Encoding: binary\r\n\r\n";

        if (juce::FileInputStream in (file); in.openedOk())
            data.writeFromInputStream (in, -1);

        data << "\r\n--" << boundary << "--\r\n";
    }

    return url.withPOSTData (body);
}

juce::String MultipartForm::boundaryOf (const juce::URL& url)
{
    const auto& body = url.getPostDataAsMemoryBlock();
    const auto start = "--" + boundaryPrefix;

    const auto* text = static_cast<const char*> (body.getData());
    const auto startLength = (size_t) start.getNumBytesAsUTF8();

    if (body.getSize() < startLength || std::memcmp (text, start.toRawUTF8(), startLength) != 0)
        return {};

    const auto limit = juce::jmin (body.getSize(), (size_t) 64);
    size_t end = 2;

    while (end < limit && text[end] != '\r')
        ++end;

    return juce::String::fromUTF8 (text + 2, (int) end - 2);
}

juce::String MultipartForm::contentTypeHeaderFor (const juce::URL& url)
{
    const auto boundary = boundaryOf (url);
    return boundary.isEmpty() ? juce::String() : "Content-Type: multipart/form-data; boundary=" + boundary;
}

juce::URL MultipartForm::forConnection (const juce::URL& url)
{
    if (boundaryOf (url).isEmpty())
        return url;

    return juce::URL (url.toString (false)).withPOSTData (url.getPostDataAsMemoryBlock());
}
