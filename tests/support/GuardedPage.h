#pragma once

// A writable page of memory followed by one nobody may read: a value laid down to end right
// at end() is read by the code under test without a byte past it being touched, or the test
// dies there of SIGSEGV instead of reading on by luck. Unmapped when it goes, whatever
// assertion ended the test.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace kxtest {

class GuardedPage
{
public:
    GuardedPage()
        : m_size(std::size_t(sysconf(_SC_PAGESIZE)))
    {
        void *mapped =
            mmap(nullptr, 2 * m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return;
        m_start = static_cast<char *>(mapped);
        if (mprotect(m_start + m_size, m_size, PROT_NONE) != 0) {
            munmap(m_start, 2 * m_size);
            m_start = nullptr;
        }
    }
    ~GuardedPage()
    {
        if (m_start)
            munmap(m_start, 2 * m_size);
    }
    GuardedPage(const GuardedPage &) = delete;
    GuardedPage &operator=(const GuardedPage &) = delete;

    // False when the pages could not be mapped or the second not closed to reading.
    bool isValid() const { return m_start != nullptr; }
    // The first byte nobody may read; the writable page's bytes lie before it.
    char *end() const { return m_start + m_size; }

private:
    std::size_t m_size;
    char *m_start = nullptr;
};

} // namespace kxtest
