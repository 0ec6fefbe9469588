#pragma once

#include "support/EditorSnapshot.h"
#include "support/MessagePump.h"
#include "support/PeerMouse.h"

#include "product/StepSeqViewer.h"

namespace gktest
{
    /** The product's pattern (notes 64 to 69) in a step grid as the editor shows it (no keyboard,
        640 x 223), open on the desktop; the held modifier keys are the test's. */
    struct StepGridRun
    {
        StepGridRun()
        {
            clip.setLoNote (64);
            clip.setHiNote (70);
            grid = std::make_unique<StepSeqViewer> (keyboardState, clip);
            grid->showKeyboard = false;
            grid->setSize (640, 223);
            grid->currentModifiers = [this] { return modifiers; };
            desktop = std::make_unique<EditorOnDesktop> (*grid);
            mouse = std::make_unique<PeerMouse> (*grid->getTopLevelComponent());
        }

        ~StepGridRun()
        {
            desktop.reset();
            grid.reset();
        }

        /** Adds a note to lane of the given note and lets the grid show it. */
        BeatSequence::NoteEvent::Ptr addNote (int note, float start, float length, float velocity = 1.0f)
        {
            auto* row = clip.getBeatSequence (note);
            row->addNoteOn (start, length, velocity);
            BeatSequence::NoteEvent::Ptr added;

            for (int e = 0; e < row->getNumEvents(); ++e)
                if (auto event = row->getEvent (e); event->start == start)
                    added = event;

            refresh();
            return added;
        }

        void refresh()
        {
            for (int i = 0; i < grid->getNumLanes(); ++i)
                grid->getLane (i)->refreshRow();
        }

        StepSeqRow& laneOf (int note)                   { return *grid->getLane (note - 64); }

        StepBox* boxOf (const BeatSequence::NoteEvent::Ptr& event)
        {
            for (int i = 0; i < grid->getNumLanes(); ++i)
                if (auto* box = grid->getLane (i)->findBox (event.get()))
                    return box;

            return nullptr;
        }

        /** Rests the pointer on target at pos until the box under it has shown its cursor. */
        void hover (juce::Component& target, juce::Point<float> pos)
        {
            mouse->moveTo (target, pos);
            target.repaint();
            pumpQueuedMessages();

            // The box sets its cursor (which chooses the drag) from a posted call: wait for it.
            if (auto* box = dynamic_cast<StepBox*> (target.getComponentAt (pos.toInt())))
            {
                const auto inBox = box->getLocalPoint (&target, pos).toInt();
                const juce::MouseCursor wanted (StepBox::cursorFor (inBox.x, box->getWidth()));
                pumpUntil ([box, wanted] { return box->getMouseCursor() == wanted; });
            }

            pumpQueuedMessages();
        }

        /** A press at from on target, a drag to to (both in target's coordinates at the press) in
            steps and a release there. */
        void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 4)
        {
            // The pointer moves over the grid, which stays put while the box under it moves.
            const auto start = grid->getLocalPoint (&target, from);
            const auto end = grid->getLocalPoint (&target, to);

            hover (*grid, start);
            mouse->press (*grid, start);

            for (int s = 1; s <= steps; ++s)
                mouse->dragTo (*grid, start + (end - start) * ((float) s / (float) steps));

            mouse->release (*grid, end);
            EXPECT_TRUE (pumpQueuedMessages());
        }

        void doubleClick (juce::Component& target, juce::Point<float> at)
        {
            hover (target, at);
            mouse->press (target, at);
            mouse->release (target, at);
            mouse->press (target, at);
            mouse->release (target, at);
            EXPECT_TRUE (pumpQueuedMessages());
        }

        juce::ModifierKeys modifiers;
        juce::MidiKeyboardState keyboardState;
        MidiClip clip;
        std::unique_ptr<StepSeqViewer> grid;
        std::unique_ptr<EditorOnDesktop> desktop;
        std::unique_ptr<PeerMouse> mouse;
    };
} // namespace gktest
