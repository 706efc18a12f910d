#pragma once

// Files written by this process may grow to a limit, as on a disk that fills up; beyond it a
// write fails (EFBIG) instead of raising the signal that would end the process. A limit of 0
// leaves things as they are.

#include <csignal>

#include <sys/resource.h>

namespace TestSupport {

class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_active = bytes > 0;
        if (!m_active)
            return;
        getrlimit(RLIMIT_FSIZE, &m_previous);
        m_previousHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        if (!m_active)
            return;
        setrlimit(RLIMIT_FSIZE, &m_previous);
        signal(SIGXFSZ, m_previousHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    bool m_active = false;
    rlimit m_previous {};
    sighandler_t m_previousHandler = SIG_DFL;
};

} // namespace TestSupport
