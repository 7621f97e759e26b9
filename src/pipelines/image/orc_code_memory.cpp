/*
 * Probes whether this process may have memory that is both written and run, by making such
 * mappings for real and dropping them again. Folders are tried one by one and anonymous memory
 * last; the first success ends the search, and no result is kept between calls.
 */
#include "pipelines/image/orc_code_memory.h"

#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Tamble::OrcCodeMemory {
namespace {

// A file in the folder, mapped once to write and once to run, as orc maps its code.
bool twoMappingsIn(const char *folder)
{
    // getenv gives null for an unset variable, and an empty one would put the file in the root
    // folder.
    if (!folder || !*folder)
        return false;
    std::string name = std::string(folder) + "/orcexec.XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::unlink(name.c_str());
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t size = page > 0 ? size_t(page) : 4096;
    bool mapped = false;
    if (::ftruncate(fd, off_t(size)) == 0) {
        void *written = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        // A folder mounted noexec refuses this mapping while the writable one succeeds, so both
        // results count.
        void *run = ::mmap(nullptr, size, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
        mapped = written != MAP_FAILED && run != MAP_FAILED;
        if (written != MAP_FAILED)
            ::munmap(written, size);
        if (run != MAP_FAILED)
            ::munmap(run, size);
    }
    ::close(fd);
    return mapped;
}

bool writableExecutableMemory()
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const size_t size = page > 0 ? size_t(page) : 4096;
    void *memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    ::munmap(memory, size);
    return true;
}

} // namespace

bool available()
{
    for (const char *variable : {"XDG_RUNTIME_DIR", "HOME", "TMPDIR"}) {
        if (twoMappingsIn(std::getenv(variable)))
            return true;
    }
    return twoMappingsIn("/tmp") || writableExecutableMemory();
}

} // namespace Tamble::OrcCodeMemory
