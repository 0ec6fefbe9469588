/*
 * Builds and lays out the delay's panel from the processor's parameters and its two lines. The
 * constructor makes one slider per parameter and one chart per line on that line's filter, and
 * resized then finds each slider by its parameter index. A change message does nothing but lay the
 * panel out again, and button clicks have no effect here.
 */
#include "effects/modulation/DelayUI.h"

#include "effects/modulation/Delay.h"

DelayUI::DelayUI (DelayProcessor& p)
    : processor (p)
{
    // Slider k shows parameter k, so an index into sliders is also a parameter index; resized and
    // getSlider depend on this order.
    for (int k = 0; k < processor.getParameters().size(); ++k)
        addAndMakeVisible (sliders.add (new ZS_Slider (processor.getControlParameter (k))));

    // Each line's chart with its filter shapes always on show.
    for (int line = 0; line < 2; ++line)
    {
        auto* chart = charts.add (new BrickWallChart (&processor.getLine (line).lineFilter));
        addAndMakeVisible (chart);
        chart->shapeSelector.setVisible (true);
        chart->shapeSelector.toFront (false);
        chart->keepShapesShown = true;
        chart->refreshUI();
    }

    setSize (550, 250);
    resized();
}

DelayUI::~DelayUI()
{
    charts.clear();
    sliders.clear();
}

void DelayUI::buttonClicked (juce::Button*) {}
void DelayUI::changeListenerCallback (juce::ChangeBroadcaster*) { resized(); }

void DelayUI::resized()
{
    using P = DelayProcessor;

    // The layout dereferences sliders and charts by index, so it waits until the full set exists.
    if (sliders.size() < P::numParameters || charts.size() < 2)
        return;

    const int w = getWidth(), h = getHeight();
    // At 550 x 250 a column d is (550 - 50) / 4 = 125 wide and a row e is min (31, 20) = 20 high;
    // the 50 kept back holds the two strips at the right.
    const int d = (w - 50) / 4, e = juce::jmin (h / 8, 20);

    for (int line = 0; line < 2; ++line)
    {
        const auto slider = [&] (int offset) { return sliders[P::lineBase + line * P::perLine + offset]; };
        const int x = line * 2 * d;

        slider (P::gainOffset)->setBounds (x, 0, d, e);
        slider (P::feedbackOffset)->setBounds (x + d, 0, d, e);
        slider (P::panOffset)->setBounds (x, e, d, e);
        slider (P::timeOffset)->setBounds (x + d, e, d, e);

        auto* chart = charts[line];
        // Two rows above and two below leave 250 - 80 = 170 for the chart, from y = 40 to 210.
        chart->setBounds (x, 2 * e, 2 * d, h - 4 * e);
        slider (P::sweepOffset)->setBounds (x, chart->getBottom(), d, e);
        slider (P::resOffset)->setBounds (x + d, chart->getBottom(), d, e);
        slider (P::lfoFreqOffset)->setBounds (x, chart->getBottom() + e, d, e);
        slider (P::lfoAmountOffset)->setBounds (x + d, chart->getBottom() + e, d, e);
    }

    // The second line ends at 250 + 2 * 125 = 500, so the strips start at 505 and 525 and end at
    // 545.
    const int right = sliders[P::lineBase + P::perLine + P::lfoAmountOffset]->getRight() + 5;
    sliders[P::dryIndex]->setBounds (right, h / 8, 20, 3 * h / 4);
    sliders[P::wetIndex]->setBounds (right + 20, h / 8, 20, 3 * h / 4);

    // "Enabled" and the offsets have no place on the panel.
    for (const int hidden : { (int) P::enabledIndex, (int) P::lineBase + P::offsetOffset, (int) P::lineBase + P::perLine + P::offsetOffset })
        sliders[hidden]->setVisible (false);
}
