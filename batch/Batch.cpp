#include "batch/Batch.h"

#include "batch/Recolor.h"
#include "io/codecs/PictureDecoding.h"
#include "io/files/FileNames.h"
#include "io/files/PictureFile.h"
#include "io/files/TemporaryFiles.h"
#include "platform/memory/PictureThreads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <exception>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace batch {

namespace {

const QString StandardStream = QStringLiteral("-");

// One input and what becomes of it.
struct Job {
    QString input; // as given; "-" for standard input
    QString output; // empty for count; "-" for standard output
    QString refusal; // set when the job must not run, with the reason
};

struct Outcome {
    bool ok = false;
    bool skipped = false; // --skip-existing found its result up to date
    bool outputClosed = false; // standard output went away while the result was written to it
    QByteArray result; // count's line for standard output
    QByteArray error; // the error line for standard error
};

// False with errno set when not all of them could be written.
bool WriteAll(int fd, QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Everything left on the descriptor; nothing if reading fails or it holds more than limit bytes (errno EFBIG). With a
// stopper, a signal to stop ends the run while the descriptor has nothing to read yet.
std::optional<QByteArray> ReadAll(int fd, qint64 limit = -1, Stopper* stopper = nullptr)
{
    QByteArray bytes;
    char chunk[1 << 16];
    for (;;) {
        if (stopper)
            if (const auto reason = stopper->WaitToRead(fd))
                stopper->End(*reason);
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || (stopper && (errno == EAGAIN || errno == EWOULDBLOCK))))
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return bytes;
        if (limit >= 0 && bytes.size() + n > limit) {
            errno = EFBIG;
            return std::nullopt;
        }
        bytes.append(chunk, n);
    }
}

QString DisplayName(const QString& name, bool output)
{
    if (name == StandardStream)
        return output ? QStringLiteral("standard output") : QStringLiteral("standard input");
    return name;
}

QByteArray TabField(const QString& text);

// One line, whatever the name holds: its tabs, line breaks and backslashes written as count writes them.
QByteArray ErrorLine(const QString& name, const QString& message)
{
    // A name that is not UTF-8 is shown with replacement characters, as messages are text.
    return "huetrim-batch: " + TabField(io::DisplayFileName(name)) + ": " + io::DisplayFileName(message).toUtf8()
        + '\n';
}

// A list of names, NUL-separated if it holds a NUL, else one per line; empty entries are skipped. A list from a pipe
// or a terminal can be long in coming: a signal to stop ends the run meanwhile.
io::Result<std::vector<QString>> ReadList(const QString& name, Stopper& stopper)
{
    std::optional<QByteArray> bytes;
    if (name == StandardStream) {
        bytes = ReadAll(STDIN_FILENO, -1, &stopper);
    } else {
        // Without waiting in open for a FIFO's writer, which no signal would end; the wait is for its first bytes.
        const int fd = ::open(io::EncodeFileName(name).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return io::Failure::FromErrno(errno);
        bytes = ReadAll(fd, -1, &stopper);
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    if (!bytes)
        return io::Failure::FromErrno(errno);
    const bool nulSeparated = bytes->contains('\0');
    std::vector<QString> names;
    for (QByteArray& entry : bytes->split(nulSeparated ? '\0' : '\n')) {
        // Lists written on Windows end their lines in CR LF.
        if (!nulSeparated && entry.endsWith('\r'))
            entry.chop(1);
        if (!entry.isEmpty())
            names.push_back(io::DecodeFileName(entry));
    }
    return names;
}

// What a result is written as: what --format asks for, or else its name; BMP on standard output.
io::FileType TypeOf(const Options& options, const QString& output)
{
    if (options.format)
        return *options.format;
    return output == StandardStream ? io::FileType::Bmp : io::FileTypeOfName(output);
}

QString Extension(io::FileType type)
{
    switch (type) {
    case io::FileType::Png:
        return QStringLiteral("png");
    case io::FileType::Jpeg:
        return QStringLiteral("jpg");
    case io::FileType::WebP:
        return QStringLiteral("webp");
    case io::FileType::Tiff:
        return QStringLiteral("tif");
    case io::FileType::Gif:
        return QStringLiteral("gif");
    case io::FileType::Bmp:
        break;
    }
    return QStringLiteral("bmp");
}

// The name a result takes in the output folder: the input's, so that it keeps its type, or with the extension of
// the type --format asks for.
// With --base, the input's path below that folder is kept; nothing for an input that is not below it.
std::optional<QString> OutDirName(const Options& options, const QString& input)
{
    const QFileInfo info(input);
    QString name = info.fileName();
    if (options.format && io::FileTypeOfName(name) != *options.format)
        name = (info.suffix().isEmpty() ? name : info.completeBaseName()) + u'.' + Extension(*options.format);
    if (options.base.isEmpty())
        return QDir(options.outDir).filePath(name);
    const QString below = QDir(QDir(options.base).absolutePath()).relativeFilePath(info.absoluteFilePath());
    if (below.startsWith(QLatin1String("../")) || below == u".." || QDir::isAbsolutePath(below)
        || input == StandardStream)
        return std::nullopt;
    const QString folder = QFileInfo(below).path();
    return QDir(options.outDir).filePath(folder == u"." ? name : folder + u'/' + name);
}

// The path made absolute against the working folder, which is asked of the system once for all of them: asking for
// every name of a long list costs more than the rest of the plan.
QString PathKey(const QString& path, const QString& workingFolder)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : workingFolder + u'/' + path);
}

std::optional<std::pair<dev_t, ino_t>> FileIdentity(const QString& path)
{
    struct stat info { };
    if (::stat(io::EncodeFileName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair { info.st_dev, info.st_ino };
}

// Decides every output over the whole list, before any sharding, so that every shard of a batch refuses the same
// inputs: a result is never written over an input (unless in place) nor over another input's result.
std::vector<Job> Plan(const Options& options, const std::vector<QString>& inputs)
{
    std::vector<Job> jobs;
    jobs.reserve(inputs.size());
    for (const QString& input : inputs) {
        Job job { input, {}, {} };
        if (options.operation != Operation::Count && !options.output.isEmpty())
            job.output = options.output;
        else if (options.operation != Operation::Count && options.inPlace)
            job.output = input;
        else if (options.operation != Operation::Count) {
            const std::optional<QString> output = OutDirName(options, input);
            job.output = output.value_or(QString());
            if (!output)
                job.refusal = QStringLiteral("not below the --base folder %1").arg(options.base);
        }
        jobs.push_back(std::move(job));
    }
    if (options.operation == Operation::Count)
        return jobs;

    std::map<QString, std::size_t> outputs;
    const QString workingFolder = QDir::currentPath();
    // The results whose names are taken already, with the file that has the name.
    std::vector<std::pair<std::size_t, std::pair<dev_t, ino_t>>> taken;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        if (job.output == StandardStream || !job.refusal.isEmpty())
            continue;
        const auto [earlier, first] = outputs.emplace(PathKey(job.output, workingFolder), i);
        if (!first) {
            job.refusal = QStringLiteral("%1 is also the result of %2").arg(job.output, jobs[earlier->second].input);
            continue;
        }
        if (const auto id = FileIdentity(job.output))
            taken.emplace_back(i, *id);
    }
    // Only a result whose name is taken can be an input: the inputs are looked at only then.
    if (taken.empty())
        return jobs;
    std::multimap<std::pair<dev_t, ino_t>, std::size_t> inputFiles;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].input != StandardStream)
            if (const auto id = FileIdentity(jobs[i].input))
                inputFiles.emplace(*id, i);
    for (const auto& [i, id] : taken) {
        const auto [from, to] = inputFiles.equal_range(id);
        for (auto it = from; it != to; ++it)
            if (!(options.inPlace && it->second == i)) {
                jobs[i].refusal
                    = QStringLiteral("%1 is an input: give --in-place to replace inputs").arg(jobs[i].output);
                break;
            }
    }
    return jobs;
}

QByteArray TabField(const QString& text)
{
    QByteArray out;
    // The name's own bytes, so that a script reading the list can open each file by it.
    for (const char c : io::EncodeFileName(text)) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A string as JSON writes it, quoted and escaped.
QByteArray JsonString(const QString& text)
{
    return QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

QByteArray CountLine(const Options& options, const QString& name, const Counts& counts)
{
    if (options.json) {
        // The members in a fixed order, the name escaped as JSON does.
        const QByteArray file = JsonString(io::DisplayFileName(name));
        QByteArray line = "{\"file\":" + file + ",\"within\":" + QByteArray::number(counts.within)
            + ",\"outside\":" + QByteArray::number(counts.outside);
        if (counts.present)
            line += *counts.present ? ",\"present\":true" : ",\"present\":false";
        return line + "}\n";
    }
    QByteArray line
        = TabField(name) + '\t' + QByteArray::number(counts.within) + '\t' + QByteArray::number(counts.outside);
    if (counts.present)
        line += *counts.present ? "\tyes" : "\tno";
    return line + '\n';
}

io::Result<QImage> ReadInput(const QString& input)
{
    if (input != StandardStream)
        return io::ReadPictureFile(input);
    // Bounded as a file is: nothing longer than the longest picture file can hold a picture that would be read.
    const qint64 longest = io::LongestPictureFile();
    const std::optional<QByteArray> bytes = ReadAll(STDIN_FILENO, longest);
    if (!bytes)
        return errno == EFBIG ? io::Failure::FileTooLarge(longest + 1) : io::Failure::SystemError(errno);
    return io::DecodePicture(*bytes);
}

// filter, where given, is applied to each row of a BMP as it is written. outputClosed is set where standard output
// has gone away.
io::Result<void> WriteResult(const Options& options, const QImage& picture, const QString& output,
    const io::RowFilter& filter, bool& outputClosed)
{
    const io::FileType type = TypeOf(options, output);
    const io::EncodeSettings settings { filter, options.quality };
    if (output == StandardStream) {
        const io::Result<QByteArray> bytes = io::EncodePicture(picture, type, settings);
        if (!bytes)
            return bytes.failure();
        if (!WriteAll(STDOUT_FILENO, *bytes)) {
            outputClosed = errno == EPIPE;
            return io::Failure::SystemError(errno);
        }
        return {};
    }
    // Left to the system to write out to the disk, as every command-line tool's results are: waiting for each file to
    // reach the disk would hold the run to the disk's speed. The rename that puts each in place stays atomic.
    return io::WritePicture(picture, output, type, io::Durability::Deferred, settings);
}

// Whether the result exists and is not older than its input.
bool IsUpToDate(const Job& job)
{
    if (job.input == StandardStream || job.output == StandardStream)
        return false;
    struct stat in { };
    struct stat out { };
    if (::stat(io::EncodeFileName(job.input).constData(), &in) != 0
        || ::stat(io::EncodeFileName(job.output).constData(), &out) != 0 || !S_ISREG(out.st_mode))
        return false;
    return std::pair(out.st_mtim.tv_sec, out.st_mtim.tv_nsec) >= std::pair(in.st_mtim.tv_sec, in.st_mtim.tv_nsec);
}

Outcome Failed(const Options& options, const QString& name, const QString& reason)
{
    Outcome outcome;
    outcome.error = ErrorLine(name, reason);
    // count --json gives every input its record, a failed one with the reason.
    if (options.operation == Operation::Count && options.json)
        outcome.result = "{\"file\":" + JsonString(io::DisplayFileName(name))
            + ",\"error\":" + JsonString(io::DisplayFileName(reason)) + "}\n";
    return outcome;
}

Outcome RunJob(const Options& options, const Job& job)
{
    Outcome outcome;
    const QString inputName = DisplayName(job.input, false);
    if (!job.refusal.isEmpty())
        return Failed(options, inputName, job.refusal);
    if (options.skipExisting && IsUpToDate(job)) {
        outcome.ok = true;
        outcome.skipped = true;
        return outcome;
    }
    // An uncompressed BMP whose result is a BMP goes from file to file a block of rows at a time, for the operations
    // whose result at a pixel depends on that pixel alone: the same bytes as through a picture, without one.
    if (job.input != StandardStream && job.output != StandardStream && TypeOf(options, job.output) == io::FileType::Bmp)
        if (const io::RowFilter filter = RecolorFilter(options.operation, options.pairs, options.tolerance)) {
            if (!options.base.isEmpty())
                QDir().mkpath(QFileInfo(job.output).path());
            if (const auto written = io::FilterBmpFile(job.input, job.output, filter, io::Durability::Deferred)) {
                if (!*written) {
                    outcome.error = ErrorLine(DisplayName(job.output, true), written->failure().Text());
                    return outcome;
                }
                outcome.ok = true;
                return outcome;
            }
        }
    io::Result<QImage> image = ReadInput(job.input);
    if (!image)
        return Failed(options, inputName, image.failure().Text());
    QImage& picture = *image;
    if (options.operation == Operation::Count) {
        const Counts counts = CountColours(picture, options.from, options.tolerance, options.sought);
        outcome.result = CountLine(options, inputName, counts);
        outcome.ok = true;
        return outcome;
    }
    // A BMP of a picture in the working format is recoloured row by row as it is written, which saves a pass over the
    // whole picture; anything else is recoloured first.
    io::RowFilter filter;
    if (TypeOf(options, job.output) == io::FileType::Bmp && picture.format() == QImage::Format_RGBX8888)
        filter = RecolorFilter(options.operation, options.pairs, options.tolerance);
    if (!filter)
        Recolor(picture, options.operation, options.pairs, options.tolerance);
    // Results kept below --base may need their folder made first.
    if (!options.base.isEmpty())
        QDir().mkpath(QFileInfo(job.output).path()); // a failure shows as the result's failure to be written
    if (const io::Result<void> written = WriteResult(options, picture, job.output, filter, outcome.outputClosed);
        !written) {
        outcome.error = ErrorLine(DisplayName(job.output, true), written.failure().Text());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

// A bar on standard error, redrawn in place as inputs are done; errors are printed above it.
class ProgressBar {
public:
    ProgressBar(int fd, bool shown, std::size_t total)
        : errorFd_(fd)
        , shown_(shown)
        , total_(total)
    {
    }

    void Error(const QByteArray& line)
    {
        if (shown_)
            WriteAll(errorFd_, "\r\033[K");
        WriteAll(errorFd_, line);
        Draw();
    }

    void Done(std::size_t done)
    {
        done_ = done;
        Draw();
    }

    void Finish()
    {
        if (shown_)
            WriteAll(errorFd_, "\r\033[K");
    }

private:
    void Draw() const
    {
        if (!shown_)
            return;
        winsize size {};
        const int columns = ::ioctl(errorFd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
        const QByteArray count = ' ' + QByteArray::number(static_cast<qulonglong>(done_)) + '/'
            + QByteArray::number(static_cast<qulonglong>(total_));
        const int width = std::clamp(columns - 1 - static_cast<int>(count.size()) - 2, 0, 60);
        const auto filled = static_cast<int>(total_ == 0 ? width : done_ * static_cast<std::size_t>(width) / total_);
        const QByteArray bar
            = '\r' + QByteArray(1, '[') + QByteArray(filled, '#') + QByteArray(width - filled, '.') + ']' + count;
        WriteAll(errorFd_, bar);
    }

    int errorFd_;
    bool shown_;
    std::size_t total_;
    std::size_t done_ = 0;
};

} // namespace

int WorkerCount(const Options& options)
{
    return options.jobs > 0 ? options.jobs : ProcessorCount();
}

int Run(const Options& options, int errorFd)
{
    const auto started = std::chrono::steady_clock::now();
    // Made first, so that a signal to stop ends the run from here on, while its lists are read too.
    Stopper stopper;
    const auto endIfStopped = [&stopper] {
        if (stopper.Check(false) == Stopper::Reason::Signal)
            stopper.End(Stopper::Reason::Signal);
    };
    std::vector<QString> inputs;
    for (const InputSource& source : options.inputs) {
        if (!source.isList) {
            inputs.push_back(source.name);
            continue;
        }
        const auto names = ReadList(source.name, stopper);
        if (!names) {
            WriteAll(errorFd,
                ErrorLine(DisplayName(source.name, false),
                    QStringLiteral("could not read the list of files: ") + names.failure().Text()));
            return 2;
        }
        inputs.insert(inputs.end(), names->begin(), names->end());
    }
    endIfStopped();

    // The output folder is made before the plan looks at the results' names (a failure shows as each result's failure
    // to be written): the system then knows every name that is still free, and the workers' own look-ups never wait
    // for each other's new files in the folder, which would otherwise take turns with them.
    if (!options.outDir.isEmpty() && !inputs.empty())
        QDir().mkpath(options.outDir);
    const std::vector<Job> all = Plan(options, inputs);
    std::vector<const Job*> jobs;
    for (std::size_t i = static_cast<std::size_t>(options.shard - 1); i < all.size();
         i += static_cast<std::size_t>(options.shardCount))
        jobs.push_back(&all[i]);
    // What a run that was killed left in the folders this one writes to.
    std::set<QString> folders;
    const QString workingFolder = QDir::currentPath();
    for (const Job* job : jobs)
        if (!job->output.isEmpty() && job->output != StandardStream)
            folders.insert(QFileInfo(PathKey(job->output, workingFolder)).path());
    for (const QString& folder : folders)
        io::RemoveLeftoverTemporaryFiles(io::EncodeFileName(folder).toStdString());

    // Each picture is scanned on one thread, as in the window; several pictures are scanned at once.
    std::vector<std::optional<Outcome>> outcomes(jobs.size());
    std::mutex mutex;
    std::atomic<std::size_t> nextJob = 0;
    const auto runJob = [&](std::size_t i) {
        try {
            return RunJob(options, *jobs[i]);
        } catch (const std::bad_alloc&) {
            // With many large pictures at once: this one fails, the others go on.
            return Failed(
                options, DisplayName(jobs[i]->input, false), io::Failure { io::Reason::OutOfMemory, {} }.Text());
        } catch (const std::exception& e) {
            return Failed(options, DisplayName(jobs[i]->input, false),
                QStringLiteral("could not process the picture: ") + QString::fromLocal8Bit(e.what()));
        }
    };
    const auto work = [&] {
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            Outcome outcome = runJob(i);
            {
                const std::lock_guard lock(mutex);
                outcomes[i] = std::move(outcome);
            }
            stopper.Wake();
        }
    };
    const std::size_t wanted = std::min(jobs.size(), static_cast<std::size_t>(WorkerCount(options)));
    // A picture has the processors the workers leave it: each picture on its worker's thread alone when they are all
    // busy, and the readers' and writers' helpers for a single picture.
    platform::SetThreadsPerPicture(ProcessorCount() / static_cast<int>(std::max<std::size_t>(1, wanted)));
    std::vector<std::jthread> workers;
    try {
        while (workers.size() < wanted)
            workers.emplace_back(work);
    } catch (const std::system_error&) {
        // The system gives no more threads (a limit on processes, or memory): fewer do the work, down to this one.
        if (const std::size_t running = std::max<std::size_t>(1, workers.size()); running < wanted)
            WriteAll(errorFd,
                QStringLiteral("huetrim-batch: the system gives no more threads: processing %1 at once, not %2\n")
                    .arg(running)
                    .arg(wanted)
                    .toUtf8());
    }
    const bool workHere = workers.empty();

    ProgressBar progress(errorFd, !options.quiet && ::isatty(errorFd) == 1, jobs.size());
    progress.Done(0);
    const auto stop = [&](Stopper::Reason reason) {
        progress.Finish();
        stopper.End(reason);
    };
    std::size_t done = 0, skipped = 0, failed = 0;
    std::vector<const Job*> failures;
    bool resultsWritable = true;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Outcome outcome;
        if (workHere) {
            if (const auto reason = stopper.Check(false))
                stop(*reason);
            outcome = runJob(i);
        } else {
            for (;;) {
                {
                    const std::lock_guard lock(mutex);
                    if (outcomes[i]) {
                        outcome = std::move(*outcomes[i]);
                        outcomes[i].reset();
                        break;
                    }
                }
                if (const auto reason = stopper.Check(true))
                    stop(*reason);
            }
        }
        if (outcome.outputClosed)
            stop(Stopper::Reason::OutputClosed);
        if (!outcome.result.isEmpty() && resultsWritable && !WriteAll(STDOUT_FILENO, outcome.result)) {
            if (errno == EPIPE)
                stop(Stopper::Reason::OutputClosed);
            resultsWritable = false;
            progress.Error(ErrorLine(QStringLiteral("standard output"), io::Failure::SystemError(errno).Text()));
        }
        if (!outcome.error.isEmpty())
            progress.Error(outcome.error);
        // An input whose result could not be written out has failed, as the exit status says.
        const bool ok = outcome.ok && (outcome.result.isEmpty() || resultsWritable);
        if (!ok)
            failures.push_back(jobs[i]);
        (ok ? (outcome.skipped ? skipped : done) : failed) += 1;
        progress.Done(i + 1);
    }
    workers.clear();
    progress.Finish();
    // Also for a signal that came after the last look, or where there was nothing to do.
    endIfStopped();

    bool listWritten = true;
    if (!options.failedList.isEmpty()) {
        // NUL-separated, as --files-from reads it: a name holds any other byte, a line break or a CR at its end too,
        // and the lists of several runs joined together are one such list still.
        QByteArray list;
        for (const Job* job : failures)
            list += io::EncodeFileName(job->input) + '\0';
        QFile file(options.failedList);
        listWritten
            = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(list) == list.size() && file.flush();
        if (!listWritten)
            WriteAll(errorFd,
                ErrorLine(options.failedList,
                    QStringLiteral("could not write the list of failed inputs: ") + file.errorString()));
    }
    // Also where standard error is no terminal: a scheduler's log then says what the task did.
    if (!options.quiet)
        WriteAll(errorFd,
            QByteArray::fromStdString(SummaryLine(done, skipped, failed,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count())));
    return failed == 0 && resultsWritable && listWritten ? 0 : 1;
}

} // namespace batch
