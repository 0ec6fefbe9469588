#include "core/InternalPlugin.h"
#include "effects/filters/AutoFilter.h"
#include "effects/modulation/Chorus.h"
#include "effects/modulation/Flanger.h"
#include "effects/modulation/RingMod.h"
#include "effects/modulation/Tremolo.h"

#include "support/DynamicsFixture.h"

#include <gtest/gtest.h>

// Parameters that an effect re-exports from a processor it embeds share that processor's value
// object: the host maps its 0..1 onto the full range, and the embedded processor reads the value
// normalised over that same range as its level. A range that narrows must narrow both.
namespace
{
    using LinkedParameters = gktest::DynamicsFixture;

    const int builtInTypes[] { envelopeFollowerType, autoFilterType, multibandCompressorType, delayType, multiBandEQType,
                               parametricEQType, flangerType, reverbType, glitchMachineType, dynamicFilterType, chorusType,
                               limiterType, bitCrusherType, overdriveType, flexMorphType, vocoderType, chanceGateType,
                               ringModType, tremoloType, vibratoType, deroVezodType, compressorType, sizzletType,
                               graphicEQType, stutterType };

    /** The level an embedded processor reads: the real value over the active full range. */
    float levelOf (const MidiParam& p)
    {
        return p.param->getActiveProps().fullRange.convertTo0to1 (p.param->getValue());
    }
} // namespace

TEST_F (LinkedParameters, EveryLinkedParameterOfAFreshEffectSpansTheRangeItShows)
{
    for (const int type : builtInTypes)
    {
        std::unique_ptr<InternalPlugin> effect (InternalPlugin::CreatePluginInstance (type));
        ASSERT_NE (effect, nullptr) << type;

        for (auto* p : effect->params)
        {
            if (p->param == nullptr || p->param->getReferenceCount() < 2)
                continue;

            const auto& props = p->param->getActiveProps();
            EXPECT_EQ (props.fullRange.start, props.currentRange.start) << effect->getName() << " " << p->getName (30);
            EXPECT_EQ (props.fullRange.end, props.currentRange.end) << effect->getName() << " " << p->getName (30);
        }
    }
}

TEST_F (LinkedParameters, LfoLevelsFollowTheirEffectsRanges)
{
    FlangerProcessor flanger;
    ChorusProcessor chorus;
    TremoloProcessor tremolo;
    AutoFilterProcessor filter;
    RingModProcessor ring;

    struct Row
    {
        const char* what;
        MidiParam* p;
        float lo, hi;       // full range
        float atHalf;       // the real value of the host's 0.5
        float value, level; // as built
    };

    const Row rows[] {
        { "flanger Depth", flanger.getControlParameter (FlangerProcessor::depthIndex), 0.025f, 10.0f, 5.0125f, 8.0f, 7.975f / 9.975f },
        { "ring modulator's flanger Depth", ring.flanger.getControlParameter (FlangerProcessor::depthIndex), 0.025f, 10.0f, 5.0125f,
          0.025f + 0.03f * 9.975f, 0.03f },
        { "chorus Depth", chorus.getControlParameter (ChorusProcessor::depthIndex), 0.0f, 100.0f, 50.0f, 50.0f, 0.5f },
        { "tremolo Depth", tremolo.getControlParameter (TremoloProcessor::depthIndex), 0.0f, 100.0f, 50.0f, 8.0f, 0.08f },
        { "auto filter LFO Amp", filter.getControlParameter (AutoFilterProcessor::lfoAmpIndex), 0.0f, 100.0f, 50.0f, 100.0f, 1.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        ASSERT_NE (row.p, nullptr);
        EXPECT_FLOAT_EQ (row.p->getNormalisableRange().start, row.lo);
        EXPECT_FLOAT_EQ (row.p->getNormalisableRange().end, row.hi);
        EXPECT_NEAR (row.p->convertFrom0to1 (0.5f), row.atHalf, 1.0e-4f);
        EXPECT_NEAR (row.p->param->getValue(), row.value, 1.0e-4f);
        EXPECT_NEAR (levelOf (*row.p), row.level, 1.0e-5f);
    }

    // the host's top and bottom reach the range's ends, and the level follows all the way
    auto& depth = *flanger.getControlParameter (FlangerProcessor::depthIndex);

    for (const float host : { 0.0f, 0.1f, 1.0f })
    {
        depth.setValue (host);
        EXPECT_NEAR (depth.param->getValue(), 0.025f + host * 9.975f, 1.0e-4f) << host;
        EXPECT_NEAR (levelOf (depth), host, 1.0e-5f) << host;
    }
}
