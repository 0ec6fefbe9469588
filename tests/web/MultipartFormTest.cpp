/*
 * Checks that multipart forms reach a local service intact, that other requests pass through
 * unchanged and that concurrent forms get distinct boundaries. A form is a URL that keeps its
 * parameters for the caller; forConnection gives the address to contact and contentTypeHeaderFor
 * the header naming the boundary. Both must be taken from the same form, or the service could not
 * split the body.
 */
#include "web/MultipartForm.h"

#include "support/LocalWebService.h"
#include "support/TempUserRoot.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // Posts a form the way the client does: the connection's URL and the form's header.
    int postForm (const juce::URL& form)
    {
        juce::WebInputStream stream (MultipartForm::forConnection (form), true);
        stream.withConnectionTimeout (20000).withExtraHeaders (MultipartForm::contentTypeHeaderFor (form));
        // Returns 0 when no connection is made, which no HTTP status equals.
        return stream.connect (nullptr) ? stream.getStatusCode() : 0;
    }
} // namespace

TEST (MultipartForm, TheServiceReadsTheParametersAndTheFileInOrder)
{
    gktest::LocalWebService service;
    ASSERT_TRUE (service.isRunning());
    TempUserRoot root;

    // The quotes in the name would end the quoted file name in the part's header if they were sent
    // as they are.
    const auto file = root.getRoot().getChildFile ("Kick \"01\".wav");
    // The content holds a line break followed by two dashes, the way a delimiter starts, so the
    // body must be split at the full boundary alone.
    ASSERT_TRUE (file.replaceWithText ("RIFF bytes\r\n--not a boundary"));

    const juce::URL base (service.getBaseURL() + "form/");
    const auto form = MultipartForm::withFile (base.withParameter ("user_id", "3").withParameter ("title", "Kick & Snare"),
                                               "audio_file", file, "audio/wav");

    // the caller's URL keeps its parameters; the network sees them only in the body
    EXPECT_EQ (form.getParameterNames().joinIntoString (","), "user_id,title");
    // The connection's address, printed with parameters, equals the base printed without them, so
    // nothing is left in the query.
    EXPECT_EQ (MultipartForm::forConnection (form).toString (true), base.toString (false));

    service.answer ("/form/", "{}");
    ASSERT_EQ (postForm (form), 200);
    const auto sent = service.getRequests ("/form/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].names().joinIntoString (","), "user_id,title,audio_file");
    EXPECT_EQ (sent[0].value ("title"), "Kick & Snare");
    EXPECT_EQ (sent[0].value ("audio_file"), "RIFF bytes\r\n--not a boundary");
    EXPECT_EQ (sent[0].fields.back().fileName, "Kick %2201%22.wav"); // a quote cannot end the header early
}

TEST (MultipartForm, OtherRequestsAreLeftAsTheyAre)
{
    const juce::URL plain ("http://127.0.0.1:1/x/?a=1");
    EXPECT_TRUE (MultipartForm::contentTypeHeaderFor (plain).isEmpty());
    EXPECT_EQ (MultipartForm::forConnection (plain).toString (true), plain.toString (true));

    // A body that merely begins like a form's delimiter must not be taken for a form.
    const auto posted = plain.withPOSTData ("--GrooveKiln is just text");
    EXPECT_TRUE (MultipartForm::contentTypeHeaderFor (posted).isEmpty());
}

TEST (MultipartForm, FormsMadeOnSeveralThreadsAtOnceGetTheirOwnBoundaries)
{
    // the client's worker, the scan uploader and the crash reporter build forms side by side
    TempUserRoot root;
    const auto file = root.getRoot().getChildFile ("log.txt");
    ASSERT_TRUE (file.replaceWithText ("log"));

    constexpr int perThread = 50;
    // Each thread fills its own vector, so no lock is needed and the one thing shared under test
    // is the making of boundaries.
    std::vector<juce::String> boundaries[4];
    std::vector<std::thread> threads;

    for (auto& mine : boundaries)
        threads.emplace_back ([&mine, file]
        {
            for (int i = 0; i < perThread; ++i)
                mine.push_back (MultipartForm::contentTypeHeaderFor (
                    MultipartForm::withFile (juce::URL ("http://127.0.0.1:1/"), "f", file, {})));
        });

    // The vectors may be read only after the join, which also keeps the captured references valid
    // for as long as the threads run.
    for (auto& t : threads)
        t.join();

    juce::StringArray all;

    for (auto& mine : boundaries)
        for (auto& b : mine)
        {
            EXPECT_TRUE (b.startsWith ("Content-Type: multipart/form-data; boundary=GrooveKilnForm"));
            all.addIfNotAlreadyThere (b);
        }

    // A repeated boundary is added just once, so a single clash among the 4 * 50 = 200 forms would
    // lower the count.
    EXPECT_EQ (all.size(), 4 * perThread);
}
