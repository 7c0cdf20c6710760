#pragma once

#include "color/Color.h"

#include <QString>
#include <optional>
#include <vector>

namespace batch {

enum class Operation { Replace, Isolate, Outline, Count };

// The type of picture written: by default from the output's name (PNG for .png, BMP otherwise).
enum class OutputType { ByName, Bmp, Png };

struct ColorPair {
    color::ColorValue from;
    color::ColorValue to;
};

// Where input names come from, in the order given: a name on the command line, or a list of names in a file.
struct InputSource {
    QString name;
    bool isList = false;
};

struct Options {
    Operation operation = Operation::Replace;
    std::vector<ColorPair> pairs; // the recolourings, run in this order
    color::ColorValue from = 0; // what count measures the tolerance from
    std::optional<color::ColorValue> sought; // what count looks for exactly
    int tolerance = 1; // the slider value, 1..96
    std::vector<InputSource> inputs;
    QString output; // -o: the one output, "-" for standard output
    QString outDir;
    bool inPlace = false;
    OutputType outputType = OutputType::ByName;
    int jobs = 0; // 0: one per processor
    bool quiet = false;
    bool json = false;
    int shard = 1; // process the shard-th of every shardCount inputs, 1-based
    int shardCount = 1;
};

struct ParsedCommandLine {
    enum class Kind { Run, Help, Version, BadUsage } kind = Kind::BadUsage;
    Options options;
    QString error; // for BadUsage
};

// The arguments after the program's name.
ParsedCommandLine ParseCommandLine(const std::vector<QString>& args);

// `#rrggbb`, `r,g,b` or a colour name Qt knows; nothing for anything else, a colour with transparency included.
std::optional<color::ColorValue> ParseColour(const QString& text);

// The three forms of the command line, and the whole help.
QString SynopsisText();
QString UsageText();

} // namespace batch
