// huetrim-batch itself: the runs of its fast path done at once, without Qt; every other run handed to the whole
// program, loaded from its library.
#include "batch/FastPath.h"
#include "batch/Stopping.h"

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <exception>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

// The library lies where the install put it beside this program: found from the program's own file, never from the
// environment or the working folder.
std::string LibraryPath()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string program(self, static_cast<std::size_t>(length));
    return program.substr(0, program.rfind('/') + 1) + HUETRIM_BATCH_LIBRARY;
}

} // namespace

int main(int argc, char** argv)
{
    batch::PrepareSignals();
    std::optional<int> status;
    try {
        status = batch::RunFastPath(argc, argv);
    } catch (const std::exception&) {
        // No memory or no thread: the whole program does the run, and says why it cannot.
    }
    if (status)
        return *status;
    const std::string library = LibraryPath();
    void* const handle = library.empty() ? nullptr : ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    using Main = int (*)(int, char**);
    const auto run = handle ? reinterpret_cast<Main>(::dlsym(handle, "HuetrimBatchMain")) : nullptr;
    if (!run) {
        std::fprintf(stderr, "huetrim-batch: cannot load the program's library %s: %s\n", library.c_str(),
            handle || !library.empty() ? ::dlerror() : "its own file is not found");
        return 2;
    }
    return run(argc, argv);
}
