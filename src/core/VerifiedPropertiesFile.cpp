#include "VerifiedPropertiesFile.h"

#include "SafeFileWriter.h"

VerifiedPropertiesFile::VerifiedPropertiesFile (const juce::File& location, const Options& choices)
    : juce::PropertiesFile (location, withoutOwnSaves (choices))
{
}

VerifiedPropertiesFile::~VerifiedPropertiesFile()
{
    saveIfNeeded();
}

juce::PropertiesFile::Options VerifiedPropertiesFile::withoutOwnSaves (Options options)
{
    // JUCE's save stays off; the delay after a change still starts the timer, which saves here.
    options.doNotSave = true;
    return options;
}

bool VerifiedPropertiesFile::save()
{
    const juce::ScopedLock sl (getLock());

    // JUCE's save writes nothing with its saves off, but stops the timer of a change.
    juce::PropertiesFile::save();

    const auto target = getFile();

    if (target == juce::File() || target.isDirectory() || ! target.getParentDirectory().createDirectory())
        return false;

    // JUCE's XML form (PropertiesFile::saveAsXml)
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = getAllProperties();

    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);

        if (auto childElement = juce::parseXML (props.getAllValues()[i]))
            e->addChildElement (childElement.release());
        else
            e->setAttribute ("val", props.getAllValues()[i]);
    }

    const auto text = doc.toString();

    if (! SafeFileWriter::replaceWithData (target, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return false;

    setNeedsToBeSaved (false);
    return true;
}

bool VerifiedPropertiesFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! needsToBeSaved() || save();
}

void VerifiedPropertiesFile::timerCallback()
{
    saveIfNeeded();
}
