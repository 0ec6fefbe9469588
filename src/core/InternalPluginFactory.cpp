// The built-in effect factory: the one place where a type number becomes a processor. Each effect
// adds its own line here when its class arrives; the LFO (9), the convolution engine (33) and the
// product processor (44) carry a number but are never loaded into a slot.

#include "InternalPlugin.h"

#include "GainProcessor.h"
#include "effects/modulation/Chorus.h"
#include "effects/filters/AutoFilter.h"
#include "effects/distortion/BitCrusher.h"
#include "effects/dynamics/Compressor.h"
#include "effects/modulation/Delay.h"
#include "effects/reverb/DeroVezod.h"
#include "effects/filters/DynFilter.h"
#include "effects/dynamics/Envelope_Follower.h"
#include "effects/modulation/Flanger.h"
#include "effects/filters/GraphicEQ.h"
#include "effects/distortion/Gater.h"
#include "effects/distortion/GlitchMachine.h"
#include "effects/dynamics/Limiter.h"
#include "effects/filters/ModFilter.h"
#include "effects/dynamics/MultibandCompressor.h"
#include "effects/filters/MultiBandEQ.h"
#include "effects/reverb/Reverb.h"
#include "effects/distortion/Stutter.h"
#include "effects/distortion/Overdrive.h"
#include "effects/distortion/Sizzlet.h"
#include "effects/modulation/RingMod.h"
#include "effects/modulation/Tremolo.h"
#include "effects/reverb/Vocoder.h"
#include "effects/modulation/Vibrato.h"
#include "effects/filters/ParaEQ.h"
#include "product/FFTKiss.h"

// Builds the processor that belongs to a type number and hands it to the caller as a raw, owning
// pointer. The switch picks one concrete class, whose constructor runs without arguments, and the
// result is held as its base class from then on. initParams follows once the object is fully
// built, derived part included, so a constructor need not register everything itself. A number
// that matches no case gives nullptr, which callers must check before use.
InternalPlugin* InternalPlugin::CreatePluginInstance (int type)
{
    // Holds the new object until the return, so an exception thrown by initParams destroys it
    // instead of leaking it. It starts out null and stays null unless a case fills it.
    std::unique_ptr<InternalPlugin> created;

    // Each case must end in break: falling through would assign a second processor to the pointer,
    // destroying the one just built and returning the wrong effect.
    switch (type)
    {
        case envelopeFollowerType:    created = std::make_unique<EnvFollowerProcessor>(); break;
        case multibandCompressorType: created = std::make_unique<MBandCompressorProcessor>(); break;
        case limiterType:       created = std::make_unique<LimiterProcessor>(); break;
        case compressorType:   created = std::make_unique<CompressorProcessor>(); break;
        case multiBandEQType:   created = std::make_unique<MultiBandEQProcessor>(); break;
        case dynamicFilterType: created = std::make_unique<DynFilterProcessor>(); break;
        case parametricEQType:  created = std::make_unique<ParametricEQProcessor>(); break;
        case fftProcessorType:  created = std::make_unique<FFTProcessor>(); break;
        case gainType:          created = std::make_unique<GainProcessor>(); break;
        case chorusType:        created = std::make_unique<ChorusProcessor>(); break;
        case flangerType:       created = std::make_unique<FlangerProcessor>(); break;
        case vibratoType:       created = std::make_unique<VibratoProcessor>(); break;
        case delayType:         created = std::make_unique<DelayProcessor>(); break;
        case tremoloType:       created = std::make_unique<TremoloProcessor>(); break;
        case autoFilterType:    created = std::make_unique<AutoFilterProcessor>(); break;
        case flexMorphType:     created = std::make_unique<FlexMorphProcessor>(); break;
        case graphicEQType:     created = std::make_unique<GraphicEQProcessor>(); break;
        // The type constant and the class go by different names here, so a search for one does not
        // find the other.
        case chanceGateType:    created = std::make_unique<GaterProcessor>(); break;
        case bitCrusherType:    created = std::make_unique<BitCrusherProcessor>(); break;
        case reverbType:        created = std::make_unique<ReverbProcessor>(); break;
        case vocoderType:       created = std::make_unique<Vocoder>(); break;
        case stutterType:       created = std::make_unique<StutterProcessor>(); break;
        case glitchMachineType: created = std::make_unique<GlitchProcessor>(); break;
        case overdriveType:     created = std::make_unique<OverdriveProcessor>(); break;
        case sizzletType:       created = std::make_unique<SizzletProcessor>(); break;
        case ringModType:       created = std::make_unique<RingModProcessor>(); break;
        case deroVezodType:     created = std::make_unique<DeroVezodProcessor>(); break;
        // Nothing is built for an unmatched number: the null check below skips initParams and the
        // caller receives nullptr.
        default:                break;
    }

    // Registers whatever the constructor left unregistered; nothing twice.
    if (created != nullptr)
        created->initParams();

    // Gives up ownership, so the caller has to delete the object or pass it to an owner. Returning
    // get() instead would leave a dangling pointer, since created destroys what it still holds
    // when the function ends.
    return created.release();
}
