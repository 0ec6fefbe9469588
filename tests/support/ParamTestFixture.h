#pragma once

#include "MessagePump.h"
#include "TempUserRoot.h"
#include "core/HostDetection.h"
#include "core/MySharedData.h"

#include <gtest/gtest.h>

namespace gktest
{
    /** Keeps one shared object alive for a parameter test (so parameters do not create and
        destroy it one by one), starts in the immediate gesture form and lets pending messages run
        before the parameters go. */
    class ParamTestFixture : public ::testing::Test
    {
    protected:
        ParamTestFixture()
        {
            DawSupportsSyncAutomation = false;
        }

        ~ParamTestFixture() override
        {
            pumpQueuedMessages();
            DawSupportsSyncAutomation = false;
            HostDetection::setBitwigQuery ({});
        }

        TempUserRoot root;
        juce::SharedResourcePointer<MySharedData> shared;
    };
} // namespace gktest
