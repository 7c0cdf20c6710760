/*
 * Turns the words of a command line into a checked ParsedCommandLine and gives the texts that
 * describe that command line. Parse() works in two passes: a loop reads the arguments from left to
 * right into Options and a few local flags, then checks over the whole set refuse combinations
 * that do not go together, so options may stand in any order. The first fault ends the parse with
 * BadUsage and one reason for the user. For --shard auto the shard is worked out from the
 * scheduler's variables once the loop is done. The operation words come from one table, used both
 * for reading them and for the synopsis.
 */
#include "batch/Options.h"

#include "batch/ColourForms.h"

#include <QColor>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace batch {

namespace {

constexpr int MinTolerance = 1;
constexpr int MaxTolerance = 96;
// Keeps shard arithmetic within int: a task index is read with this as its upper limit, so adding
// 1 to make it 1-based cannot overflow.
constexpr int MostShards = 1 << 30;

// A whole decimal number from min to max, both included, or nothing. Empty text, trailing letters
// and numbers too large for int all make toInt report failure, so they end up like a number out of
// range.
std::optional<int> ParseNumber(const QString& text, int min, int max)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // toInt would accept +5 as 5; the last test refuses that spelling.
    if (!ok || value < min || value > max || text.startsWith(u'+'))
        return std::nullopt;
    return value;
}

// The operation a command line's first word asks for: every one of the window's by its word, and count.
std::optional<Operation> OperationNamed(const QString& word)
{
    if (word == OperationWord(Operation::Count))
        return Operation::Count;
    // Taken by reference because the Operation keeps a pointer to the table's entry; a copy made
    // for the loop would leave that pointer dangling.
    for (const ops::Recoloring& r : ops::Recolorings)
        if (word == OperationWord({ &r }))
            return Operation { &r };
    return std::nullopt;
}

// Reads the options one by one; an option's value is either joined to it (--tolerance=5, -j4) or the next argument.
class Parser {
public:
    explicit Parser(const std::vector<QString>& args)
        : args_(args)
    {
    }

    // Meant to run once for each Parser, as next_ is never set back. A fault in a single option is
    // reported before any fault in how options combine, because the combinations are looked at
    // only after the loop.
    ParsedCommandLine Parse()
    {
        ParsedCommandLine result;
        Options& o = result.options;
        std::optional<QString> operation;
        std::optional<color::ColorValue> from, to;
        bool mapped = false, json = false, outputType = false, quiet = false;
        bool optionsEnded = false;
        bool shardCountGiven = false;
        // Counts how often an output was asked for, not which kinds: -o a -o b makes 2 and is
        // refused later, while most other repeated options simply let the last one win.
        int outputs = 0;
        while (next_ < args_.size()) {
            const QString arg = args_[next_++];
            // A lone - is a name, standing for standard input, and after -- even a word such as
            // --from is one. The first such word is the operation wherever it stands, so --from
            // red replace a.png has replace as its operation and a.png as its input.
            if (optionsEnded || arg == u"-" || !arg.startsWith(u'-')) {
                if (!operation)
                    operation = arg;
                else
                    o.inputs.push_back({ arg, false });
                continue;
            }
            if (arg == u"--") {
                optionsEnded = true;
                continue;
            }
            SplitOption(arg);
            // Help and version end the parse at once: what follows is not looked at, but a fault
            // before them has already been reported. --help --bogus shows the help, --bogus --help
            // is bad usage.
            if (Is("--help", "-h")) {
                result.kind = ParsedCommandLine::Kind::Help;
                return result;
            }
            if (Is("--version")) {
                result.kind = ParsedCommandLine::Kind::Version;
                return result;
            }
            if (Is("--from") || Is("--to")) {
                const bool isFrom = name_ == u"--from";
                const auto value = Value();
                const auto colour = value ? Colour(*value) : std::nullopt;
                // The reason is already in error_, put there by Value() when the argument is
                // missing or by Colour() when it cannot be read, so Fail gets no message of its
                // own.
                if (!colour)
                    return Fail(result);
                (isFrom ? from : to) = colour;
            } else if (Is("--map")) {
                const auto value = Value();
                if (!value)
                    return Fail(result);
                // Exactly one = must separate the two colours. With --map=red=blue, SplitOption
                // has cut at the first = only, so the value arriving here is red=blue.
                const qsizetype eq = value->indexOf(u'=');
                if (eq < 0 || value->indexOf(u'=', eq + 1) >= 0) {
                    error_ = QStringLiteral("--map takes FROM=TO, not '%1'").arg(*value);
                    return Fail(result);
                }
                const auto mapFrom = Colour(value->left(eq));
                // The second colour is read only when the first was good, so the error kept is
                // that of the first bad one, and testing mapTo alone covers both.
                const auto mapTo = mapFrom ? Colour(value->mid(eq + 1)) : std::nullopt;
                if (!mapTo)
                    return Fail(result);
                o.pairs.push_back({ *mapFrom, *mapTo });
                mapped = true;
            } else if (Is("--tolerance", "-t")) {
                const auto value = Value();
                const auto n = value ? ParseNumber(*value, MinTolerance, MaxTolerance) : std::nullopt;
                if (!n) {
                    // Without a value, Value() has already given the reason, which must stay. The
                    // user's text is filled in last, so that a %1 or %2 inside it is not taken for
                    // a place to fill.
                    if (value)
                        error_ = QStringLiteral("the tolerance is a whole number from %1 to %2, not '%3'")
                                     .arg(MinTolerance)
                                     .arg(MaxTolerance)
                                     .arg(*value);
                    return Fail(result);
                }
                o.tolerance = *n;
            } else if (Is("--output", "-o")) {
                const auto value = Value();
                // An empty name is refused because an empty output, outDir or base in Options
                // means that the option was not given; the checks after the loop rely on that.
                if (!value || value->isEmpty())
                    return Fail(result, "-o needs a file name");
                o.output = *value;
                ++outputs;
            } else if (Is("--out-dir")) {
                const auto value = Value();
                if (!value || value->isEmpty())
                    return Fail(result, "--out-dir needs a folder");
                o.outDir = *value;
                ++outputs;
            } else if (Is("--in-place")) {
                if (!NoValue())
                    return Fail(result);
                o.inPlace = true;
                ++outputs;
            } else if (Is("--format")) {
                const auto value = Value();
                if (!value)
                    return Fail(result);
                // jpg and tif are second spellings of jpeg and tiff. The whole word must match, in
                // upper or lower case.
                static const std::pair<const char16_t*, io::FileType> formats[] = { { u"bmp", io::FileType::Bmp },
                    { u"png", io::FileType::Png }, { u"jpeg", io::FileType::Jpeg }, { u"jpg", io::FileType::Jpeg },
                    { u"webp", io::FileType::WebP }, { u"tiff", io::FileType::Tiff }, { u"tif", io::FileType::Tiff },
                    { u"gif", io::FileType::Gif } };
                const auto known = std::find_if(std::begin(formats), std::end(formats),
                    [&value](const auto& f) { return value->compare(QStringView(f.first), Qt::CaseInsensitive) == 0; });
                if (known == std::end(formats))
                    return Fail(result, "--format is bmp, png, jpeg, webp, tiff or gif");
                o.format = known->second;
                outputType = true;
            } else if (Is("--quality")) {
                const auto value = Value();
                const auto n = value ? ParseNumber(*value, 1, 100) : std::nullopt;
                if (!n)
                    return Fail(result, "--quality takes a JPEG quality from 1 to 100");
                o.quality = *n;
                outputType = true;
            } else if (Is("--jobs", "-j")) {
                const auto value = Value();
                // 0 is refused here, since in Options it stands for one job per processor, which
                // is had by leaving -j out.
                const auto n = value ? ParseNumber(*value, 1, 4096) : std::nullopt;
                if (!n)
                    return Fail(result, "-j takes a number of jobs from 1 up");
                o.jobs = *n;
            } else if (Is("--shard")) {
                const auto value = Value();
                if (!value || !ParseShard(*value, o, shardCountGiven))
                    return Fail(result, "--shard takes K/N with 1 <= K <= N, auto, or auto/N");
            } else if (Is("--files-from")) {
                const auto value = Value();
                if (!value || value->isEmpty())
                    return Fail(result, "--files-from needs a file name or -");
                // Lists go into the same vector as names from the command line, so the inputs keep
                // the order in which they were given.
                o.inputs.push_back({ *value, true });
            } else if (Is("--failed-list")) {
                const auto value = Value();
                if (!value || value->isEmpty())
                    return Fail(result, "--failed-list needs a file name");
                o.failedList = *value;
            } else if (Is("--base")) {
                const auto value = Value();
                if (!value || value->isEmpty())
                    return Fail(result, "--base needs a folder");
                o.base = *value;
            } else if (Is("--skip-existing")) {
                if (!NoValue())
                    return Fail(result);
                o.skipExisting = true;
            } else if (Is("--quiet", "-q")) {
                if (!NoValue())
                    return Fail(result);
                quiet = true;
            } else if (Is("--json")) {
                if (!NoValue())
                    return Fail(result);
                json = true;
            } else {
                error_ = QStringLiteral("unknown option '%1'").arg(arg);
                return Fail(result);
            }
        }
        o.quiet = quiet;
        o.json = json;

        if (!operation)
            return Fail(result, "no operation given");
        const std::optional<Operation> known = OperationNamed(*operation);
        if (known)
            o.operation = *known;
        else {
            error_ = QStringLiteral("unknown operation '%1'").arg(*operation);
            return Fail(result);
        }

        // From here on count and the recolourings part ways: count fills from and sought and
        // leaves pairs empty, the others fill pairs and leave those two alone.
        if (o.operation == Operation::Count) {
            if (mapped)
                return Fail(result, "count takes --from (and --to), not --map");
            if (!from)
                return Fail(result, "count needs --from");
            if (outputs > 0 || outputType)
                return Fail(result, "count writes no pictures: no -o, --out-dir, --in-place, --format or --quality");
            o.from = *from;
            o.sought = to;
        } else {
            if (json)
                return Fail(result, "--json goes with count only");
            if (mapped && (from || to))
                return Fail(result, "give either --from and --to, or --map");
            // After this, pairs holds either the --map pairs in their order or the single pair
            // made here, so a recolouring that reaches Run has at least one.
            if (!mapped) {
                if (!from || !to)
                    return Fail(result, "give the colours with --from and --to, or --map FROM=TO");
                o.pairs.push_back({ *from, *to });
            }
            if (outputs != 1)
                return Fail(result, "give exactly one of -o, --out-dir and --in-place");
        }

        if (o.operation == Operation::Count && (o.skipExisting || !o.base.isEmpty()))
            return Fail(result, "count writes no pictures: no --skip-existing or --base");
        // Exactly one output is known to be given by now, so an empty outDir means that it was -o
        // or --in-place.
        if (!o.base.isEmpty() && o.outDir.isEmpty())
            return Fail(result, "--base goes with --out-dir");
        if (o.skipExisting && o.inPlace)
            return Fail(result, "--skip-existing cannot go with --in-place, where every result is as new as its input");
        // The environment is read only after the loop, since a later --shard 2/4 replaces an
        // earlier auto. shardCountGiven tells whether shardCount came from the user or is only the
        // 1 that plain auto puts there.
        if (o.shardFromScheduler) {
            if (const auto why
                = ShardFromScheduler(o, shardCountGiven, [](const char* name) { return qEnvironmentVariable(name); })) {
                error_ = *why;
                return Fail(result);
            }
        }
        // A --files-from list counts as an input here whatever it holds, as it has not been read
        // yet.
        if (o.inputs.empty())
            return Fail(result, "no input pictures given");
        // Both uses of - draw on the same stream, so --files-from - together with a picture named
        // - counts 2 and is refused.
        int standardInput = 0;
        for (const InputSource& in : o.inputs)
            standardInput += in.name == u"-" ? 1 : 0;
        if (standardInput > 1)
            return Fail(result, "standard input (-) can be read only once");
        // Only pictures count here: a list read from standard input names its pictures and may go
        // with --out-dir or --in-place.
        const bool pictureFromStandardInput = std::any_of(
            o.inputs.begin(), o.inputs.end(), [](const InputSource& in) { return !in.isList && in.name == u"-"; });
        if (!o.output.isEmpty()) {
            // A list's length is known only when it is read, so -o takes exactly one name given on the command line.
            if (o.inputs.size() != 1 || o.inputs.front().isList)
                return Fail(result, "-o goes with exactly one input; use --out-dir for several");
        } else if (pictureFromStandardInput && o.operation != Operation::Count) {
            // Such a picture has no file name for --out-dir to use and no file for --in-place to
            // replace. count is let through, as it writes no picture.
            return Fail(result, "a picture read from standard input (-) needs -o");
        }
        // Set only here, after every check; a result starts out as BadUsage.
        result.kind = ParsedCommandLine::Kind::Run;
        return result;
    }

private:
    // Must run before Is(), Value() and NoValue(), which all work on what it leaves in name_ and
    // joined_. --tolerance=5 becomes --tolerance and 5, and -j4 becomes -j and 4.
    void SplitOption(const QString& arg)
    {
        joined_.reset();
        if (arg.startsWith(u"--")) {
            const qsizetype eq = arg.indexOf(u'=');
            name_ = eq < 0 ? arg : arg.left(eq);
            if (eq >= 0)
                joined_ = arg.mid(eq + 1);
        } else {
            // A short option is one letter and all the rest is its value. So flags cannot be run
            // together: -qh is -q with the value h, which NoValue() refuses, and -j=4 has the
            // value =4, which is no number.
            name_ = arg.left(2);
            if (arg.size() > 2)
                joined_ = arg.mid(2);
        }
    }

    // The match is exact, so a shortened --tol is an unknown option.
    bool Is(const char* longName, const char* shortName = nullptr) const
    {
        return name_ == QLatin1StringView(longName) || (shortName && name_ == QLatin1StringView(shortName));
    }

    // The joined value if there is one, even an empty one as in --output=, else the next argument,
    // which is used up. That argument is taken whatever it looks like: -o - works, and -o --help
    // names a file --help.
    std::optional<QString> Value()
    {
        if (joined_)
            return joined_;
        if (next_ < args_.size())
            return args_[next_++];
        error_ = QStringLiteral("%1 needs a value").arg(name_);
        return std::nullopt;
    }

    // Looks only at a joined value. In --in-place a.png the next word is left for the loop, which
    // takes it as an input.
    bool NoValue()
    {
        if (!joined_)
            return true;
        error_ = QStringLiteral("%1 takes no value").arg(name_);
        return false;
    }

    // Passes on ParseColour's reason through error_, ready for a Fail without a message.
    std::optional<color::ColorValue> Colour(const QString& text)
    {
        ParsedColour parsed = ParseColour(text);
        if (!parsed.colour)
            error_ = parsed.error;
        return parsed.colour;
    }

    // Takes K/N, auto or auto/N. Every call sets countGiven and shardFromScheduler anew once the
    // count is good, so the last --shard decides.
    static bool ParseShard(const QString& text, Options& o, bool& countGiven)
    {
        const QStringList parts = text.split(u'/');
        countGiven = parts.size() == 2;
        if (parts.size() > 2 || (parts.size() == 1 && parts[0] != u"auto"))
            return false;
        // Plain auto gets a count of 1 for now, which ShardFromScheduler replaces. For 3/8 the
        // count is 8 and K is then read within 1 to 8; 0/8 and 9/8 fail there.
        const auto count = countGiven ? ParseNumber(parts[1], 1, MostShards) : std::optional<int>(1);
        if (!count)
            return false;
        o.shardCount = *count;
        o.shardFromScheduler = parts[0] == u"auto";
        if (o.shardFromScheduler)
            return true;
        const auto k = ParseNumber(parts[0], 1, *count);
        if (!k)
            return false;
        o.shard = *k;
        return true;
    }

    // Without a message the reason is the one a helper left in error_; a message given here takes
    // precedence over it. Returns the same result, so that callers can fail in one statement.
    ParsedCommandLine& Fail(ParsedCommandLine& result, const char* message = nullptr)
    {
        result.kind = ParsedCommandLine::Kind::BadUsage;
        result.error = message ? QString::fromUtf8(message) : error_;
        return result;
    }

    // Refers to the caller's vector, which must outlive the Parser.
    const std::vector<QString>& args_;
    // The next argument to read. Value() moves it on as well as the loop, so an option uses up one
    // argument or two.
    std::size_t next_ = 0;
    QString name_;
    // Nothing when no value was joined, which differs from an empty value: --map takes the next
    // argument, --map= does not.
    std::optional<QString> joined_;
    QString error_;
};

} // namespace

// Tries the forms made of numbers first and asks Qt only about what ReadColourForm calls a name.
// Exactly one of colour and error is filled in, and the error quotes the input as given, before
// trimming.
ParsedColour ParseColour(const QString& input)
{
    const QString text = input.trimmed();
    const auto fail = [&input](const char* why) {
        // Both places are filled in one call, so a % sequence in the user's text is left as it is.
        return ParsedColour { std::nullopt, QStringLiteral("%1: '%2'").arg(QLatin1StringView(why), input) };
    };
    const auto notAColour = [&fail] { return fail("not a colour (give #rrggbb, #rgb, rgb(r,g,b), r,g,b or a name)"); };
    const auto withAlpha
        = [&fail] { return fail("a colour with transparency, which is not taken: the window's colours are opaque"); };
    // The forms made of numbers are read without Qt, as huetrim-batch's own fast path reads them too; Unicode's white
    // space is trimmed first, and any other character outside ASCII makes no colour there.
    const ColourForm form = ReadColourForm(text.toStdString());
    switch (form.kind) {
    case ColourForm::Kind::Colour:
        return { form.colour, {} };
    case ColourForm::Kind::NotAColour:
        return notAColour();
    case ColourForm::Kind::WithAlpha:
        return withAlpha();
    case ColourForm::Kind::Name:
        break;
    }
    const QString lower = text.toLower();
    // Qt knows the names of CSS, where gray is 128,128,128.
    const QColor named = QColor::fromString(lower);
    // Qt also knows the name transparent, with alpha 0; without the alpha test such a colour would
    // pass as opaque black.
    if (!named.isValid() || named.alpha() != 255)
        return notAColour();
    return { color::RGB(named.red(), named.green(), named.blue()), {} };
}

// Works out the shard as an index from 0, then stores it 1-based. The variables are read through
// the function passed in, and an unset one must come back as an empty string. Slurm's variables
// win when both schedulers' are set.
std::optional<QString> ShardFromScheduler(
    Options& options, bool countGiven, const std::function<QString(const char*)>& variable)
{
    // A variable that is missing, blank, negative or not a number gives nothing, so one test by
    // the caller covers them all.
    const auto number = [&variable](const char* name, int min) -> std::optional<int> {
        return ParseNumber(variable(name).trimmed(), min, MostShards);
    };
    std::optional<int> index; // counted from 0
    std::optional<int> count;
    if (!variable("SLURM_ARRAY_TASK_ID").isEmpty()) {
        const auto id = number("SLURM_ARRAY_TASK_ID", 0);
        const auto min = number("SLURM_ARRAY_TASK_MIN", 0);
        // A missing step counts as 1, but one that is set and cannot be read is refused.
        const auto step
            = variable("SLURM_ARRAY_TASK_STEP").isEmpty() ? std::optional<int>(1) : number("SLURM_ARRAY_TASK_STEP", 1);
        count = number("SLURM_ARRAY_TASK_COUNT", 1);
        if (!id || !min || !step || !count)
            return QStringLiteral("--shard auto: SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT "
                                  "must be whole numbers");
        // For tasks 1, 4, 7 and 10 (min 1, step 3, count 4), task 7 gives 6 % 3 = 0 and 6 / 3 = 2,
        // below 4, so its index is 2 and its shard 3 of 4. Task 5 leaves a remainder of 1 and is
        // refused. Testing against min first keeps the differences from being negative.
        if (*id < *min || (*id - *min) % *step != 0 || (*id - *min) / *step >= *count)
            return QStringLiteral("--shard auto: task %1 is not one of the %2 tasks from %3 in steps of %4; give the "
                                  "array as a range, such as --array=0-%5")
                .arg(*id)
                .arg(*count)
                .arg(*min)
                .arg(*step)
                .arg(*count - 1);
        index = (*id - *min) / *step;
        // shardCount is still the N of auto/N here. If it differed from the array's size, some
        // shards would have no task or some tasks no shard.
        if (countGiven && options.shardCount != *count)
            return QStringLiteral("--shard auto/%1: the job array has %2 tasks").arg(options.shardCount).arg(*count);
    } else if (!variable("JOB_COMPLETION_INDEX").isEmpty()) {
        index = number("JOB_COMPLETION_INDEX", 0);
        if (!index)
            return QStringLiteral("--shard auto: JOB_COMPLETION_INDEX must be a whole number");
        if (!countGiven)
            return QStringLiteral("--shard auto: JOB_COMPLETION_INDEX gives no count of tasks; give it as "
                                  "--shard auto/N, N being the job's completions");
    } else {
        return QStringLiteral("--shard auto: no job array task in the environment (neither SLURM_ARRAY_TASK_ID nor "
                              "JOB_COMPLETION_INDEX is set); give --shard K/N");
    }
    // count is read only when no count was given, and then it is set: the Kubernetes branch has
    // already returned in that case.
    const int shards = countGiven ? options.shardCount : *count;
    // Can only be true for a Kubernetes index, as the Slurm branch has checked its own: with
    // auto/4, index 3 becomes shard 4 and index 4 is refused.
    if (*index >= shards)
        return QStringLiteral("--shard auto/%1: task index %2 (counted from 0) is not below %1")
            .arg(shards)
            .arg(*index);
    // Options are changed only now, after the last check, so a failure leaves them as they were.
    options.shard = *index + 1;
    options.shardCount = shards;
    return std::nullopt;
}

// The one source of the operation words for both OperationNamed and SynopsisText, so the words
// shown are the words taken.
QString OperationWord(Operation operation)
{
    return QString::fromStdString(OperationName(operation));
}

QString SynopsisText()
{
    QStringList words;
    for (const ops::Recoloring& r : ops::Recolorings)
        words << OperationWord({ &r });
    const QString recolorings = words.join(u'|');
    // arg fills every %1 at once, so both recolouring lines get the same list, joined with |.
    return QStringLiteral("usage: huetrim-batch %1 --from COLOUR --to COLOUR [OPTIONS] IN... OUTPUT\n"
                          "       huetrim-batch %1 --map FROM=TO [--map FROM=TO...] [OPTIONS] IN... OUTPUT\n"
                          "       huetrim-batch count --from COLOUR [--to COLOUR] [--json] [OPTIONS] IN...\n")
        .arg(recolorings);
}

// Only the synopsis follows the table of operations. The descriptions, the tolerance's range and
// the default quality are written out here, so a change to MaxTolerance, to the default or to the
// operations needs this text changed too.
QString UsageText()
{
    return SynopsisText()
        + QStringLiteral(
            "\n"
            "Recolours pictures exactly as Huetrim's window does: replace paints --to over every pixel within the\n"
            "tolerance of --from, isolate over every pixel wholly outside it, outline over the inside of each region\n"
            "within it. Each --map runs the operation once more, in the order given. count prints, for each picture,\n"
            "its name, the pixels within the tolerance and those wholly outside it, and with --to whether that\n"
            "colour occurs exactly (yes or no), separated by tabs, or one JSON object per line with --json.\n"
            "\n"
            "COLOUR is #rrggbb, #rgb, rgb(r,g,b), r,g,b or a CSS colour name such as red or gray (128,128,128).\n"
            "IN is a BMP, GIF, JPEG, PNG, WebP or TIFF file, or - for standard input. OUTPUT is one of:\n"
            "  -o, --output OUT     write the one result to OUT (- for standard output)\n"
            "      --out-dir DIR    write each result into DIR under its input's name\n"
            "      --in-place       replace each input with its result\n"
            "Each result is of the type its name asks for: .png PNG, .jpg and .jpeg JPEG, .webp WebP, .tif and .tiff\n"
            "TIFF, .gif GIF, any other BMP. Options:\n"
            "  -t, --tolerance N    the tolerance slider's value, 1 (exact colour, the default) to 96\n"
            "      --format TYPE    write bmp, png, jpeg, webp, tiff or gif whatever the output's name (for -o -\n"
            "                       too, which is otherwise BMP); with --out-dir the results take its extension\n"
            "      --quality N      the quality of JPEG results, 1 to 100 (92 by default)\n"
            "      --files-from F   also read input names from F (- for standard input), one per line or "
            "NUL-separated\n"
            "      --shard K/N      process only the K-th of every N inputs, counting from 1\n"
            "      --shard auto     the same for this task of a Slurm job array (from SLURM_ARRAY_TASK_ID),\n"
            "                       or --shard auto/N for a Kubernetes Indexed Job (from JOB_COMPLETION_INDEX)\n"
            "      --skip-existing  skip an input whose result exists and is not older than it\n"
            "      --failed-list F  write the names of the inputs that failed to F, NUL-separated, for --files-from\n"
            "      --base DIR       with --out-dir, keep each input's path below DIR, making folders\n"
            "  -j, --jobs N         process N pictures at once (default: one per processor)\n"
            "  -q, --quiet          show no progress bar and no summary\n"
            "  -h, --help           show this text\n"
            "      --version        show the version\n"
            "\n"
            "Exit status: 0 when every picture succeeded, 1 when any failed, 2 for bad usage.\n");
}

// Makes a new Parser for each call, so nothing is carried over from one command line to the next.
ParsedCommandLine ParseCommandLine(const std::vector<QString>& args)
{
    return Parser(args).Parse();
}

} // namespace batch
