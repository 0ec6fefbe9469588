/*
 * Builds a limiter out of three complete compressors and runs them in place, one after the other,
 * on the same block. The constructor publishes linked copies of selected stage parameters, so a
 * change made here reaches the stage without any forwarding code, then sets starting values and
 * modes. Play head, preparation and reset are passed to each stage, as the stages are plain
 * members. The order of lists differs: parameters and colours go compressor, Exp, gate, but audio
 * goes compressor, gate, Exp.
 */
#include "effects/dynamics/Limiter.h"

#include "effects/dynamics/LimiterUI.h"
#include "core/AudioNode.h"

// LimiterGraph indexes this by its own stage arrays, so a change of order here has to be made
// there too.
const std::array<juce::Colour, 3> LimiterProcessor::compColours { juce::Colours::cadetblue, juce::Colours::goldenrod,
                                                                  juce::Colours::darkmagenta };

LimiterProcessor::LimiterProcessor()
    : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    using P = CompressorProcessor;
    pluginType = limiterType;

    if (enabledParam.getValue() != 1.0f)
        enabledParam.updateValue (1.0f, true);

    auto* pre = addParam (new MidiParam (*compStage.getParam (P::preGainIndex)));
    pre->setName ("Pregain");
    pre->updateValue (0.0f, true);

    const std::pair<const char*, CompressorProcessor*> stages[] = { { "Comp", &compStage }, { "Exp", &expStage }, { "Gate", &gateStage } };
    const std::pair<const char*, P::ParameterIndex> settings[] = {
        { "Threshold", P::thresholdIndex }, { "Ratio", P::ratioIndex }, { "Attack", P::attackIndex }, { "Release", P::releaseIndex }
    };

    // Pregain comes first, then four settings per stage, then Post Gain: setting k of stage s is
    // number 1 + 4s + k, so the gate's attack is 1 + 8 + 2 = 11. The prefixed string tells the
    // stages' equal settings apart; setName then leaves the bare name.
    for (const auto& [stageName, stage] : stages)
        for (const auto& [name, index] : settings)
            addParam (new MidiParam (juce::String (stageName) + " " + name, *stage->getParam (index)))->setName (name);

    addParam (new MidiParam (*compStage.getParam (P::postGainIndex)))->setName ("Post Gain");

    // The compressor stage's starting point; the other two keep the compressor's defaults.
    compStage.getParam (P::attackIndex)->setParamValue (1.0f);
    // setParamValue takes the parameter's own units, updateValue a normalised 0..1 position, so
    // the two calls are not interchangeable.
    compStage.getParam (P::thresholdIndex)->setParamValue (-15.0f);
    compStage.getParam (P::ratioIndex)->updateValue (0.6f, true);
    compStage.getParam (P::releaseIndex)->setParamValue (70.0f);
    compStage.getParam (P::lookaheadIndex)->setParamValue (0.0f);
    compStage.getParam (P::windowIndex)->setParamValue (256.0f);
    compStage.getParam (P::kneeIndex)->updateValue (0.7f, true);
    compStage.getParam (P::softClipIndex)->setParamValue (1.0f);
    compStage.getParam (P::autoReleaseIndex)->setParamValue (1.0f);

    expStage.compressorMode = 1;
    expStage.curveNeedsRebuild = true;
    gateStage.compressorMode = 2;
    gateStage.curveNeedsRebuild = true;

    // The editor shows the stages' queues, never their strips' levels.
    for (auto* stage : { &compStage, &expStage, &gateStage })
    {
        stage->loadsDefaultPreset = false;
        stage->metersBlocks = false;
    }

    initParams();
}

LimiterProcessor::~LimiterProcessor()
{
    // The stages are destroyed right after this body, before the base class's destructor runs, so
    // the worker has to stop while they still exist.
    stopLoadSaveWorker();
}

const juce::String LimiterProcessor::getName() const    { return "Limiter"; }
bool LimiterProcessor::hasEditor() const                 { return true; }
void LimiterProcessor::releaseResources()                {}

juce::Component* LimiterProcessor::createNativeUI()
{
    return new LimiterUI (this);
}

void LimiterProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    if (newPlayHead == nullptr)
        return;

    InternalPlugin::setPlayHead (newPlayHead);

    for (auto* stage : { &compStage, &expStage, &gateStage })
        stage->setPlayHead (newPlayHead);
}

void LimiterProcessor::prepareToPlay_internal (double sampleRate, int maxBlockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, maxBlockSize);

    for (auto* stage : { &compStage, &expStage, &gateStage })
        stage->prepareToPlay (sampleRate, maxBlockSize);
}

void LimiterProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // While disabled the block passes unchanged and no stage runs, so their detectors stand still.
    if (AudioNode::realValueOf (enabledParam) == 0.0f)
        return;

    // Each stage measures what the one before left in the buffer, so the gate judges the
    // compressed signal and a different order would sound different.
    for (auto* stage : { &compStage, &gateStage, &expStage })
        stage->processNestedBlock (buffer, midi);
}

void LimiterProcessor::reset()
{
    for (auto* stage : { &compStage, &expStage, &gateStage })
        stage->reset();
}
