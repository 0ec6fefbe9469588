// The built-in effect factory: the one place where a type number becomes a processor.

#include "InternalPlugin.h"

#include "GainProcessor.h"
#include "dsp/WaveGenProcessor.h"
#include "effects/MultiBandEQ.h"
#include "product/FFTKiss.h"

InternalPlugin* InternalPlugin::CreatePluginInstance (int type)
{
    std::unique_ptr<InternalPlugin> created;

    switch (type)
    {
        case multiBandEQType:   created = std::make_unique<MultiBandEQProcessor>(); break;
        case lfoType:           created = std::make_unique<WaveGenProcessor>(); break;
        case fftProcessorType:  created = std::make_unique<FFTProcessor>(); break;
        case gainType:          created = std::make_unique<GainProcessor>(); break;
        default:                break;
    }

    // Registers whatever the constructor left unregistered; nothing twice.
    if (created != nullptr)
        created->initParams();

    return created.release();
}
