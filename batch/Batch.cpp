#include "batch/Batch.h"

#include "batch/Recolor.h"
#include "io/PictureDecoding.h"
#include "io/PictureFile.h"
#include "io/PictureThreads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <sched.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

// Everything left on the descriptor; nothing if reading fails or it holds more than limit bytes (errno EFBIG).
std::optional<QByteArray> ReadAll(int fd, qint64 limit = -1)
{
    QByteArray bytes;
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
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

QByteArray ErrorLine(const QString& name, const QString& message)
{
    return "huetrim-batch: " + QFile::encodeName(name) + ": " + message.toUtf8() + '\n';
}

// A list of names, NUL-separated if it holds a NUL, else one per line; empty entries are skipped.
io::Result<std::vector<QString>> ReadList(const QString& name)
{
    std::optional<QByteArray> bytes;
    if (name == StandardStream) {
        bytes = ReadAll(STDIN_FILENO);
    } else {
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return io::Failure::FromErrno(errno);
        bytes = ReadAll(fd);
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    if (!bytes)
        return io::Failure::FromErrno(errno);
    const char separator = bytes->contains('\0') ? '\0' : '\n';
    std::vector<QString> names;
    for (const QByteArray& entry : bytes->split(separator))
        if (!entry.isEmpty())
            names.push_back(QFile::decodeName(entry));
    return names;
}

bool WritesPng(const Options& options, const QString& output)
{
    return options.outputType == OutputType::Png
        || (options.outputType == OutputType::ByName && output != StandardStream && io::IsPngName(output));
}

// The name a result takes in the output folder: the input's, with .bmp in place of its type unless it is a PNG,
// or whatever type --format asks for.
QString OutDirName(const Options& options, const QString& input)
{
    const QFileInfo info(input);
    const QString suffix = info.suffix();
    const bool png = options.outputType == OutputType::Png
        || (options.outputType == OutputType::ByName && suffix.compare(u"png", Qt::CaseInsensitive) == 0);
    QString name = info.fileName();
    const QString wanted = png ? QStringLiteral("png") : QStringLiteral("bmp");
    if (suffix.compare(wanted, Qt::CaseInsensitive) != 0)
        name = (info.suffix().isEmpty() ? name : info.completeBaseName()) + u'.' + wanted;
    return QDir(options.outDir).filePath(name);
}

QString PathKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

std::optional<std::pair<dev_t, ino_t>> FileIdentity(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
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
        if (options.operation != Operation::Count)
            job.output = !options.output.isEmpty() ? options.output
                : options.inPlace                  ? input
                                                   : OutDirName(options, input);
        jobs.push_back(std::move(job));
    }
    if (options.operation == Operation::Count)
        return jobs;

    std::multimap<std::pair<dev_t, ino_t>, std::size_t> inputFiles;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].input != StandardStream)
            if (const auto id = FileIdentity(jobs[i].input))
                inputFiles.emplace(*id, i);
    std::map<QString, std::size_t> outputs;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        if (job.output == StandardStream)
            continue;
        const auto [earlier, first] = outputs.emplace(PathKey(job.output), i);
        if (!first) {
            job.refusal = QStringLiteral("%1 is also the result of %2").arg(job.output, jobs[earlier->second].input);
            continue;
        }
        if (const auto id = FileIdentity(job.output)) {
            const auto [from, to] = inputFiles.equal_range(*id);
            for (auto it = from; it != to; ++it)
                if (!(options.inPlace && it->second == i)) {
                    job.refusal = QStringLiteral("%1 is an input: give --in-place to replace inputs").arg(job.output);
                    break;
                }
        }
    }
    return jobs;
}

QByteArray TabField(const QString& text)
{
    QByteArray out;
    for (const char c : QFile::encodeName(text)) {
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

QByteArray CountLine(const Options& options, const QString& name, const Counts& counts)
{
    if (options.json) {
        // The members in a fixed order, the name escaped as JSON does.
        const QByteArray file = QJsonDocument(QJsonArray { name }).toJson(QJsonDocument::Compact).mid(1).chopped(1);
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

// filter, where given, is applied to each row of a BMP as it is written.
io::Result<void> WriteResult(
    const Options& options, const QImage& picture, const QString& output, const io::RowFilter& filter)
{
    const bool png = WritesPng(options, output);
    if (output == StandardStream) {
        const QByteArray bytes = png ? io::EncodePng(picture) : io::EncodeBmp(picture, filter);
        if (bytes.isEmpty())
            return io::Failure { io::Reason::OutOfMemory, {} };
        if (!WriteAll(STDOUT_FILENO, bytes))
            return io::Failure::SystemError(errno);
        return {};
    }
    // Left to the system to write out to the disk, as every command-line tool's results are: waiting for each file to
    // reach the disk would hold the run to the disk's speed. The rename that puts each in place stays atomic.
    return png ? io::WritePngFile(picture, output, io::Durability::Deferred)
               : io::WritePictureFile(picture, output, io::Durability::Deferred, filter);
}

Outcome RunJob(const Options& options, const Job& job)
{
    Outcome outcome;
    const QString inputName = DisplayName(job.input, false);
    if (!job.refusal.isEmpty()) {
        outcome.error = ErrorLine(inputName, job.refusal);
        return outcome;
    }
    io::Result<QImage> image = ReadInput(job.input);
    if (!image) {
        outcome.error = ErrorLine(inputName, image.failure().Text());
        return outcome;
    }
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
    if (!WritesPng(options, job.output) && picture.format() == QImage::Format_RGBX8888)
        filter = RecolorFilter(options.operation, options.pairs, options.tolerance);
    if (!filter)
        Recolor(picture, options.operation, options.pairs, options.tolerance);
    if (const io::Result<void> written = WriteResult(options, picture, job.output, filter); !written) {
        outcome.error = ErrorLine(DisplayName(job.output, true), written.failure().Text());
        return outcome;
    }
    outcome.ok = true;
    return outcome;
}

int ProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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

int Run(const Options& options, int errorFd)
{
    std::vector<QString> inputs;
    for (const InputSource& source : options.inputs) {
        if (!source.isList) {
            inputs.push_back(source.name);
            continue;
        }
        const auto names = ReadList(source.name);
        if (!names) {
            WriteAll(errorFd,
                ErrorLine(DisplayName(source.name, false),
                    QStringLiteral("could not read the list of files: ") + names.failure().Text()));
            return 2;
        }
        inputs.insert(inputs.end(), names->begin(), names->end());
    }

    const std::vector<Job> all = Plan(options, inputs);
    std::vector<const Job*> jobs;
    for (std::size_t i = static_cast<std::size_t>(options.shard - 1); i < all.size();
         i += static_cast<std::size_t>(options.shardCount))
        jobs.push_back(&all[i]);
    if (!options.outDir.isEmpty() && !jobs.empty())
        QDir().mkpath(options.outDir); // a failure shows as each result's failure to be written

    // Each picture is scanned on one thread, as in the window; several pictures are scanned at once.
    std::vector<std::optional<Outcome>> outcomes(jobs.size());
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<std::size_t> nextJob = 0;
    const auto work = [&] {
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            Outcome outcome;
            try {
                outcome = RunJob(options, *jobs[i]);
            } catch (const std::bad_alloc&) {
                // With many large pictures at once: this one fails, the others go on.
                outcome.error
                    = ErrorLine(DisplayName(jobs[i]->input, false), io::Failure { io::Reason::OutOfMemory, {} }.Text());
            } catch (const std::exception& e) {
                outcome.error = ErrorLine(DisplayName(jobs[i]->input, false),
                    QStringLiteral("could not process the picture: ") + QString::fromLocal8Bit(e.what()));
            }
            const std::lock_guard lock(mutex);
            outcomes[i] = std::move(outcome);
            finished.notify_one();
        }
    };
    const std::size_t workerCount
        = std::min(jobs.size(), static_cast<std::size_t>(options.jobs > 0 ? options.jobs : ProcessorCount()));
    // A picture has the processors the workers leave it: each picture on its worker's thread alone when they are all
    // busy, and the readers' and writers' helpers for a single picture.
    io::SetThreadsPerPicture(ProcessorCount() / static_cast<int>(std::max<std::size_t>(1, workerCount)));
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < workerCount; ++w)
        workers.emplace_back(work);

    ProgressBar progress(errorFd, !options.quiet && ::isatty(errorFd) == 1, jobs.size());
    progress.Done(0);
    bool allOk = true;
    bool resultsWritable = true;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        Outcome outcome;
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return outcomes[i].has_value(); });
            outcome = std::move(*outcomes[i]);
            outcomes[i].reset();
        }
        if (!outcome.result.isEmpty() && resultsWritable && !WriteAll(STDOUT_FILENO, outcome.result)) {
            resultsWritable = false;
            progress.Error(ErrorLine(QStringLiteral("standard output"), io::Failure::SystemError(errno).Text()));
        }
        if (!outcome.error.isEmpty())
            progress.Error(outcome.error);
        allOk = allOk && outcome.ok && resultsWritable;
        progress.Done(i + 1);
    }
    workers.clear();
    progress.Finish();
    return allOk ? 0 : 1;
}

} // namespace batch
