#pragma once

#include "ForkedChild.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

namespace gktest
{
    /** Runs body in a forked child in which no file can grow beyond limitBytes: a write past the
        limit is cut short, and the one after it fails, as on a full disk (SIGXFSZ is ignored, so
        the child lives on). The result is what body returned, read from the child's exit code;
        false also when the child did not end normally. Make sure no worker holds a lock first:
        the child has only the calling thread. */
    inline bool runWithFileSizeLimit (rlim_t limitBytes, const std::function<bool()>& body)
    {
        const auto end = runInForkedChild ([&]
        {
            const rlimit limit { limitBytes, limitBytes };
            std::signal (SIGXFSZ, SIG_IGN);
            ::_exit (::setrlimit (RLIMIT_FSIZE, &limit) == 0 && body() ? 1 : 0);
        });

        return end.exited && end.exitCode == 1;
    }

    /** Runs body in this process with no file able to grow beyond limitBytes meanwhile, as
        runWithFileSizeLimit does in a child: for a body that runs threads and the message loop,
        which a forked child of this multi-threaded process cannot. Every thread meets the limit
        while body runs; only the soft limit changes, so the old one comes back. The result is
        body's, false also when the limit could not be set. */
    inline bool runInProcessWithFileSizeLimit (rlim_t limitBytes, const std::function<bool()>& body)
    {
        rlimit before {};

        if (::getrlimit (RLIMIT_FSIZE, &before) != 0 || (before.rlim_max != RLIM_INFINITY && before.rlim_max < limitBytes))
            return false;

        const auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = limitBytes;
        bool result = false;

        if (::setrlimit (RLIMIT_FSIZE, &limited) == 0)
        {
            result = body();
            ::setrlimit (RLIMIT_FSIZE, &before);
        }

        std::signal (SIGXFSZ, previousHandler);
        return result;
    }

    /** Runs body in a forked child that is killed (SIGXFSZ) by its first write past limitBytes,
        as a save is killed mid-write. True when the child ended that way. */
    inline bool killedWritingPast (rlim_t limitBytes, const std::function<void()>& body)
    {
        const auto end = runInForkedChild ([&]
        {
            const rlimit limit { limitBytes, limitBytes }, noCore { 0, 0 };
            std::signal (SIGXFSZ, SIG_DFL);
            ::setrlimit (RLIMIT_CORE, &noCore);

            if (::setrlimit (RLIMIT_FSIZE, &limit) == 0)
                body();
        });

        return end.signalled && end.signalNumber == SIGXFSZ;
    }

    /** Writes a file of /proc in the one write it needs. */
    inline bool writeProcFile (const char* path, const juce::String& text)
    {
        const int fd = ::open (path, O_WRONLY);

        if (fd < 0)
            return false;

        const auto length = (ssize_t) text.getNumBytesAsUTF8();
        const bool written = ::write (fd, text.toRawUTF8(), (size_t) length) == length;
        ::close (fd);
        return written;
    }

    /** How a run on a small file system ended. */
    enum class SmallFileSystemRun { passed, failed, notAllowed };

    /** Runs body in a forked child that sees a fresh tmpfs of sizeBytes mounted on folder (in a
        mount namespace of its own, so nothing outside the child ever sees it, and it is gone
        when the child ends). notAllowed when this machine lets no mount happen (no root, no
        user namespaces): the caller skips then. */
    inline SmallFileSystemRun runOnSmallFileSystem (const juce::File& folder, int sizeBytes,
                                                    const std::function<bool()>& body)
    {
        constexpr int cannotMount = 77;

        const auto end = runInForkedChild ([&]
        {
            const auto uid = ::getuid(), gid = ::getgid();

            if (::unshare (CLONE_NEWNS) != 0)
            {
                // without root: a user namespace of its own, in which the child is root
                if (::unshare (CLONE_NEWUSER | CLONE_NEWNS) != 0
                    || ! writeProcFile ("/proc/self/setgroups", "deny")
                    || ! writeProcFile ("/proc/self/uid_map", "0 " + juce::String (uid) + " 1")
                    || ! writeProcFile ("/proc/self/gid_map", "0 " + juce::String (gid) + " 1"))
                    ::_exit (cannotMount);
            }

            const auto options = "size=" + juce::String (sizeBytes);

            if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ! folder.createDirectory()
                || ::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) != 0)
                ::_exit (cannotMount);

            ::_exit (body() ? 0 : 1);
        });

        if (end.exited && end.exitCode == cannotMount)
            return SmallFileSystemRun::notAllowed;

        return end.exited && end.exitCode == 0 ? SmallFileSystemRun::passed : SmallFileSystemRun::failed;
    }

    /** Fills the file system that holds folder until at most spareBytes are left free (in whole
        4 kB pages), with a file named "filler". True when it is that full. */
    inline bool fillUpTo (const juce::File& folder, int spareBytes)
    {
        const auto filler = folder.getChildFile ("filler");
        juce::HeapBlock<char> page (4096, true);

        {
            juce::FileOutputStream out (filler, 4096);

            if (! out.openedOk())
                return false;

            while (out.write (page, 4096) && out.getPosition() < (juce::int64) 1 << 30) {}
        }

        // the write that failed may have left part of a page: cut back to whole pages, then free
        // what is to stay spare
        const auto size = filler.getSize() / 4096 * 4096 - (juce::int64) (spareBytes / 4096) * 4096;
        return size >= 0 && ::truncate (filler.getFullPathName().toRawUTF8(), (off_t) size) == 0;
    }
} // namespace gktest
