#include "batch/FastPath.h"

#include "batch/ColourForms.h"
#include "batch/Recoloring.h"
#include "batch/Stopping.h"
#include "io/files/BmpFiltering.h"
#include "io/files/TemporaryFiles.h"
#include "platform/memory/PictureLimit.h"
#include "platform/memory/PictureThreads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace batch {

namespace {

struct FastRun {
    Operation operation;
    std::vector<ColorPair> pairs;
    int tolerance = 1;
    std::string input;
    std::string output;
    bool quiet = false;
};

// A colour in a form made of numbers, in ASCII; anything else (a name, a wrong form) is left to the whole program.
std::optional<color::ColorValue> NumericColour(std::string_view text)
{
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    const ColourForm form = ReadColourForm(text);
    if (form.kind != ColourForm::Kind::Colour)
        return std::nullopt;
    return form.colour;
}

// The slider's value in plain digits, 1 to 96.
std::optional<int> Tolerance(std::string_view text)
{
    if (text.empty() || text.size() > 9
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int value = std::stoi(std::string(text));
    return value >= 1 && value <= 96 ? std::optional<int>(value) : std::nullopt;
}

// The name of a BMP result whose folder is the one its text names, as the whole program cleans it: no "." or ".."
// and no empty part.
bool PlainBmpName(const std::string& name)
{
    if (name.size() < 4 || name == "-")
        return false;
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (suffix != ".bmp")
        return false;
    for (std::size_t at = name.starts_with('/') ? 1 : 0; at <= name.size();) {
        const std::size_t end = std::min(name.find('/', at), name.size());
        const std::string_view part = std::string_view(name).substr(at, end - at);
        if (part.empty() || part == "." || part == "..")
            return false;
        at = end + 1;
    }
    return true;
}

// The command line, where it asks for nothing beyond the fast path; its options are read as the whole program reads
// them, a value joined to its option (--tolerance=5, -t5) or the next argument.
std::optional<FastRun> ReadCommandLine(int argc, char** argv)
{
    FastRun run;
    bool named = false, mapped = false;
    std::optional<color::ColorValue> from, to;
    int outputs = 0;
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-" || !arg.starts_with('-')) {
            if (named) {
                inputs.push_back(arg);
                continue;
            }
            for (const ops::Recoloring& r : ops::Recolorings)
                if (OperationName({ &r }) == arg)
                    run.operation = { &r };
            if (!RecolorFilter(run.operation, { { 0, 0 } }, 1))
                return std::nullopt;
            named = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> joined;
        if (arg.starts_with("--")) {
            if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                joined = arg.substr(eq + 1);
            }
        } else if (arg.size() > 2) {
            name = arg.substr(0, 2);
            joined = arg.substr(2);
        }
        const auto value = [&]() -> std::optional<std::string> {
            if (joined)
                return joined;
            if (i + 1 < argc)
                return std::string(argv[++i]);
            return std::nullopt;
        };
        if (name == "--from" || name == "--to") {
            const auto text = value();
            const auto colour = text ? NumericColour(*text) : std::nullopt;
            if (!colour)
                return std::nullopt;
            (name == "--from" ? from : to) = colour;
        } else if (name == "--map") {
            const auto text = value();
            const std::size_t eq = text ? text->find('=') : std::string::npos;
            if (eq == std::string::npos || text->find('=', eq + 1) != std::string::npos)
                return std::nullopt;
            const auto mapFrom = NumericColour(std::string_view(*text).substr(0, eq));
            const auto mapTo = NumericColour(std::string_view(*text).substr(eq + 1));
            if (!mapFrom || !mapTo)
                return std::nullopt;
            run.pairs.push_back({ *mapFrom, *mapTo });
            mapped = true;
        } else if (name == "--tolerance" || name == "-t") {
            const auto text = value();
            const auto tolerance = text ? Tolerance(*text) : std::nullopt;
            if (!tolerance)
                return std::nullopt;
            run.tolerance = *tolerance;
        } else if (name == "--output" || name == "-o") {
            const auto text = value();
            if (!text || !PlainBmpName(*text))
                return std::nullopt;
            run.output = *text;
            ++outputs;
        } else if ((name == "--quiet" || name == "-q") && !joined) {
            run.quiet = true;
        } else {
            return std::nullopt;
        }
    }
    if (!named || outputs != 1 || inputs.size() != 1 || inputs.front() == "-" || (mapped && (from || to)))
        return std::nullopt;
    if (!mapped) {
        if (!from || !to)
            return std::nullopt;
        run.pairs.push_back({ *from, *to });
    }
    run.input = inputs.front();
    return run;
}

} // namespace

std::optional<int> RunFastPath(int argc, char** argv)
{
    const auto started = std::chrono::steady_clock::now();
    const std::optional<FastRun> run = ReadCommandLine(argc, argv);
    // A progress bar is drawn by the whole program alone.
    if (!run || (!run->quiet && ::isatty(STDERR_FILENO) == 1))
        return std::nullopt;
    // The whole program refuses to write a result over its input.
    struct stat in { };
    struct stat out { };
    if (::stat(run->input.c_str(), &in) != 0 || !S_ISREG(in.st_mode)
        || (::stat(run->output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino))
        return std::nullopt;

    const std::size_t slash = run->output.rfind('/');
    io::RemoveLeftoverTemporaryFiles(slash == std::string::npos ? std::string(".")
            : slash == 0                                        ? std::string("/")
                                                                : run->output.substr(0, slash));
    Stopper stopper;
    platform::SetThreadsPerPicture(ProcessorCount());
    const io::RowFilter filter = RecolorFilter(run->operation, run->pairs, run->tolerance);
    std::optional<io::ReplaceFailure> written;
    std::atomic<bool> finished = false;
    {
        // On a worker, as the whole program works, so that a stopping signal is taken at once.
        // Where the system gives no thread, the whole program does the run on its own thread.
        std::jthread worker([&] {
            try {
                written = io::FilterBmpFile(run->input, run->output, filter, io::Durability::Deferred,
                    platform::ReadingLimitBytes, io::NewPictureDotsPerMeter, io::NewPictureDotsPerMeter);
            } catch (const std::exception&) {
                // Out of memory: the whole program says so.
                written.reset();
            }
            finished = true;
            stopper.Wake();
        });
        while (!finished)
            if (const auto reason = stopper.Check(true))
                stopper.End(*reason);
    }
    if (!written || *written)
        return std::nullopt;
    if (!run->quiet) {
        const std::string summary
            = SummaryLine(1, 0, 0, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        for (std::size_t at = 0; at < summary.size();) {
            const ssize_t n = ::write(STDERR_FILENO, summary.data() + at, summary.size() - at);
            if (n <= 0)
                break;
            at += static_cast<std::size_t>(n);
        }
    }
    return 0;
}

} // namespace batch
