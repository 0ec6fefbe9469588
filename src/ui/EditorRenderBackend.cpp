/*
 * Chooses and implements what an editor window renders through. create asks an installed factory
 * first, then falls back to the inert backend on a headless desktop and to OpenGL otherwise. The
 * OpenGL backend ties a JUCE context to a renderer that clears the frame, while the inert one
 * merely tracks a flag.
 */
#include "EditorRenderBackend.h"

#include <juce_opengl/juce_opengl.h>

//==============================================================================
class EditorRenderBackend::Inert : public EditorRenderBackend
{
public:
    void attachTo (juce::Component&) override   { attached = true; }
    void detach() override                       { attached = false; }
    bool isAttached() const override             { return attached; }

private:
    bool attached = false;
};

//==============================================================================
class EditorRenderBackend::OpenGL : public EditorRenderBackend
{
public:
    OpenGL()
    {
        // JUCE wants the renderer set before the context is attached, so this is done once, at
        // construction.
        context.setRenderer (&renderer);
    }

    ~OpenGL() override
    {
        // Detaching ends the rendering while the renderer, which the context calls, still exists.
        context.detach();
    }

    void attachTo (juce::Component& target) override
    {
        // Attaching again to the same component would needlessly tear down and rebuild the GL
        // context.
        if (context.getTargetComponent() != &target)
            context.attachTo (target);
    }

    void detach() override
    {
        context.detach();
    }

    bool isAttached() const override
    {
        return context.isAttached();
    }

private:
    /** Clears the frame to opaque black; the components are drawn over it. */
    struct CustomOpenGlRenderer : public juce::OpenGLRenderer
    {
        void newOpenGLContextCreated() override {}

        void renderOpenGL() override
        {
            // GL calls need a context that is current on the calling thread.
            if (juce::OpenGLContext::getCurrentContext() == nullptr)
                return;

            juce::gl::glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
            juce::gl::glClear (juce::gl::GL_COLOR_BUFFER_BIT | juce::gl::GL_DEPTH_BUFFER_BIT | juce::gl::GL_STENCIL_BUFFER_BIT);
        }

        void openGLContextClosing() override {}
    };

    CustomOpenGlRenderer renderer;
    juce::OpenGLContext context; // declared after the renderer: it goes first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGL)
};

//==============================================================================
namespace
{
    EditorRenderBackend::Factory& installedFactory()
    {
        static EditorRenderBackend::Factory factory;
        return factory;
    }
} // namespace

std::unique_ptr<EditorRenderBackend> EditorRenderBackend::create()
{
    // An empty std::function tests false and leads to the defaults below.
    if (auto& factory = installedFactory())
        return factory();

    if (juce::Desktop::getInstance().isHeadless())
        return makeInert();

    return makeOpenGL();
}

EditorRenderBackend::Factory EditorRenderBackend::setFactory (Factory factory)
{
    // The old factory is moved out before the slot is overwritten, so a caller can put it back
    // later.
    auto previous = std::move (installedFactory());
    installedFactory() = std::move (factory);
    return previous;
}

std::unique_ptr<EditorRenderBackend> EditorRenderBackend::makeInert()
{
    return std::make_unique<Inert>();
}

std::unique_ptr<EditorRenderBackend> EditorRenderBackend::makeOpenGL()
{
    return std::make_unique<OpenGL>();
}
