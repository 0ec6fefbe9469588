/*
 * Checks how the news list turns a service answer into items, and what an item may open, download
 * or show. The list asks for the news by itself once built, so the answer is registered first and
 * the test pumps messages until the expected number of items is there. Item tests build a single
 * item from a value tree without a list, and a replaced URL handler records pages so that no
 * browser opens.
 */
#include "web/NewsItem.h"
#include "web/NewsList.h"

#include "content/libraryManager.h"
#include "core/UrlOpener.h"

#include "support/AccountFixture.h"

#include <gtest/gtest.h>

namespace
{
    class NewsListTest : public gktest::AccountFixture
    {
    protected:
        void TearDown() override
        {
            // A test's handler captures its local variables by reference, so it must be gone
            // before the next test opens an address.
            UrlOpener::setHandler ({});
            AccountFixture::TearDown();
        }

        static bool rebuilt (NewsList& list, int items)
        {
            return gktest::pumpUntil ([&] { return list.getNumItems() == items; });
        }
    };

    // The second entry has an empty action and no address, the case in which an item shows no
    // button.
    const char* threeEntries = R"([
        {"headline": "New kits", "body": "Three new kits.", "action": "Get them", "action_url": "https://zentrafold.example/kits"},
        {"headline": "Update", "body": "Version 8.3 is out.", "action": ""},
        {"headline": "Free pack", "body": "A pack for you.", "action": "Download", "action_url": "x.zip"}
    ])";
} // namespace

TEST_F (NewsListTest, TheListIsBuiltFromTheNewsAnswerAndGrowsToFit)
{
    service.answer ("/marketing/get_news/", threeEntries);
    NewsList list;
    list.setBounds (0, 0, 500, 300);
    ASSERT_TRUE (rebuilt (list, 3));

    EXPECT_EQ (service.getRequests ("/marketing/get_news/")[0].value ("OS"), "OSX");

    // Items are 200 pixels apart with a 2 pixel margin, so the second starts at 2 + 200 = 202.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (list.getItem (i)->getBounds(), juce::Rectangle<int> (2, 2 + 200 * i, 486, 198)) << i;

    // Three items take 3 * 200 = 600 and the margins add 4, so the list outgrows the 300 it was
    // given.
    EXPECT_EQ (list.getHeight(), 604);

    auto* first = list.getItem (0);
    EXPECT_EQ (first->picture.getBounds(), juce::Rectangle<int> (8, 8, 182, 182));
    EXPECT_EQ (first->actionButton.getBounds(), juce::Rectangle<int> (376, 168, 100, 25));

    const auto image = list.createComponentSnapshot (list.getLocalBounds()); // painting sets the buttons
    EXPECT_TRUE (first->actionButton.isVisible());
    EXPECT_EQ (first->actionButton.getButtonText(), "Get them");
    EXPECT_FALSE (list.getItem (1)->actionButton.isVisible()) << "an empty action has no button";
}

TEST_F (NewsListTest, AnAnswerWithoutEntriesEmptiesTheList)
{
    service.answer ("/marketing/get_news/", threeEntries);
    NewsList list;
    list.setBounds (0, 0, 500, 300);
    ASSERT_TRUE (rebuilt (list, 3));

    service.answer ("/marketing/get_news/", "[]");
    // The list has already had its answer, so the request is repeated by hand to bring in the
    // empty one.
    list.getClient().makeAPICall (API_Adaptor::getEndpoint ("marketing/get_news/").withParameter ("OS", "OSX"), false);
    ASSERT_TRUE (rebuilt (list, 0));
}

TEST_F (NewsListTest, ActionsOpenOnlyPagesAndTakePackagesOnlyFromTheService)
{
    juce::StringArray opened;
    // Returning true reports the page as opened while it is merely recorded.
    UrlOpener::setHandler ([&] (const juce::URL& u) { opened.add (u.toString (true)); return true; });
    const auto base = service.getBaseURL();
    service.answer ("/packs/free.zip", gktest::LocalWebService::Reply (200, "PK", "application/zip"));

    struct Row { juce::String url; const char* opened; bool downloaded; };
    // A null entry means that no page may open. A bare file name, a package on another host and a
    // file address lead to nothing at all, while a package under the service's own address is
    // downloaded and not opened.
    const Row rows[] = {
        { "https://zentrafold.example/kits", "https://zentrafold.example/kits", false },
        { "https://zentrafold.example/FREE.ZIP", "https://zentrafold.example/FREE.ZIP", false },
        { "free.zip", nullptr, false },
        { "https://elsewhere.example/free.zip", nullptr, false },
        { "file:///etc/passwd", nullptr, false },
        { base + "packs/free.zip", nullptr, true },
    };

    auto* library = shared->getLibrary();

    for (const auto& row : rows)
    {
        // The recorder is shared by the rows, so it is emptied before each click.
        opened.clear();
        juce::ValueTree entry ("object");
        entry.setProperty ("action", "Go", nullptr).setProperty ("action_url", row.url, nullptr);
        NewsList::NewsItem item (entry);
        item.buttonClicked (&item.actionButton);

        EXPECT_EQ (opened, row.opened != nullptr ? juce::StringArray (row.opened) : juce::StringArray()) << row.url;

        if (row.downloaded)
        {
            EXPECT_TRUE (gktest::pumpUntil ([&] { return ! service.getRequests ("/packs/free.zip").empty(); })) << row.url;
        }
    }

    // Lets the download finish before the library and the service are taken down.
    gktest::pumpUntil ([&] { return library->api->getNumActiveDownloads() == 0; });
    // One request over all rows shows that the refused addresses did not fetch the package either.
    EXPECT_EQ (service.getRequests ("/packs/free.zip").size(), 1u);
}

// A news picture is a web address on the service; a local path in the answer is never opened.
TEST_F (NewsListTest, ANewsPictureNamedByALocalPathIsNotRead)
{
    const auto local = root.getRoot().getChildFile ("secret.png");
    {
        // The unusual width of 24 serves as a mark: finding it in the item would prove that the
        // local file was read. The scope closes the stream, so the picture is complete on disk
        // before the item is built.
        juce::Image small (juce::Image::RGB, 24, 12, true);
        juce::FileOutputStream out (local);
        ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (small, out));
    }

    NewsList::NewsItem item (juce::ValueTree ("news", { { "headline", "Look" }, { "news_image", local.getFullPathName() } }));
    EXPECT_NE (item.picture.getImage().getWidth(), 24);
    // The path must not be passed on as a web request either.
    EXPECT_EQ (item.picture.getWebClient().getNumQueuedRequests(), 0);
}
