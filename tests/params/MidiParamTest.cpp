/*
 * Checks the face a MidiParam shows to a host: its identity, names, text conversions, boolean flag
 * and default position. It also pins down what a parameter built from another one shares with it,
 * namely the value object, and which of the other's settings it takes over.
 */
#include "params/ParameterReferencer.h"

#include "support/ParamTestFixture.h"
#include "support/TestParameterHost.h"

#include <gtest/gtest.h>

namespace
{
    using MidiParamTest = gktest::ParamTestFixture;

    juce::NormalisableRange<float> range (float lo, float hi) { return { lo, hi }; }
} // namespace

TEST_F (MidiParamTest, NameGivesHostIdentityAndLearnerIdentifier)
{
    MidiParam p ("Attack Time", range (0.0f, 1.0f));

    EXPECT_EQ (p.getParameterID(), "Attack Time");
    EXPECT_EQ (p.getVersionHint(), 830);
    EXPECT_EQ (p.getId().toString(), "AttackTime");
    EXPECT_EQ (p.getName (100), "Attack Time");
    // JUCE gives a parameter its index when it is added to a processor; until then it reads -1.
    EXPECT_EQ (p.getParameterIndex(), -1);
    EXPECT_TRUE (p.isAutomatable());
    EXPECT_FALSE (p.isDiscrete());
    EXPECT_FALSE (p.isMetaParameter());
    EXPECT_EQ (p.getCategory(), juce::AudioProcessorParameter::genericParameter);

    p.setName ("");
    EXPECT_EQ (p.getName (10), "none");
}

TEST_F (MidiParamTest, TextConversionsUseTheActiveFullRange)
{
    MidiParam bipolar ("Bal", range (-10.0f, 10.0f));
    // The unit text is ignored, and 5 is placed in the full range: (5 + 10) / 20 = 0.75.
    EXPECT_FLOAT_EQ (bipolar.getValueForText ("5 dB"), 0.75f);

    MidiParam p ("Level", range (0.0f, 100.0f));
    p.setUnits ("dB");
    EXPECT_EQ (p.getText (0.5f, 2), "50");
    // A length of 0 does not cut the text to nothing. 12.3456789 is shown with six significant
    // digits.
    EXPECT_EQ (p.getText (0.123456789f, 0), "12.3457");
    EXPECT_EQ (p.getLabel(), "dB");

    p.setParamValue (50.0f);
    EXPECT_EQ (p.getCurrentValueAsText(), "50.00");
}

TEST_F (MidiParamTest, BooleanOnlyForWholeNumberUnitRange)
{
    MidiParam p ("Switch", range (0.0f, 1.0f));
    EXPECT_FALSE (p.isBoolean());
    p.param->integerOnly = true;
    EXPECT_TRUE (p.isBoolean());

    MidiParam wide ("Steps", range (0.0f, 4.0f));
    wide.param->integerOnly = true;
    EXPECT_FALSE (wide.isBoolean());
}

TEST_F (MidiParamTest, LinkedConstructorsShareTheValueAndTakeTheName)
{
    MidiParam o ("Cutoff Freq", range (20.0f, 200.0f));
    o.saveScope = 1;
    o.displayStyle = "1/";

    // With an empty name the parameter takes both identifier and name from the linked one, and the
    // scope and display style come along.
    MidiParam named ("", o);
    EXPECT_EQ (named.getId().toString(), "CutoffFreq");
    EXPECT_EQ (named.getName(), "Cutoff Freq");
    EXPECT_EQ (named.param.get(), o.param.get());
    EXPECT_EQ (named.saveScope, 1);
    EXPECT_EQ (named.displayStyle, "1/");

    MidiParam nested ("Env1 Cutoff", o);
    EXPECT_EQ (nested.getParameterID(), "Env1 Cutoff");
    EXPECT_EQ (nested.getId().toString(), "Env1Cutoff");
    // A name of its own changes the host ID and identifier, but the displayed name stays that of
    // the linked parameter.
    EXPECT_EQ (nested.getName(), "Cutoff Freq");

    MidiParam copy (o);
    EXPECT_EQ (copy.getParameterID(), "CutoffFreq");
    EXPECT_EQ (copy.getName(), "Cutoff Freq");
    EXPECT_EQ (copy.getId().toString(), "CutoffFreq");
    // Unlike the constructor that takes a name, plain copying leaves the save scope at 0, and the
    // host ID loses its space.
    EXPECT_EQ (copy.saveScope, 0);

    copy.setParamValue (110.0f);
    EXPECT_FLOAT_EQ (o.param->getValue(), 110.0f);
    // The write through the copy is seen here too: (110 - 20) / 180 = 0.5.
    EXPECT_FLOAT_EQ (named.getValue(), 0.5f);
}

TEST_F (MidiParamTest, HostDefaultIsTheTruePositionOfTheDefaultValue)
{
    // A skewed gain range: 0 dB sits well below the middle of the travel.
    juce::NormalisableRange<float> gain (-100.0f, 24.0f, 0.0f, 3.2222711f);
    MidiParam p ("Gain", gain);
    p.setDefaultValue (0.0f);

    const float d = p.getDefaultValue();
    EXPECT_FLOAT_EQ (d, gain.convertTo0to1 (0.0f));
    // 100/124, about 0.81, is the position without skew. The range raises it to the power 3.222,
    // which gives about 0.5, and a host reset needs that figure to land on 0 dB.
    EXPECT_NE (d, 100.0f / 124.0f);

    gktest::TestParameterHost host;
    auto* registered = static_cast<MidiParam*> (host.add (new MidiParam ("Out Gain", gain)));
    registered->setDefaultValue (0.0f);
    // Moves away from the default, so the reset below has a distance to cover.
    registered->setParamValue (12.0f);

    registered->setValue (registered->getDefaultValue()); // what a host's reset does
    EXPECT_NEAR (registered->param->getValue(), 0.0f, 1.0e-4f);
}
