#include "core/HeadlessDisplay.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace
{
    /** Sets DISPLAY (null: unsets it) for a scope, and puts the old value back. */
    struct ScopedDisplay
    {
        explicit ScopedDisplay (const char* value)
        {
            if (const char* old = std::getenv ("DISPLAY"))
                saved = old, hadOne = true;

            if (value != nullptr)
                ::setenv ("DISPLAY", value, 1);
            else
                ::unsetenv ("DISPLAY");
        }

        ~ScopedDisplay()
        {
            if (hadOne)
                ::setenv ("DISPLAY", saved.c_str(), 1);
            else
                ::unsetenv ("DISPLAY");
        }

        std::string saved;
        bool hadOne = false;
    };
}

// Without a display the name it sets is one the X library refuses at once; a host's own display
// stays as it is.
TEST (HeadlessDisplay, NamesADisplayNothingConnectsToOnlyWhenThereIsNone)
{
    for (const char* given : { static_cast<const char*> (nullptr), "" })
    {
        const ScopedDisplay scope (given);
        EXPECT_TRUE (HeadlessDisplay::prepare());
        EXPECT_STREQ (std::getenv ("DISPLAY"), HeadlessDisplay::unusableName);
    }

    {
        const ScopedDisplay scope (":7.0");
        EXPECT_FALSE (HeadlessDisplay::prepare());
        EXPECT_STREQ (std::getenv ("DISPLAY"), ":7.0");
    }

    // The X library itself, as JUCE loads it.
    void* x11 = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

    if (x11 == nullptr)
        GTEST_SKIP() << "no X library here";

    using OpenDisplay = void* (*) (const char*);
    const auto open = reinterpret_cast<OpenDisplay> (::dlsym (x11, "XOpenDisplay"));
    ASSERT_NE (open, nullptr);
    EXPECT_EQ (open (HeadlessDisplay::unusableName), nullptr);
    ::dlclose (x11);
}
