// Every tool built from tools/, asked for its usage or given an option it does not know, as a user
// types it in an empty folder: the usage, the exit status, and not one file written.

#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

namespace
{
    struct Answer
    {
        int exitCode = -1;
        juce::String output;
    };

    /** The tool run with one argument in folder, which is also its home. */
    Answer runIn (const juce::File& folder, const juce::String& tool, const juce::String& argument, bool withErrors)
    {
        juce::ChildProcess child;
        Answer answer;
        const juce::StringArray line { "/bin/sh", "-c", "cd \"$1\" && HOME=\"$1\" XDG_CONFIG_HOME=\"$1/.config\" exec \"$2\" \"$3\"",
                                       "sh", folder.getFullPathName(), tool, argument };

        if (! child.start (line, withErrors ? juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr
                                            : juce::ChildProcess::wantStdOut))
            return answer;

        answer.output = child.readAllProcessOutput();

        if (child.waitForProcessToFinish (60000))
            answer.exitCode = (int) child.getExitCode();
        else
            child.kill();

        return answer;
    }
}

TEST (ToolUsage, EveryToolAnswersHelpAndRefusesAnUnknownOptionWritingNothing)
{
    const auto tools = juce::StringArray::fromTokens (GK_TOOL_COMMANDS, "|", "");
    ASSERT_GE (tools.size(), 3);

    struct Case
    {
        const char* argument;
        bool asked;     // the usage on stdout with status 0; else anywhere with a status other than 0
    };

    const Case cases[] { { "--help", true }, { "-h", true }, { "--no-such-option", false } };

    for (const auto& tool : tools)
        for (const auto& c : cases)
        {
            const auto name = juce::File (tool).getFileName();
            SCOPED_TRACE (name + " " + c.argument);
            const auto folder = TempUserRoot::createUniqueFolder ("gk-tool-usage-");

            const auto answer = runIn (folder, tool, c.argument, ! c.asked);

            if (c.asked)
                EXPECT_EQ (answer.exitCode, 0) << answer.output;
            else
                EXPECT_NE (answer.exitCode, 0) << answer.output;

            EXPECT_TRUE (answer.output.contains ("usage: " + name)) << answer.output;
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
                         + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0)
                << "written: " << folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*").size() << " entries";
            folder.deleteRecursively();
        }
}
