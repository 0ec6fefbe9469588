// Code of "the host": an image of its own beside the test executable (which holds the plug-in's
// code), so a crash on a thread of its own has no frame of ours on its stack.
#include <cstdlib>

#include <pthread.h>

namespace
{
    void* abortOnThisThread (void*)
    {
        std::abort();
    }
} // namespace

extern "C" __attribute__ ((visibility ("default"))) void gkForeignAbort()
{
    std::abort();
}

extern "C" __attribute__ ((visibility ("default"))) void gkForeignAbortOnAThreadOfItsOwn()
{
    pthread_t thread;

    if (pthread_create (&thread, nullptr, abortOnThisThread, nullptr) == 0)
        pthread_join (thread, nullptr);
}
