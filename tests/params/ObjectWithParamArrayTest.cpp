/*
 * Exercises ObjectWithParamArray as an owner of MidiParams: growing on demand, following another
 * array's values, destroying its entries and spotting clashing ids. Entries are passed in with
 * plain new and belong to the array until a processor registers them. Much of this rests on the
 * value object inside each parameter, which two parameters can share, so a write through one shows
 * in the other.
 */
#include "params/ObjectWithParamArray.h"

#include "support/ParamTestFixture.h"
#include "support/TestParameterHost.h"

#include <gtest/gtest.h>

namespace
{
    using ObjectWithParamArrayTest = gktest::ParamTestFixture;

    /** Counts the parameters it has seen destroyed, in order. */
    struct TrackedParam : MidiParam
    {
        TrackedParam (const juce::String& n, std::vector<juce::String>& log)
            : MidiParam (n, juce::NormalisableRange<float> (0.0f, 1.0f)), deleted (log) {}
        // Runs before the MidiParam part is destroyed, so getName() still works here.
        ~TrackedParam() override { deleted.push_back (getName()); }
        std::vector<juce::String>& deleted;
    };
} // namespace

TEST_F (ObjectWithParamArrayTest, GrowsWithPlaceholdersOnDemand)
{
    ObjectWithParamArray a;
    EXPECT_EQ (a.getMidiParam (-1), nullptr);
    EXPECT_EQ (a.getNumParams(), 0);

    // Asking for index 3 of an empty array creates entries 0 to 3, hence four.
    // getControlParameter, by contrast, does not grow the array and gives null out of range.
    auto* p3 = a.getMidiParam (3);
    ASSERT_EQ (a.getNumParams(), 4);
    EXPECT_EQ (p3, a.getControlParameter (3));
    EXPECT_EQ (p3->getName(), "Parameter3");
    EXPECT_EQ (a.getControlParameter (0)->getId().toString(), "Parameter0");
    EXPECT_EQ (p3->getNormalisableRange().end, 1.0f);
    EXPECT_EQ (p3->param->getValue(), 0.0f);

    EXPECT_EQ (a.getControlParameter (4), nullptr);
    EXPECT_EQ (a.getControlParameter (-1), nullptr);
    EXPECT_EQ (a.getControlParameterName (0), "gah");
    EXPECT_EQ (a.getParamAsValue (2), a.getControlParameter (2)->param.get());
}

TEST_F (ObjectWithParamArrayTest, LinksToAnotherArraySkippingEnabled)
{
    ObjectWithParamArray effect;
    effect.addParam (new MidiParam ("Enabled", { 0.0f, 1.0f }));
    effect.addParam (new MidiParam ("Gain", { -20.0f, 20.0f }));
    effect.addParam (new MidiParam ("Mix", { 0.0f, 100.0f }));

    ObjectWithParamArray slot;
    // Slot i follows effect parameter i + 1, since "Enabled" at 0 is skipped. The third slot has
    // no partner and keeps a placeholder with its own value.
    slot.linkToOtherParamArray (&effect);

    ASSERT_EQ (slot.getNumParams(), 3);
    EXPECT_EQ (slot.getControlParameter (0)->getName(), "Gain");
    EXPECT_EQ (slot.getParamAsValue (0), effect.getParamAsValue (1));
    EXPECT_EQ (slot.getControlParameter (1)->getName(), "Mix");
    EXPECT_EQ (slot.getParamAsValue (1), effect.getParamAsValue (2));
    EXPECT_EQ (slot.getControlParameter (2)->getName(), "Parameter2");
    EXPECT_NE (slot.getParamAsValue (2), effect.getParamAsValue (0));

    slot.getControlParameter (1)->setParamValue (25.0f);
    EXPECT_FLOAT_EQ (effect.getControlParameter (2)->param->getValue(), 25.0f);

    // Unlinking gives each slot a fresh value; a reference count of 1 proves that the effect no
    // longer shares it.
    slot.linkToOtherParamArray (nullptr);

    for (int i = 0; i < slot.getNumParams(); ++i)
    {
        EXPECT_EQ (slot.getControlParameter (i)->getName(), "none");
        EXPECT_EQ (slot.getParamAsValue (i)->getReferenceCount(), 1);
    }

    EXPECT_FLOAT_EQ (effect.getControlParameter (2)->param->getValue(), 25.0f);
}

TEST_F (ObjectWithParamArrayTest, DeletesLastToFirstButLeavesRegisteredOnesToTheirProcessor)
{
    // The log and host must outlive the array: "Two" dies with the host and still writes to the
    // log then, so the log is declared first.
    std::vector<juce::String> deleted;
    gktest::TestParameterHost host;
    MidiParam* registered = nullptr;

    {
        ObjectWithParamArray a;
        a.addParam (new TrackedParam ("One", deleted));
        registered = a.addParam (new TrackedParam ("Two", deleted));
        a.addParam (new TrackedParam ("Three", deleted));
        host.add (registered);
    }

    EXPECT_EQ (deleted, (std::vector<juce::String> { "Three", "One" }));
    EXPECT_EQ (host.getParameters()[0], registered); // still alive, owned by the processor
}

TEST_F (ObjectWithParamArrayTest, ReportsSharedIdentifiersAndNamespacesNestedOnes)
{
    ObjectWithParamArray envelope;
    auto* attack = envelope.addParam (new MidiParam ("Attack", { 0.0f, 1.0f }));

    ObjectWithParamArray owner;
    owner.addParam (new MidiParam ("Attack", { 0.0f, 1.0f }));
    auto* nested = owner.addNestedParam ("Env1", *attack);

    EXPECT_TRUE (owner.getDuplicateParamIds().isEmpty());
    EXPECT_EQ (nested->getId().toString(), "Env1_Attack");
    EXPECT_EQ (nested->getParameterID(), "Env1_Attack");
    EXPECT_EQ (nested->getName(), "Attack");
    EXPECT_EQ (nested->param.get(), attack->param.get());

    owner.params.add (new MidiParam (*attack)); // a plain copy reuses "Attack"
    // Two parameters hold the id, but it is listed once.
    EXPECT_EQ (owner.getDuplicateParamIds(), juce::StringArray ("Attack"));
}
