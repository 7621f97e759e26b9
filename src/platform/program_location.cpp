/*
 * Finds the running executable through /proc and derives from it the folder that holds the
 * program's parts.
 */
#include "platform/program_location.h"

#include <system_error>

namespace Tamble::ProgramLocation {

std::filesystem::path runningProgram()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

std::filesystem::path partsFolder(const char *argv0)
{
    std::filesystem::path self = runningProgram();
    if (self.empty() && argv0) {
        std::error_code error;
        // A relative argv0 is resolved against the current folder, so this fallback depends on
        // where the process stands when it asks.
        self = std::filesystem::absolute(argv0, error);
    }
    if (self.empty())
        return {};
    return self.parent_path() / TAMBLE_PARTS_FOLDER;
}

} // namespace Tamble::ProgramLocation
