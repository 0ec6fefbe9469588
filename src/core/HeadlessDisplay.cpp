/*
 * Replaces a missing or empty DISPLAY with a placeholder name.
 */
#include "HeadlessDisplay.h"

#include <cstdlib>

bool HeadlessDisplay::prepare() noexcept
{
    const char* display = std::getenv ("DISPLAY");

    if (display != nullptr && *display != '\0')
        return false;

    // The 1 allows overwriting, which a set but empty variable needs.
    return ::setenv ("DISPLAY", unusableName, 1) == 0;
}
