#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

//==============================================================================
/**
    How an editor window is drawn to the screen: through an OpenGL context, or by the platform's
    own renderer (no backend attached).

    The editor window only attaches, detaches and asks; the real backend owns a JUCE OpenGL
    context whose renderer clears to opaque black before the components are drawn. Without a
    display, or where a test installs another factory, an inert backend that only remembers
    whether it is attached takes its place, so windows build and close without a GL driver.

    Message thread only.
*/
class EditorRenderBackend
{
public:
    virtual ~EditorRenderBackend() = default;

    /** Starts rendering target through this backend (nothing when already attached to it). */
    virtual void attachTo (juce::Component& target) = 0;

    /** Stops rendering through this backend (nothing when not attached). */
    virtual void detach() = 0;

    /** True while attached to a component. */
    virtual bool isAttached() const = 0;

    //==============================================================================
    using Factory = std::function<std::unique_ptr<EditorRenderBackend>()>;

    /** A new backend from the installed factory: by default OpenGL while the desktop has a
        display, the inert one otherwise. */
    static std::unique_ptr<EditorRenderBackend> create();

    /** Installs the factory create() uses and returns the previous one; an empty function brings
        the default back. Tests install makeInert. */
    static Factory setFactory (Factory factory);

    /** A backend that draws nothing itself and only keeps its attached state. */
    static std::unique_ptr<EditorRenderBackend> makeInert();

    /** The OpenGL backend. */
    static std::unique_ptr<EditorRenderBackend> makeOpenGL();

    class Inert;
    class OpenGL;
};
