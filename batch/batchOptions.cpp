// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "batchOptions.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <optional>
#include <vector>

// Hand-read rather than QCommandLineParser: every refusal has to name the
// option together with the values it takes, in one line.

namespace {

// Starts both the refusals and the version line.
const QString programName = QStringLiteral("moxelfilter-batch");

// The values a numeric option takes. The check and the wording of a refusal come from the same
// fields, so a changed range changes both.
struct numberRange {
    static constexpr int noException = INT_MIN;
    int lowest;
    int highest;
    bool oddOnly;
    int exception = noException; // one value admitted outside the rule above

    bool admits(int value) const
    {
        // For --color, 30 passes as the exception although it is even, 31 passes by the range, and
        // 32 fails the odd test.
        return value == exception || (value >= lowest && value <= highest && (!oddOnly || value % 2 != 0));
    }
    QString describe() const
    {
        // INT_MAX as the highest value stands for no upper limit. This wording tells neither of
        // `oddOnly` nor of an exception, so a range without a limit that used them would need its
        // own.
        if (highest == INT_MAX)
            return QStringLiteral("a whole number of at least %1").arg(lowest);
        // The text has to fit after "takes" and after "needs a value:". For the colour range it
        // becomes "an odd number from 1 to 149, or 30".
        QString text
            = QStringLiteral("%1 number from %2 to %3").arg(oddOnly ? "an odd" : "a whole").arg(lowest).arg(highest);
        if (exception != noException)
            text += QStringLiteral(", or %1").arg(exception);
        return text;
    }
};

// The ranges of the window's sliders; a sigma takes only odd values there too.
// The colour slider starts at 30, though, and the window filters with that
// value until the slider is moved; so the batch takes 30 to match. Any other
// even value is one the window skips (it keeps filtering with the last odd
// one), so there is no picture of the window's to match and it is refused.
constexpr numberRange distanceRange { 3, 25, true };
constexpr numberRange colorRange { 1, 149, true, 30 };
constexpr numberRange thresholdRange { 1, 500, false };
constexpr numberRange levelsRange { 1, 50, false };
// No ceiling here, as the option is only checked for being at least 1.
constexpr numberRange jobsRange { 1, INT_MAX, false };
// The upper end is the shared limit itself, so the option can lower that limit but not raise it.
constexpr numberRange megapixelsRange { 1, defaultMaxMegapixels, false };
constexpr numberRange qualityRange { 1, 100, false };

// Stores a value in the options, or returns why it cannot.
using valueSetter = std::function<std::optional<QString>(batchOptions&, const QString& value)>;

// One row of the option table. Whether `setValue` is filled decides how the parser treats the
// option: filled, it consumes a value; empty, it is a flag and `setFlag` is called, which must
// then be there.
struct optionRule {
    QString name;
    QString allowed; // for options with a value: what that value may be
    valueSetter setValue; // empty for a flag
    std::function<void(batchOptions&)> setFlag;
    // Marks the flags that replace the run by a text. The parser notes them and decides after the
    // last argument.
    enum class effect { none, help, version } ends = effect::none;
};

// Builds the setter for one numeric option. The name, the range and `store` are captured by value,
// because the setter lives on in the table long after this call has returned.
valueSetter numberSetter(const QString& name, numberRange range, std::function<void(batchOptions&, int)> store)
{
    return [=](batchOptions& options, const QString& text) -> std::optional<QString> {
        bool isNumber = false;
        // toInt() takes the whole text or fails: "12px", an empty value and a number too large for
        // an int all leave `isNumber` false.
        const int value = text.toInt(&isNumber);
        if (!isNumber || !range.admits(value))
            return QStringLiteral("%1 takes %2, not '%3'").arg(name, range.describe(), text);
        // Reached only with an admitted value, so a refused one leaves the options as they were.
        store(options, value);
        return std::nullopt;
    };
}

// Builds the rows the parser looks options up in. A new option needs a row here and, separately,
// its lines in batchHelpText(), which is not made from this table.
std::vector<optionRule> optionTable()
{
    std::vector<optionRule> table;
    // Gives the range to the row twice: as the text for a missing value, and inside the setter for
    // a wrong one. The last field is the empty `setFlag` of an option with a value.
    const auto number
        = [&table](const QString& name, numberRange range, std::function<void(batchOptions&, int)> store) {
              table.push_back({ name, range.describe(), numberSetter(name, range, std::move(store)), {} });
          };
    number(QStringLiteral("--distance"), distanceRange, [](batchOptions& o, int v) { o.parameters.distSigma = v; });
    number(QStringLiteral("--color"), colorRange, [](batchOptions& o, int v) { o.parameters.colSigma = v; });
    number(
        QStringLiteral("--threshold"), thresholdRange, [](batchOptions& o, int v) { o.parameters.edgeThreshold = v; });
    number(QStringLiteral("--levels"), levelsRange, [](batchOptions& o, int v) { o.parameters.quantizeLevels = v; });
    number(QStringLiteral("--jobs"), jobsRange, [](batchOptions& o, int v) { o.jobs = v; });
    number(QStringLiteral("--max-megapixels"), megapixelsRange, [](batchOptions& o, int v) { o.maxMegapixels = v; });
    // Having been given at all matters too: the parser refuses a quality when the format is not
    // jpg.
    number(QStringLiteral("--quality"), qualityRange, [](batchOptions& o, int v) { o.quality = v; });

    const QString formats = QStringLiteral("png, bmp or jpg");
    table.push_back({ QStringLiteral("--format"), formats,
        [formats](batchOptions& o, const QString& text) -> std::optional<QString> {
            // Compared exactly, in lower case: "PNG" and "jpeg" are refused.
            if (text != QLatin1String("png") && text != QLatin1String("bmp") && text != QLatin1String("jpg"))
                return QStringLiteral("--format takes %1, not '%2'").arg(formats, text);
            o.format = text;
            return std::nullopt;
        },
        {} });
    table.push_back({ QStringLiteral("-o"), QStringLiteral("a folder"),
        [](batchOptions& o, const QString& text) -> std::optional<QString> {
            // An empty folder name has to be caught here, because the parser takes an empty
            // `outputDirectory` to mean that -o was not given, and would report that instead.
            if (text.isEmpty())
                return QStringLiteral("-o takes a folder, not an empty name");
            // Replaces an earlier value, so of several -o the last one counts.
            o.outputDirectory = text;
            return std::nullopt;
        },
        {} });
    table.push_back(
        { QStringLiteral("--files-from"), QStringLiteral("a file listing input paths, or - for standard input"),
            [](batchOptions& o, const QString& text) -> std::optional<QString> {
                if (text.isEmpty())
                    return QStringLiteral("--files-from takes a file, not an empty name");
                // Added to the list, not replacing it, so the option may be repeated. The file is
                // not opened here.
                o.inputLists << text;
                return std::nullopt;
            },
            {} });
    const QString shardForm = QStringLiteral("K/N, task K of N counted from 0 (0 <= K < N)");
    table.push_back({ QStringLiteral("--shard"), shardForm,
        [shardForm](batchOptions& o, const QString& text) -> std::optional<QString> {
            // An empty result covers whatever parseShard() does not accept, and the refusal then
            // shows the form wanted together with the text given.
            const std::optional<shardChoice> shard = parseShard(text);
            if (!shard)
                return QStringLiteral("--shard takes %1, not '%2'").arg(shardForm, text);
            o.shard = *shard;
            return std::nullopt;
        },
        {} });

    table.push_back(
        { QStringLiteral("--no-quantize"), {}, {}, [](batchOptions& o) { o.parameters.toQuantize = false; } });
    table.push_back({ QStringLiteral("--overwrite"), {}, {}, [](batchOptions& o) { o.overwrite = true; } });
    table.push_back({ QStringLiteral("--skip-existing"), {}, {}, [](batchOptions& o) { o.skipExisting = true; } });
    table.push_back({ QStringLiteral("--strict"), {}, {}, [](batchOptions& o) { o.strict = true; } });
    // The parser calls `setFlag` for each flag it meets, and calling an empty std::function
    // throws; so the options that only ask for a text get one that does nothing.
    const auto noop = [](batchOptions&) {};
    table.push_back({ QStringLiteral("--help"), {}, {}, noop, optionRule::effect::help });
    // A second spelling is a row of its own, since names are compared whole.
    table.push_back({ QStringLiteral("-h"), {}, {}, noop, optionRule::effect::help });
    table.push_back({ QStringLiteral("--version"), {}, {}, noop, optionRule::effect::version });
    return table;
}

// Makes the command that reports a usage error. It starts from a fresh one, so nothing of the
// options read so far goes with it.
batchCommand refuse(const QString& reason)
{
    batchCommand command;
    command.what = batchCommand::action::usageError;
    command.message = programName + QStringLiteral(": ") + reason;
    command.exitCode = usageErrorExitCode;
    return command;
}

} // namespace

// Reads the arguments from left to right, each option through its row of the table, and returns at
// the first refusal. What depends on several options is tested after the loop, so their order on
// the line does not matter.
batchCommand parseBatchArguments(const QStringList& arguments, int defaultJobs)
{
    // Built at the first call and kept for later ones; the rows hold no state of a parse, as the
    // setters write to the options handed to them.
    static const std::vector<optionRule> table = optionTable();
    batchCommand command;
    // A caller that could not count the cores may pass 0; the run still gets one job.
    command.options.jobs = std::max(1, defaultJobs);
    bool helpAsked = false;
    bool versionAsked = false;
    bool optionsEnded = false;

    // Element 0 is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Only the first "--" ends the options. A second one is taken below as the name of a file,
        // as is "-x.jpg" after it.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Files may stand between options. A lone "-" counts as a file here; as the value of
        // --files-from it never gets here, since that option consumes it.
        if (optionsEnded || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            command.options.inputFiles << argument;
            continue;
        }

        // "--name=value" for the long options; "-o=DIR" is not a thing.
        const qsizetype equals = argument.startsWith(QLatin1String("--")) ? argument.indexOf(QLatin1Char('=')) : -1;
        // "--jobs=4" has its '=' at 6: the name is "--jobs", the value "4". "-o=DIR" is not split,
        // so it is looked up whole and refused as unknown.
        const QString name = equals < 0 ? argument : argument.left(equals);
        // The name has to match in full; a shortened "--over" is unknown.
        const auto rule = std::find_if(table.begin(), table.end(), [&](const optionRule& s) { return s.name == name; });
        if (rule == table.end())
            return refuse(QStringLiteral("unknown option '%1' (see --help)").arg(name));

        if (!rule->setValue) {
            // Tested by the position of '=', so "--strict=" with nothing after it is refused as
            // well.
            if (equals >= 0)
                return refuse(QStringLiteral("%1 takes no value").arg(name));
            rule->setFlag(command.options);
            // Only noted here: the rest of the line is still read, and a mistake in it is refused
            // even when help was asked for.
            helpAsked |= rule->ends == optionRule::effect::help;
            versionAsked |= rule->ends == optionRule::effect::version;
            continue;
        }

        // Text after the first '=' is the value, even when empty ("--format=") or with another '='
        // in it. Otherwise the next argument is taken whatever it looks like, so "--files-from -"
        // works, and "-o --strict" names a folder "--strict". The ++i keeps the loop from reading
        // that value again.
        QString value;
        if (equals >= 0)
            value = argument.mid(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        else
            return refuse(QStringLiteral("%1 needs a value: %2").arg(name, rule->allowed));
        // The setter returns the finished reason, or nothing once the value is stored.
        if (const auto problem = rule->setValue(command.options, value))
            return refuse(*problem);
    }

    // Comes before the tests for a folder and inputs, so that "--help" alone is enough. With both
    // asked for, help wins over the version.
    if (helpAsked) {
        command.what = batchCommand::action::help;
        return command;
    }
    if (versionAsked) {
        command.what = batchCommand::action::version;
        return command;
    }
    if (command.options.outputDirectory.isEmpty())
        return refuse(QStringLiteral("-o OUTDIR is missing: the folder for the filtered pictures"));
    // Tested here and not in the flags' own rows, since neither flag knows whether the other is
    // still to come.
    if (command.options.overwrite && command.options.skipExisting)
        return refuse(QStringLiteral(
            "--overwrite and --skip-existing exclude each other: replace existing outputs or keep them"));
    if (command.options.quality && command.options.format != QLatin1String("jpg"))
        return refuse(QStringLiteral("--quality is for JPEG output: give it with --format jpg"));
    // A list counts as input by being named; whether it holds any path is not known yet, as it has
    // not been read.
    if (command.options.inputFiles.isEmpty() && command.options.inputLists.isEmpty())
        return refuse(QStringLiteral("no input files: name one or more pictures after the options"));
    return command;
}

// Gives the text for --help. Its ranges and defaults are typed by hand, apart from the range
// constants above and the window's start values, so a change there has to be repeated here.
QString batchHelpText()
{
    // The arg() at the end fills each %1 with the megapixel limit, so a percent sign followed by a
    // digit cannot be used for anything else in this text. The "5.4 GB" beside one of them is
    // fixed: at 20 MB per megapixel it belongs to a limit of 270.
    return QStringLiteral("Usage: moxelfilter-batch [OPTION]... -o OUTDIR FILE...\n"
                          "Filters each picture the way MoxelFilter's window does and writes the result\n"
                          "to OUTDIR/<name>.png (or .bmp, .jpg), <name> being the picture's file name\n"
                          "without its last extension; of inputs that would share a name, the first in\n"
                          "byte order keeps it and the others get <name>-<their extension> or <name>-2,\n"
                          "<name>-3... (IMG_0042.HEIC, IMG_0042.JPG: IMG_0042.png, IMG_0042-JPG.png).\n"
                          "The window's start values are the defaults.\n"
                          "\n"
                          "  --distance N    bilateral window in pixels, odd, 3..25 (default 9)\n"
                          "  --color N       colour sigma, odd, 1..149, or 30 (default: 30, the window's\n"
                          "                  start value); other even values are refused: the window\n"
                          "                  skips them and goes on with the last odd one\n"
                          "  --threshold N   edge strength above which a pixel is outline, 1..500 (default 80)\n"
                          "  --levels N      brightness levels when quantizing, 1..50 (default 12)\n"
                          "  --no-quantize   keep the smoothed colours instead of banding their brightness\n"
                          "  --format F      png (default), bmp or jpg\n"
                          "  --quality N     JPEG quality, 1..100 (default 95, as the window saves);\n"
                          "                  only with --format jpg\n"
                          "  --jobs N        pictures filtered at once, at least 1 (default: the number of cores)\n"
                          "  --max-megapixels N\n"
                          "                  refuse, before decoding, a picture of more than N\n"
                          "                  megapixels, 1..%1 (default %1, the window's limit)\n"
                          "  --overwrite     replace outputs that already exist\n"
                          "  --skip-existing leave outputs that already exist and count them as skipped,\n"
                          "                  so that a stopped run can simply be started again\n"
                          "  --strict        count a damaged picture (one its decoder could read only in\n"
                          "                  part) as failed instead of filtering what could be read\n"
                          "  --files-from LIST\n"
                          "                  also read input paths from LIST, one per line (- for\n"
                          "                  standard input); may be given more than once\n"
                          "  --shard K/N     filter only share K of N (K counted from 0): the inputs at\n"
                          "                  positions K, K+N, K+2N... of the sorted input list\n"
                          "  -o OUTDIR       folder for the results; made if missing\n"
                          "  -h, --help      show this help and exit\n"
                          "  --version       show the version and exit\n"
                          "\n"
                          "The inputs are taken in the byte order of their paths (the order of\n"
                          "LC_ALL=C sort), whatever order they were named in; a path named twice is\n"
                          "filtered once. An input file is never written over, not even with\n"
                          "--overwrite. When two inputs would give the same output name, the first in\n"
                          "that order keeps it and the later ones fail, in every share alike: the N\n"
                          "runs --shard 0/N ... --shard N-1/N write exactly the files one run writes.\n"
                          "A result is written under a hidden temporary name (.moxelfilter-<hex>.<ext>)\n"
                          "and then renamed, so a stopped run leaves no partial output; the rename\n"
                          "never replaces an output that another program made meanwhile (with\n"
                          "--skip-existing that output counts as skipped). A link at an output's name\n"
                          "counts as an existing output, and --overwrite replaces the link, never what\n"
                          "it points to. A run (the first share, when split) removes from OUTDIR the\n"
                          "temporary files that killed runs left: those of ended processes of this\n"
                          "machine, and those of other machines untouched for 15 minutes.\n"
                          "A file that cannot be read, filtered or written is reported as\n"
                          "\"<file>: <reason>\" and the others go on. Only regular files (or links to\n"
                          "them) are read: a named pipe, socket, device or folder is refused without\n"
                          "being opened. Warnings of the picture libraries are shown as\n"
                          "\"<file>: <warning>\" lines. A damaged picture (a truncated JPEG) is\n"
                          "filtered as far as it could be read, reported as \"<file>: damaged: <reason>\"\n"
                          "and counted in the summary (\"22 filtered (1 damaged), 1 failed\"). A picture\n"
                          "wider or taller than the output format takes (PNG: 1,000,000 pixels a side)\n"
                          "is refused before it is filtered.\n"
                          "\n"
                          "Memory: a picture takes 16 to 20 bytes per pixel while it is read, filtered\n"
                          "and written (measured at 3 to 24 megapixels). Plan on 20 MB per megapixel:\n"
                          "240 MB for a 12-megapixel photo, 5.4 GB at %1 megapixels, on top of about\n"
                          "20 MB for the program. At most\n"
                          "--jobs x --max-megapixels x 20 MB is needed at once. Whatever --jobs says, a\n"
                          "picture starts only while its share fits in three quarters of the memory\n"
                          "that was available when the run began (on Linux, also under the control\n"
                          "groups' limits, taken from the process's group up to the root, as in a\n"
                          "Slurm job); one picture always runs. A service that\n"
                          "filters untrusted uploads should lower --max-megapixels: a file of a few\n"
                          "bytes can claim a picture of hundreds of megapixels.\n"
                          "\n"
                          "Ctrl+C or SIGTERM stops the run: no picture starts, the ones being filtered\n"
                          "are dropped, the ones being written are finished, and the summary ends\n"
                          "with \"N left undone (interrupted)\"; running it again with --skip-existing\n"
                          "makes the rest. A second Ctrl+C ends it at once.\n"
                          "\n"
                          "Exit status: 0 when every file was filtered or skipped, 1 when any failed,\n"
                          "2 for a usage error, a list that cannot be read or an output folder that\n"
                          "cannot be made or written to (then no picture is read), 130 after Ctrl+C,\n"
                          "143 after SIGTERM.\n")
        .arg(defaultMaxMegapixels);
}

QString batchVersionText()
{
#ifndef MOXEL_VERSION
// A build that sets MOXEL_VERSION must define it as a quoted string, since QStringLiteral takes
// only a literal. Without it the line reads "moxelfilter-batch dev".
#define MOXEL_VERSION "dev"
#endif
    // The line break is part of the text, as in the help, so whoever prints it need not add one.
    return programName + QStringLiteral(" ") + QStringLiteral(MOXEL_VERSION) + QLatin1Char('\n');
}
