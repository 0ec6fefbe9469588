// The built-in effect factory: the one place where a type number becomes a processor. Each effect
// adds its own line here when its class arrives; the LFO (9), the convolution engine (33) and the
// product processor (44) carry a number but are never loaded into a slot.

#include "InternalPlugin.h"

#include "GainProcessor.h"
#include "effects/BitCrusher.h"
#include "effects/Compressor.h"
#include "effects/Envelope_Follower.h"
#include "effects/Gater.h"
#include "effects/Limiter.h"
#include "effects/MultibandCompressor.h"
#include "effects/MultiBandEQ.h"
#include "product/FFTKiss.h"

InternalPlugin* InternalPlugin::CreatePluginInstance (int type)
{
    std::unique_ptr<InternalPlugin> created;

    switch (type)
    {
        case envelopeFollowerType:    created = std::make_unique<EnvFollowerProcessor>(); break;
        case multibandCompressorType: created = std::make_unique<MBandCompressorProcessor>(); break;
        case limiterType:       created = std::make_unique<LimiterProcessor>(); break;
        case compressorType:   created = std::make_unique<CompressorProcessor>(); break;
        case multiBandEQType:   created = std::make_unique<MultiBandEQProcessor>(); break;
        case fftProcessorType:  created = std::make_unique<FFTProcessor>(); break;
        case gainType:          created = std::make_unique<GainProcessor>(); break;
        case chanceGateType:    created = std::make_unique<GaterProcessor>(); break;
        case bitCrusherType:    created = std::make_unique<BitCrusherProcessor>(); break;
        default:                break;
    }

    // Registers whatever the constructor left unregistered; nothing twice.
    if (created != nullptr)
        created->initParams();

    return created.release();
}
