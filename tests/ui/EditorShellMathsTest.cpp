/*
 * Pins down the editor shell's geometry and display rules through static functions, so no editor
 * is ever opened. Window sizes, header layout, preset slots, the CPU meter and the notice box are
 * each fed plain numbers and compared with exact results. The functions keep no state: where a
 * value evolves, as with the meter or the shell width, the test passes the earlier result back in.
 */
#include "ui/AP_Editor.h"
#include "ui/AP_Layout.h"
#include "ui/CPU_Monitor.h"
#include "ui/NotificationScreen.h"
#include "ui/PresetQuickLaunch.h"

#include <gtest/gtest.h>

using juce::Point;
using juce::Rectangle;

//==============================================================================
TEST (EditorWindowMaths, OpeningSizeFollowsTheStoredWidthAndTheTallestDisplay)
{
    struct Case { Point<int> shell; int storedWidth; int tallest; Point<int> expected; };
    // The stored width sets the height by the shell's aspect: 912 * 434 / 608 = 651. The display
    // limit acts only when that height exceeds the display, so 900 on a display of 900 stays,
    // while 900 on 800 drops to 800 * 0.95 = 760 and the width follows as 760 * 800 / 600 = 1013.
    const Case cases[] = {
        { { 800, 600 }, 0, 1000, { 800, 600 } },      // first opening: the shell's size
        { { 800, 600 }, 1200, 900, { 1200, 900 } },
        { { 800, 600 }, 1200, 800, { 1013, 760 } },   // 95 % of the usable height, same aspect
        { { 608, 434 }, 912, 2000, { 912, 651 } },
        { { 0, 400 }, 1200, 1000, { 100, 100 } },     // an empty shell
        { { 600, 0 }, 0, 1000, { 100, 100 } },
        { { 800, 600 }, 1200, 0, { 1200, 900 } },     // no display: no limit
    };

    for (const auto& c : cases)
        EXPECT_EQ (AP_Editor::openingSizeFor (c.shell, c.storedWidth, c.tallest), c.expected)
            << c.shell.toString() << " width " << c.storedWidth << " display " << c.tallest;
}

TEST (EditorWindowMaths, LimitsScaleAndAspect)
{
    // The limits are two thirds and twice the shell's size; 533.3 is cut to 533.
    const auto limits = AP_Editor::sizeLimitsFor ({ 800, 600 });
    EXPECT_EQ (limits.minimum, Point<int> (533, 400));
    EXPECT_EQ (limits.maximum, Point<int> (1600, 1200));

    struct Case { juce::Array<int> widths; float scale; };
    // The narrowest display decides: its width over 1280, at most 1. So 2560 with 640 gives 640 /
    // 1280 = 0.5, and no display gives 1.
    const Case scales[] = { { { 1024 }, 0.8f }, { { 2560 }, 1.0f }, { { 1280 }, 1.0f },
                            { { 2560, 640 }, 0.5f }, { {}, 1.0f } };

    for (const auto& c : scales)
        EXPECT_FLOAT_EQ (AP_Editor::globalScaleFor (c.widths), c.scale);

    // The height always follows the shell's aspect, rounded to the nearest pixel.
    struct Height { Point<int> shell; int width; int height; };
    // 1013 * 600 / 800 = 759.75 rounds to 760, and 200 * 184 / 158 = 232.9 to 233. A shell of zero
    // width gives height 0 instead of a division by zero.
    const Height heights[] = { { { 800, 600 }, 1200, 900 }, { { 800, 600 }, 1013, 760 },
                               { { 158, 184 }, 316, 368 }, { { 158, 184 }, 200, 233 }, { { 0, 100 }, 50, 0 } };

    for (const auto& c : heights)
        EXPECT_EQ (AP_Editor::heightForWidth (c.shell, c.width), c.height) << c.width;
}

TEST (EditorWindowMaths, SeedColourTextRoundTrips)
{
    EXPECT_EQ (AP_Editor::seedText (juce::Colour (0xff0a1b2cu)), "ff0a1b2c");
    EXPECT_EQ (AP_Editor::seedText (juce::Colour (0x000000ffu)), "ff") << "no leading zeros";
    EXPECT_EQ (AP_Editor::parseSeed ("FF0A1B2C"), juce::Colour (0xff0a1b2cu));
    EXPECT_EQ (AP_Editor::parseSeed ("ff-0a 1b.2c"), juce::Colour (0xff0a1b2cu)) << "other characters are skipped";
    // Each digit shifts the value left by four bits, so the leading 1 of these nine digits falls
    // out.
    EXPECT_EQ (AP_Editor::parseSeed ("1ff0a1b2c"), juce::Colour (0xff0a1b2cu)) << "wraps at 32 bits";

    const juce::Colour seed (0xff3d85c6u);
    EXPECT_EQ (AP_Editor::parseSeed (AP_Editor::seedText (seed)), seed);
}

//==============================================================================
TEST (EditorShellLayout, HeaderAndPanelGeometry)
{
    // The right-hand controls are placed from the shell's width: the menu at 608 - 4 - 18 = 586,
    // the meter at 586 - 4 - 50 = 532. The shell's size comes from the panel: 600 + 8 wide and 26
    // + 400 + 8 = 434 high. The state is reused below, so each change adds to those before it.
    AP_Layout::HeaderState s;
    s.shellWidth = 608;
    s.panelSize = { 600, 400 };

    auto g = AP_Layout::layoutFor (s);
    EXPECT_EQ (g.menu, Rectangle<int> (586, 4, 18, 18));
    EXPECT_EQ (g.cpu, Rectangle<int> (532, 4, 50, 18));
    EXPECT_TRUE (g.metronome.isEmpty());
    EXPECT_EQ (g.enabled, Rectangle<int> (4, 4, 18, 18));
    EXPECT_EQ (g.live, Rectangle<int> (22, 4, 18, 18));
    EXPECT_EQ (g.prev, Rectangle<int> (44, 4, 18, 18));
    EXPECT_EQ (g.presetBox, Rectangle<int> (62, 4, 100, 18));
    EXPECT_EQ (g.next, Rectangle<int> (162, 4, 18, 18));
    EXPECT_EQ (g.save, Rectangle<int> (184, 4, 18, 18));
    EXPECT_EQ (g.browse, Rectangle<int> (202, 4, 18, 18));
    EXPECT_EQ (g.favourite, Rectangle<int> (220, 4, 18, 18));
    EXPECT_TRUE (g.debug.isEmpty());
    EXPECT_TRUE (g.quickLaunch.isEmpty());
    EXPECT_EQ (g.panel, Rectangle<int> (4, 26, 600, 400));
    EXPECT_EQ (g.shellSize, Point<int> (608, 434));

    // The quick launch row ends at 25 + 35 = 60 and the panel follows 4 pixels later, at 64
    // instead of 26.
    s.favouritesOn = true;
    g = AP_Layout::layoutFor (s);
    EXPECT_EQ (g.quickLaunch, Rectangle<int> (4, 25, 600, 35));
    EXPECT_EQ (g.panel.getPosition(), Point<int> (4, 64));
    EXPECT_EQ (g.shellSize, Point<int> (608, 472)) << "the star adds 38 pixels";

    s.favouritesOn = false;
    // The metronome sits 4 pixels left of the meter, 532 - 4 - 130 = 398, but the debug field
    // touches its neighbour: 398 - 35 = 363.
    s.metronomeVisible = true;
    s.debug = true;
    g = AP_Layout::layoutFor (s);
    EXPECT_EQ (g.metronome, Rectangle<int> (398, 4, 130, 18));
    EXPECT_EQ (g.debug, Rectangle<int> (363, 4, 35, 18)) << "left of the metronome";

    s.metronomeVisible = false;
    g = AP_Layout::layoutFor (s);
    EXPECT_EQ (g.debug, Rectangle<int> (497, 4, 35, 18)) << "left of the CPU meter";

    s.debug = false;
    // Without the two switches the preset controls move left by 40 pixels, from 44 to 4.
    s.showSwitches = false; // stand-alone or an instrument
    g = AP_Layout::layoutFor (s);
    EXPECT_TRUE (g.enabled.isEmpty() && g.live.isEmpty());
    EXPECT_EQ (g.prev.getX(), 4);

    // A panel narrower than the header: the shell keeps the header's width.
    AP_Layout::HeaderState narrow;
    // The header needs 318 pixels, more than the panel's 150 + 8. The first call reports that
    // width, and the second lays out with it, putting the meter at 318 - 4 - 18 - 4 - 50 = 242,
    // just 4 past the favourite button's right edge at 238.
    narrow.shellWidth = 158;
    narrow.panelSize = { 150, 150 };
    EXPECT_EQ (AP_Layout::layoutFor (narrow).shellSize, Point<int> (318, 184));
    narrow.shellWidth = 318;
    const auto wide = AP_Layout::layoutFor (narrow);
    EXPECT_EQ (wide.favourite.getRight() + 4, wide.cpu.getX()) << "the controls just fit";
    EXPECT_EQ (wide.panel, Rectangle<int> (4, 26, 150, 150));

    // With no header the panel starts at 4, so the height is 4 + 400 + 8 = 412. The menu button
    // remains, 2 pixels from the corner.
    s.showHeader = false;
    g = AP_Layout::layoutFor (s);
    EXPECT_FALSE (g.presetControlsShown);
    EXPECT_EQ (g.menu, Rectangle<int> (588, 2, 18, 18));
    EXPECT_EQ (g.panel.getPosition(), Point<int> (4, 4));
    EXPECT_EQ (g.shellSize, Point<int> (608, 412));
}

TEST (EditorShellLayout, DimmingWhileDisabled)
{
    struct Case { float enabled, live; int alpha; };
    // Live matters only while disabled, where it lightens the dimming from 0x80 to 0x59.
    const Case cases[] = { { 1.0f, 0.0f, 0 }, { 1.0f, 1.0f, 0 }, { 0.0f, 0.0f, 0x80 }, { 0.0f, 1.0f, 0x59 } };

    for (const auto& c : cases)
        EXPECT_EQ ((int) AP_Layout::dimmingAlphaFor (c.enabled, c.live), c.alpha) << c.enabled << " " << c.live;
}

TEST (EditorShellLayout, ContentToolJobsWriteIntoAPlainFolderName)
{
    // Ids 7 to 11 map to jobs 0 to 4, so 9 gives 2; the ids on either side give -1, which means no
    // job.
    for (int id = 0; id <= 12; ++id)
    {
        const auto job = AP_Layout::contentToolJobFor (id);

        if (id < 7 || id > 11)
        {
            EXPECT_EQ (job.job, -1) << id;
            continue;
        }

        EXPECT_EQ (job.job, id - 7);
        EXPECT_EQ (job.reportFile.getFileName(), "broken clip list.txt");
        const auto folder = job.outputFolder.getFileName();
        EXPECT_EQ (folder, "pack_installers");

        for (auto ch : folder)
            EXPECT_TRUE (ch >= 0x20 && ch < 0x7f) << "only printable ASCII";

        EXPECT_EQ (job.outputFolder.getParentDirectory(), job.reportFile.getParentDirectory());
    }
}

//==============================================================================
TEST (PresetQuickLaunchMaths, VisibleSlotsAndTheirBounds)
{
    struct Case { int width; int slots; };
    // One slot per full 100 pixels, held between 4 and 10: 499 still gives 4 and 1400 stops at 10.
    const Case cases[] = { { 100, 4 }, { 399, 4 }, { 400, 4 }, { 499, 4 }, { 500, 5 }, { 650, 6 },
                           { 1000, 10 }, { 1400, 10 } };

    for (const auto& c : cases)
        EXPECT_EQ (PresetQuickLaunch::visibleSlotsFor (c.width), c.slots) << c.width;

    // 650 wide: six slots of (650 - 8) / 6 = 107 pixels from x 4.
    EXPECT_EQ (PresetQuickLaunch::slotBounds (0, 650, 35), Rectangle<int> (4, 4, 107, 27));
    // The last slot ends at 539 + 107 = 646, leaving the same margin of 4 as on the left.
    EXPECT_EQ (PresetQuickLaunch::slotBounds (5, 650, 35), Rectangle<int> (539, 4, 107, 27));
    // 399 wide: four slots of 97.75, positions truncated.
    EXPECT_EQ (PresetQuickLaunch::slotBounds (3, 399, 35), Rectangle<int> (297, 4, 97, 27));
}

TEST (PresetQuickLaunchMaths, WhatAPressDoes)
{
    using Press = PresetQuickLaunch::PresetButton::Press;
    struct Case { bool filled; int x; Press press; };
    // An empty slot captures wherever it is pressed. A filled one of width 100 still loads at x 75
    // and clears from 76 on.
    const Case cases[] = { { false, 10, Press::capture }, { false, 95, Press::capture },
                           { true, 76, Press::clear }, { true, 75, Press::load }, { true, 10, Press::load } };

    for (const auto& c : cases)
        EXPECT_EQ (PresetQuickLaunch::PresetButton::pressFor (c.filled, c.x, 100), c.press) << c.filled << " " << c.x;
}

//==============================================================================
TEST (HeaderMonitorsMaths, CpuMeterRisesAtOnceAndFallsSlowly)
{
    // The caller carries the shown value from one tick to the next. It jumps to 80 at once, then
    // loses four points a tick while the load is 0.
    float shown = 0.0f;
    const float loads[] = { 0.8f, 0.0f, 0.0f, 0.0f };
    const int expectedPercent[] = { 80, 76, 72, 68 };

    for (int i = 0; i < 4; ++i)
    {
        shown = CPU_Monitor::smoothedLoad (shown, loads[i]);
        EXPECT_EQ (CPU_Monitor::loadText (shown), juce::String (expectedPercent[i]) + "%") << i;
        EXPECT_EQ (CPU_Monitor::barColour (shown, loads[i]), i == 0 ? CPU_Monitor::barColour (0.8f, 0.8f)
                                                                  : juce::Colours::green)
            << "the raw load decides the tint";
    }

    EXPECT_FLOAT_EQ (CPU_Monitor::smoothedLoad (0.2f, 1.2f), 1.0f);
    EXPECT_EQ (CPU_Monitor::loadText (1.0f), "100%");
    EXPECT_EQ (CPU_Monitor::barColour (1.0f, 1.2f), juce::Colours::red);
    EXPECT_EQ (CPU_Monitor::barColour (0.4f, 0.4f), juce::Colours::green);
    // The raw load of 0.75, not the shown 0.8, gives the half mix of green and red.
    EXPECT_EQ (CPU_Monitor::barColour (0.8f, 0.75f), juce::Colours::green.interpolatedWith (juce::Colours::red, 0.5f));
    EXPECT_FLOAT_EQ (CPU_Monitor::smoothedLoad (0.5f, 0.5f), 0.5f);
}

TEST (HeaderMonitorsMaths, NoticeBoxProgressAndDots)
{
    struct Box { int w, h; Rectangle<int> box; };
    // The box is half the area in each direction, at most 210 x 90, and centred: (1000 - 210) / 2
    // = 395. An area of one pixel gives an empty box.
    const Box boxes[] = { { 300, 150, { 75, 38, 150, 75 } }, { 1000, 800, { 395, 355, 210, 90 } },
                          { 1, 1, { 0, 0, 0, 0 } }, { 0, 0, { 0, 0, 0, 0 } } };

    for (const auto& c : boxes)
        EXPECT_EQ (NotificationScreen::noticeBox (c.w, c.h), c.box) << c.w << " x " << c.h;

    // The fill starts at 18 and grows by 98 over the whole range, so half way is 18 + 49 = 67.
    EXPECT_FLOAT_EQ (NotificationScreen::progressFillWidth (0.0f), 18.0f);
    EXPECT_FLOAT_EQ (NotificationScreen::progressFillWidth (0.5f), 67.0f);
    EXPECT_FLOAT_EQ (NotificationScreen::progressFillWidth (1.0f), 116.0f);

    EXPECT_EQ (NotificationScreen::dots (0), ".");
    EXPECT_EQ (NotificationScreen::dots (3), "....");

    using Notice = NotificationScreen::Notice;
    EXPECT_EQ (NotificationScreen::noticeFor (false, false), Notice::none);
    EXPECT_EQ (NotificationScreen::noticeFor (true, false), Notice::loading);
    EXPECT_EQ (NotificationScreen::noticeFor (true, true), Notice::downloading) << "a download wins";
}
