/*
 * Ties the compressor's editor to one processor and sets its starting size.
 */
#include "CompressorUI.h"

#include "Compressor.h"

CompressorUI::CompressorUI (CompressorProcessor* p) : processor (p)
{
    setSize (600, 500);
}

CompressorUI::~CompressorUI() = default;
