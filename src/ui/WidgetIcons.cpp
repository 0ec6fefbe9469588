/*
 * Draws each picture as a path on a canvas of about 20 units and returns it as a new drawable that
 * the caller owns, with a transparent fill so that only the outline shows.
 */
#include "WidgetIcons.h"

namespace WidgetIcons
{
    std::unique_ptr<juce::DrawablePath> create (Kind kind, juce::Colour colour)
    {
        juce::Path p;

        switch (kind)
        {
            case Kind::settings:
                p.addStar ({ 10.0f, 10.0f }, 8, 6.0f, 9.0f);
                p.addEllipse (7.0f, 7.0f, 6.0f, 6.0f);
                break;

            case Kind::keyboard:
                p.addRectangle (1.0f, 4.0f, 18.0f, 12.0f);
                // Five lines at x = 4, 7, 10, 13 and 16 divide the width of 18 into six keys.
                for (int i = 1; i < 6; ++i)
                    p.addLineSegment ({ 1.0f + 3.0f * (float) i, 4.0f, 1.0f + 3.0f * (float) i, 16.0f }, 0.5f);
                break;

            case Kind::grid:
                // Three cells need four lines each way, at 2, 7, 12 and 17.
                for (int i = 0; i < 4; ++i)
                {
                    p.addLineSegment ({ 2.0f + 5.0f * (float) i, 2.0f, 2.0f + 5.0f * (float) i, 17.0f }, 0.5f);
                    p.addLineSegment ({ 2.0f, 2.0f + 5.0f * (float) i, 17.0f, 2.0f + 5.0f * (float) i }, 0.5f);
                }
                break;

            case Kind::swap:
                p.addArrow ({ 2.0f, 6.0f, 18.0f, 6.0f }, 1.0f, 5.0f, 4.0f);
                p.addArrow ({ 18.0f, 14.0f, 2.0f, 14.0f }, 1.0f, 5.0f, 4.0f);
                break;

            case Kind::window:
            // A value outside the enum also gets the window picture, so the path is never empty.
            default:
                p.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
                p.addRectangle (5.0f, 5.0f, 10.0f, 10.0f);
                break;
        }

        auto icon = std::make_unique<juce::DrawablePath>();
        icon->setPath (p);
        icon->setFill (juce::Colours::transparentBlack);
        icon->setStrokeFill (colour);
        icon->setStrokeThickness (1.5f);
        return icon;
    }
} // namespace WidgetIcons
