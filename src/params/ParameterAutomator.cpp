#include "ParameterAutomator.h"

#include "ParameterReferencer.h"
#include "core/MySharedData.h"

#include <cmath>

namespace
{
    ParameterValueObject::Ptr makeSetting (float lo, float hi, const juce::String& units)
    {
        ParameterValueObject::Ptr v (new ParameterValueObject());
        v->setQProps (ParameterValueObject::unquantized, { lo, hi }, 0);
        v->setUnits (units);
        return v;
    }
} // namespace

ParameterAutomator::ParameterAutomator (MidiParam* ownerParam)
    : owner (ownerParam)
{
    if (owner != nullptr && owner->param != nullptr)
    {
        const auto& range = owner->param->getActiveProps().fullRange;
        baseValue = range.convertTo0to1 (range.snapToLegalValue (owner->param->getValue()));
    }

    depth = makeSetting (0.0f, 100.0f, "%");
    depth->setStoredValue (50.0f);

    rate = new ParameterValueObject();
    rate->unQProps.currentRange = { 0.1f, 10.0f };
    rate->setUnits ("Hz");
    rate->setQProps (ParameterValueObject::beat, { 1.0f / 64.0f, 4.0f, 0.0f, 0.3289303f }, 1);
    rate->setBeatQuant (BeatQuantizations::Common);
    rate->add_PVO_Listener (this);
    rate->setStoredValue (1.0f);

    skew = makeSetting (-100.0f, 100.0f, "%");
    phase = makeSetting (-180.0f, 180.0f, juce::CharPointer_UTF8 ("\xc2\xb0"));
    skew->add_PVO_Listener (this);
    phase->add_PVO_Listener (this);
}

ParameterAutomator::~ParameterAutomator()
{
    rate->remove_PVO_Listener (this);
    skew->remove_PVO_Listener (this);
    phase->remove_PVO_Listener (this);
    masterReference.clear();
}

void ParameterAutomator::setAutomating (bool on)
{
    if (automating.load() == on)
        return;

    automating = on;

    if (on)
        timeStamp = juce::Time::currentTimeMillis();

    sendChangeMessage();
}

void ParameterAutomator::PVO_Changed (ParameterValueObject&)
{
}

//==============================================================================
namespace
{
    void loadSetting (ParameterValueObject& setting, const juce::ValueTree& child, const juce::Identifier& key)
    {
        const auto v = child.getProperty (key);

        if (v.isVoid())
            return;

        const double x = (double) v;

        if (std::isfinite (x))
        {
            const auto& range = setting.getActiveProps().fullRange;
            setting.setStoredValue (juce::jlimit (range.start, range.end, (float) x));
        }
    }
} // namespace

void ParameterAutomator::saveScene (juce::ValueTree child) const
{
    child.setProperty ("baseValue", (double) baseValue.load(), nullptr);
    child.setProperty ("enabled", automating.load(), nullptr);
    child.setProperty ("phase", (double) phase->getValue(), nullptr);
    child.setProperty ("skew", (double) skew->getValue(), nullptr);
    child.setProperty ("depth", (double) depth->getValue(), nullptr);
    child.setProperty ("rate", (double) rate->getValue(), nullptr);
}

void ParameterAutomator::loadScene (const juce::ValueTree& child)
{
    const bool enabled = (bool) child.getProperty ("enabled", false);

    const double base = (double) child.getProperty ("baseValue", 0.5);
    baseValue = std::isfinite (base) ? (float) juce::jlimit (0.0, 1.0, base) : 0.5f;

    loadSetting (*phase, child, "phase");
    loadSetting (*skew, child, "skew");
    loadSetting (*depth, child, "depth");
    loadSetting (*rate, child, "rate");

    setAutomating (enabled);
    sendChangeMessage();
}
