#include "batch/FullTool.h"

#include "batch/Batch.h"
#include "batch/Options.h"
#include "io/codecs/PictureDecoding.h"
#include "io/files/FileNames.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdint>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>
#ifdef HUETRIM_SANITIZE
#include <sanitizer/common_interface_defs.h>
#endif
#include <cstdio>
#include <vector>

int HuetrimBatchMain(int argc, char** argv)
{
    // Set once, here, before any other thread exists; the launcher has set the same.
    batch::PrepareSignals();

    std::vector<QString> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(io::DecodeFileName(argv[i]));
    const batch::ParsedCommandLine command = batch::ParseCommandLine(args);
    switch (command.kind) {
    case batch::ParsedCommandLine::Kind::Help:
        std::fputs(batch::UsageText().toLocal8Bit().constData(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case batch::ParsedCommandLine::Kind::Version:
        std::printf("huetrim-batch %s\n", HUETRIM_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case batch::ParsedCommandLine::Kind::BadUsage:
        std::fprintf(stderr, "huetrim-batch: %s\n%sTry 'huetrim-batch --help' for more.\n",
            command.error.toLocal8Bit().constData(), batch::SynopsisText().toLocal8Bit().constData());
        return 2;
    case batch::ParsedCommandLine::Kind::Run:
        break;
    }

    // The picture readers are Qt's plugins, found through the application object; no window system is needed.
    // Image libraries print their own complaints about damaged files on standard error, libpng directly. Only the
    // program's one line per failed file goes to the real standard error; what others print there goes nowhere.
    int errors = STDERR_FILENO;
    const int duplicate = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (duplicate >= 0 && null >= 0 && ::dup2(null, STDERR_FILENO) >= 0) {
        errors = duplicate;
#ifdef HUETRIM_SANITIZE
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(errors)));
#endif
    }

    // Memory a picture is done with is kept for the next instead of being given back to the system, which would clear
    // every page of it again at its next use: for pictures of many megabytes that clearing costs more than the scan.
    // An arena for each worker besides the main thread's, set before any other thread exists: with one for all, the
    // workers took turns at it, as a small picture asks for memory many times. Each keeps about the memory of the
    // pictures it works on; beyond an arena's 64 MB a picture's memory comes fresh from the system.
    mallopt(M_ARENA_MAX, batch::WorkerCount(command.options) + 1);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    // The picture readers are Qt's plugins, found through the application object; no window system is needed.
    QCoreApplication application(argc, argv);
    io::ConfigureImageReading();
    return batch::Run(command.options, errors);
}
