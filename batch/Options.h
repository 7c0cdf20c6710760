#pragma once

#include "batch/Recoloring.h"
#include "color/Color.h"
#include "io/files/PictureFile.h"
#include "ops/Operations.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace batch {

// The word that asks for the operation on the command line.
QString OperationWord(Operation operation);

// Where input names come from, in the order given: a name on the command line, or a list of names in a file.
struct InputSource {
    QString name;
    bool isList = false;
};

struct Options {
    Operation operation = Operation::Count;
    std::vector<ColorPair> pairs; // the recolourings, run in this order
    color::ColorValue from = 0; // what count measures the tolerance from
    std::optional<color::ColorValue> sought; // what count looks for exactly
    int tolerance = 1; // the slider value, 1..96
    std::vector<InputSource> inputs;
    QString output; // -o: the one output, "-" for standard output
    QString outDir;
    bool inPlace = false;
    std::optional<io::FileType> format; // what every result is written as; by default what its name asks for
    int quality = io::DefaultJpegQuality; // of JPEG results
    QString base; // with outDir: results keep their inputs' paths below this folder
    int jobs = 0; // 0: one per processor
    bool quiet = false; // no progress bar and no summary
    bool json = false;
    bool skipExisting = false;
    QString failedList; // where the names of the inputs that failed are written
    int shard = 1; // process the shard-th of every shardCount inputs, 1-based
    int shardCount = 1;
    bool shardFromScheduler = false; // --shard auto: shard (and shardCount, unless given) from the environment
};

// The shard of a job array's task, from the variables the scheduler sets: SLURM_ARRAY_TASK_ID counted from
// SLURM_ARRAY_TASK_MIN in steps of SLURM_ARRAY_TASK_STEP, out of SLURM_ARRAY_TASK_COUNT, or a Kubernetes Indexed Job's
// JOB_COMPLETION_INDEX, counted from 0, out of the count given. On success shard and shardCount are set, 1-based;
// else the reason, for the user.
std::optional<QString> ShardFromScheduler(
    Options& options, bool countGiven, const std::function<QString(const char*)>& variable);

struct ParsedCommandLine {
    enum class Kind { Run, Help, Version, BadUsage } kind = Kind::BadUsage;
    Options options;
    QString error; // for BadUsage
};

// The arguments after the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<QString>& args);

// `#rgb`, `#rrggbb`, `rgb(r,g,b)`, `r,g,b` or a CSS colour name (`gray` is CSS's 128,128,128); the colour, or the
// reason it is none, forms with transparency (#rrggbbaa, rgba(...), transparent) refused as such.
struct ParsedColour {
    std::optional<color::ColorValue> colour;
    QString error;
};
ParsedColour ParseColour(const QString& text);

// The three forms of the command line, and the whole help.
QString SynopsisText();
QString UsageText();

} // namespace batch
