/*
 * Carries short texts from whichever thread raises them to the message thread and shows each as a
 * self-deleting toast, or hands it to an installed sink. Off the message thread a text goes
 * through post into the fixed ring and the drain's notifier is triggered; its callback empties the
 * ring through deliver. On the message thread the ring is emptied first and the text then
 * delivered directly, so earlier notices keep their place. A toast lives by its timer: the first
 * tick moves it to the desktop and starts its animation, and the tick that finds the animation
 * over deletes it.
 */
#include "DisplayWindow.h"

#include "Style.h"
#include "core/MessageThreadNotifier.h"

#include <array>
#include <atomic>
#include <cstring>

namespace
{
    //==============================================================================
    /**
        Notices on their way to the message thread: a bounded multi-producer, single-consumer
        ring of fixed text slots (after Vyukov's bounded queue). A producer claims a slot with one
        compare-and-swap, copies its bytes and publishes the slot's sequence number; the message
        thread takes published slots in order. No lock, no allocation; a full ring drops.
    */
    class NoticeQueue
    {
    public:
        NoticeQueue() noexcept
        {
            // A slot whose sequence equals a producer's position is free for that position, so
            // slot i starts at i for the first round.
            for (size_t i = 0; i < slots.size(); ++i)
                slots[i].sequence.store (i, std::memory_order_relaxed);
        }

        bool push (const char* utf8) noexcept
        {
            auto pos = enqueuePos.load (std::memory_order_relaxed);

            for (;;)
            {
                auto& slot = slots[pos % slots.size()];
                const auto seq = slot.sequence.load (std::memory_order_acquire);
                // Zero means the slot is free for pos, negative that it still holds the notice of
                // the previous round, positive that another producer has already taken pos. With
                // 32 slots, position 32 maps to slot 0: unread, its sequence is 1 and diff is -31;
                // once popped it is 32 and diff is 0.
                const auto diff = (std::ptrdiff_t) seq - (std::ptrdiff_t) pos;

                if (diff == 0)
                {
                    // Winning the exchange makes this thread the slot's sole writer. On failure
                    // pos is reloaded with the current value and the loop tries again, so a
                    // spurious failure does no harm.
                    if (enqueuePos.compare_exchange_weak (pos, pos + 1, std::memory_order_relaxed))
                    {
                        copyText (slot.text, utf8);
                        // The release store comes after the copy and pairs with the acquire load
                        // in pop, so the reader can't see a half-written text.
                        slot.sequence.store (pos + 1, std::memory_order_release);
                        return true;
                    }
                }
                else if (diff < 0)
                {
                    dropped.fetch_add (1, std::memory_order_relaxed);
                    return false;
                }
                else
                {
                    pos = enqueuePos.load (std::memory_order_relaxed);
                }
            }
        }

        /** Message thread only. */
        bool pop (juce::String& result)
        {
            auto& slot = slots[dequeuePos % slots.size()];

            // A slot that is claimed but not yet published stops the reader here, even if later
            // slots are ready; this keeps the notices in the order of their claims.
            if (slot.sequence.load (std::memory_order_acquire) != dequeuePos + 1)
                return false;

            result = juce::String::fromUTF8 (slot.text);
            // Frees the slot for the producer one round later (position 0 becomes 32). It must
            // follow the read of the text, since a producer may overwrite the slot from here on.
            slot.sequence.store (dequeuePos + slots.size(), std::memory_order_release);
            ++dequeuePos;
            return true;
        }

        int getNumDropped() const noexcept      { return dropped.load(); }

    private:
        struct Slot
        {
            std::atomic<size_t> sequence { 0 };
            char text[DisplayWindow::maxNoticeBytes + 1] = {};
        };

        /** Copies at most maxNoticeBytes, never cutting a UTF-8 sequence in two. */
        static void copyText (char* dest, const char* source) noexcept
        {
            size_t n = source != nullptr ? std::strlen (source) : 0;

            if (n > (size_t) DisplayWindow::maxNoticeBytes)
            {
                n = (size_t) DisplayWindow::maxNoticeBytes;

                // source[n] is the first byte left out; while it is a continuation byte the cut
                // lies inside a character and moves back. A three-byte character starting at byte
                // 254 is dropped whole, leaving 254 bytes.
                while (n > 0 && (((unsigned char) source[n]) & 0xc0) == 0x80)
                    --n;
            }

            if (n > 0)
                std::memcpy (dest, source, n);

            // The slot has one byte more than maxNoticeBytes, so the terminator fits at the
            // longest length. A null source ends up as an empty text.
            dest[n] = 0;
        }

        std::array<Slot, (size_t) DisplayWindow::queueCapacity> slots;
        std::atomic<size_t> enqueuePos { 0 };
        size_t dequeuePos = 0;              // message thread
        std::atomic<int> dropped { 0 };
    };

    // Built before main, so the first notice of any thread finds it without an initialisation guard.
    NoticeQueue noticeQueue;

    /** The message thread's end of the queue. */
    class NoticeDrain : private juce::DeletedAtShutdown
    {
    public:
        NoticeDrain() = default;
        ~NoticeDrain() override;

        MessageThreadNotifier notifier { [] { DisplayWindow::deliverQueuedNotices(); } };
    };

    std::atomic<NoticeDrain*> drain { nullptr };

    NoticeDrain::~NoticeDrain()
    {
        // From here on post only queues and no longer reaches for the notifier being destroyed.
        drain.store (nullptr);
    }

    juce::CriticalSection& sinkLock()
    {
        // A function-local static is built on first use, so the lock works whatever the order in
        // which other static objects are initialised.
        static juce::CriticalSection lock;
        return lock;
    }

    DisplayWindow::NoticeSink& sink()
    {
        static DisplayWindow::NoticeSink current;
        return current;
    }

    // A plain int is enough because toasts are created and deleted on the message thread alone.
    int liveToasts = 0; // message thread

    bool onMessageThread()
    {
        if (MessageThreadNotifier::isThisTheMessageThread())
            return true;

        // Until the drain exists the notifier may not know the message thread yet; JUCE's own
        // check takes a lock, but only in that short time before any processor is built.
        return drain.load() == nullptr && juce::MessageManager::existsAndIsCurrentThread();
    }

    void post (const char* utf8)
    {
        noticeQueue.push (utf8);

        // Without a drain the notice just stays in the ring until something on the message thread
        // empties it.
        if (auto* d = drain.load())
            d->notifier.triggerAsyncUpdate();
    }
} // namespace

//==============================================================================
void DisplayWindow::prepareNoticeQueue()
{
    static juce::CriticalSection creationLock;
    // The lock keeps two threads arriving together from each creating a drain. The drain is not
    // deleted here: DeletedAtShutdown takes care of it.
    const juce::ScopedLock sl (creationLock);

    if (drain.load() == nullptr)
        drain.store (new NoticeDrain());
}

void DisplayWindow::deliverQueuedNotices()
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::String text;

    while (noticeQueue.pop (text))
        deliver (text);
}

int DisplayWindow::getNumDroppedNotices() noexcept
{
    return noticeQueue.getNumDropped();
}

DisplayWindow::NoticeSink DisplayWindow::setNoticeSink (NoticeSink newSink)
{
    prepareNoticeQueue();
    const juce::ScopedLock sl (sinkLock());
    auto previous = std::move (sink());
    sink() = std::move (newSink);
    return previous;
}

void DisplayWindow::deliver (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD

    NoticeSink target;

    {
        const juce::ScopedLock sl (sinkLock());
        // The sink is copied under the lock but called after its release, so its code may take its
        // time or install another sink without holding up other threads.
        target = sink();
    }

    if (target)
        target (text);
    else if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        new DisplayWindow (text); // owns itself from here on
    else
        juce::Logger::writeToLog ("Notice: " + text); // no display to show it on
}

void displayMessageWindow (const juce::String& text)
{
    if (onMessageThread())
    {
        DisplayWindow::prepareNoticeQueue();
        DisplayWindow::deliverQueuedNotices(); // earlier notices first
        DisplayWindow::deliver (text);
        return;
    }

    // The raw pointer only has to last for this call, since push copies the bytes before it
    // returns.
    post (text.toRawUTF8());
}

void displayMessageWindow (const char* text)
{
    if (onMessageThread())
        displayMessageWindow (juce::String::fromUTF8 (text));
    else
        post (text);
}

juce::String asIdentifier (const juce::String& text)
{
    // For example, "My Synth-2" becomes "MySynth2"; a text with none of these characters becomes
    // empty.
    return text.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

void displayMessageBox (juce::Component* parent, const juce::String& text)
{
    // The toast's timer is already running when the constructor returns, and the toast deletes
    // itself, so no owner keeps the pointer.
    auto* toast = new DisplayWindow (text);

    if (parent == nullptr)
        return; // it goes to the desktop at its first tick

    parent->addAndMakeVisible (toast);
    toast->centreWithSize (toast->getWidth(), toast->getHeight());
    const auto b = toast->getBounds();
    // The target has half the size and the same centre: a 200 x 60 toast at (100, 100) shrinks to
    // 100 x 30 at (150, 115).
    toast->getAnimator().animateComponent (toast, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4,
                                                    b.getWidth() / 2, b.getHeight() / 2 },
                                           0.0f, 2500, true, 0.0, 1.0);
}

//==============================================================================
juce::Rectangle<int> DisplayWindow::sizeFor (const juce::String& text) noexcept
{
    // Five characters give 155 x 60 pixels. The width is an estimate by character count; paint
    // fits the text into it.
    return { 0, 0, 15 * text.length() + 80, 60 };
}

int DisplayWindow::getNumLiveToasts() noexcept
{
    return liveToasts;
}

DisplayWindow::DisplayWindow (juce::String t)
    : text (std::move (t))
{
    ++liveToasts;
    setInterceptsMouseClicks (false, false);
    setWantsKeyboardFocus (false);
    setAlwaysOnTop (true);
    toFront (false);

    // Measures the member, because the parameter t has been moved from.
    const auto size = sizeFor (text);

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->userArea.withSizeKeepingCentre (size.getWidth(), size.getHeight()));
    else
        setSize (size.getWidth(), size.getHeight());

    setVisible (true);
    startTimer (50);
}

DisplayWindow::~DisplayWindow()
{
    stopTimer();
    animator.cancelAllAnimations (false);
    --liveToasts;
}

void DisplayWindow::timerCallback()
{
    // True on the first tick only, as the toast stays on the desktop afterwards.
    if (! isOnDesktop())
    {
        // A toast shown inside a component moves to the desktop where it is on the screen, and
        // its own animation replaces the one it started with.
        animator.cancelAnimation (this, false);

        if (auto* parent = getParentComponent())
        {
            // The screen position has to be read before the toast leaves its parent, because its
            // bounds are relative to that parent.
            const auto onScreen = getScreenBounds();
            parent->removeChildComponent (this);
            setBounds (onScreen);
        }

        // Undoes whatever fading or hiding the cancelled animation left behind, so that the new
        // one starts from a fully visible toast.
        setAlpha (1.0f);
        setVisible (true);
        addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);

        const auto b = getBounds();
        animator.animateComponent (this, { b.getX() + b.getWidth() / 4, b.getY() + b.getHeight() / 4,
                                           b.getWidth() / 2, b.getHeight() / 2 },
                                   0.0f, 2000, false, 0.1, 1.0);
    }

    ticks += 1.0f;

    // The first tick has just started an animation and so passes this test. Deletion must stay the
    // last statement, as no member may be touched after it.
    if (! animator.isAnimating (this))
        delete this;
}

void DisplayWindow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Falls from 1 to 0 over 15 ticks, 750 ms at 50 ms each, while the window is still shrinking.
    // At tick 3 it is 0.8, turning the hues by 0.16; from tick 15 the background is black and the
    // hues are unshifted.
    const float f = juce::jmax (0.0f, 1.0f - ticks / 15.0f);
    const float s = 0.2f * f;

    const auto raised = findColour (raisedColourId).withRotatedHue (s);
    g.setGradientFill ({ raised.withMultipliedBrightness (0.8f * f), (float) (w / 3), (float) (h / 3),
                         raised.withMultipliedBrightness (0.5f * f), (float) w, (float) h, true });
    g.fillAll();

    const auto opposite = findColour (oppositeColourId).withRotatedHue (s);
    g.setGradientFill ({ opposite, (float) (w / 3), (float) (h / 3),
                         opposite.withMultipliedBrightness (1.6f), (float) w, (float) h, true });
    g.drawRect (0, 0, w, h, 1);

    g.setColour (findColour (textColourId).withRotatedHue (s));
    // The height follows the shrinking window, 30 for a 60-pixel toast, and jlimit keeps it above
    // zero.
    g.setFont (juce::Font (juce::jlimit (0.1f, 10000.0f, (float) h * 0.5f), juce::Font::bold));
    g.drawFittedText (text, 0, 0, w, h, juce::Justification::centred, 1, 0.1f);
}
