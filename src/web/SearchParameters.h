#pragma once

#include <juce_core/juce_core.h>

//==============================================================================
/**
    One marketplace search: what the browser asks for and the page it has reached. A plain value;
    the spare fields travel with it and no request sends them.

    kind: 0 audio clips, 1 packs, 2 presets, 3 preset packs.
*/
struct SearchParameters
{
    juce::String search;
    juce::String spareText1;
    juce::String productName;
    juce::String artist;
    int artistId = -1;
    juce::String genre;
    juce::String spareText2;
    int packId = -1;
    float rangeLow = 0.0f;
    float rangeHigh = 100.0f;
    float bpmLow = 0.0f;
    float bpmHigh = 0.0f;
    juce::String type;
    bool spareFlag1 = true;
    bool spareFlag2 = true;
    bool ownedOnly = false;
    int page = 1;
    int pageCount = 1;
    int kind = 0;
};
