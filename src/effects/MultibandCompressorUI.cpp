/*
 * Builds an empty 400 by 200 panel around a processor pointer.
 */
#include "MultibandCompressorUI.h"

#include "MultibandCompressor.h"

MBandCompressorUI::MBandCompressorUI (MBandCompressorProcessor* p) : processor (p)
{
    setSize (400, 200);
}

MBandCompressorUI::~MBandCompressorUI() = default;
