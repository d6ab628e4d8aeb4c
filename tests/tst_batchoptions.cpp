// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "batchOptions.h"
#include "syntheticPhoto.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Checks how a batch picture program reads its command line. A table of rows, each holding
// arguments and the expected result, feeds one test function that first calls the parser directly
// and compares what it returns. Rows that end in help, version or a refusal go on to start the
// real executable in a temporary folder. Placeholders for paths stay in the arguments during the
// direct call and are replaced afterwards, so the order of these two halves matters. Expected
// options travel through the table as a QVariant, which is why the type is declared to Qt's
// meta-type system before the test class uses it.
Q_DECLARE_METATYPE(batchOptions)

namespace {

// Given to the parser and also set in optionsFor(), so a row without --jobs expects 4. Rows that
// do give --jobs use 1, 2 or 3, so an ignored option would show up.
constexpr int coresForTest = 4; // stands in for the number of cores

// Placeholders in a row's command line, replaced when the program is really run.
const QString outPlaceholder = QStringLiteral("@OUT");
const QString inPlaceholder = QStringLiteral("@IN");

// The parser gets a list shaped like argv, with the program name first. QProcess takes the program
// separately, so the rows hold the arguments alone.
QStringList commandLine(const QStringList& arguments)
{
    return QStringList { QStringLiteral("moxelfilter-batch") } + arguments;
}

// Builds the expected result from a default-constructed batchOptions, so whatever a row leaves
// alone must come out of the parser equal to the struct's own default.
batchOptions optionsFor(const QStringList& files, std::function<void(batchOptions&)> change = {})
{
    batchOptions options;
    options.jobs = coresForTest;
    options.outputDirectory = QStringLiteral("out");
    options.inputFiles = files;
    // Calling an empty std::function throws, and rows with nothing to change pass none.
    if (change)
        change(options);
    return options;
}

} // namespace

class tst_batchoptions : public QObject {
    Q_OBJECT

private slots:
    // Every command line -> what the program does, its exit code and the one
    // line it prints. Rows that do not run a batch are also given to the real
    // program, which must end with the same code and line and make nothing.
    void commandLines_data()
    {
        // Values streamed into a row must follow this column order and these exact types. The
        // action is stored as an int, so the enum needs no meta-type of its own.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line");
        QTest::addColumn<batchOptions>("options");
        using act = batchCommand::action;
        // The printed line stays empty because commandLines() returns before looking at it for
        // these rows.
        const auto run = [](const char* name, const QStringList& arguments, const batchOptions& options) {
            QTest::newRow(name) << arguments << int(act::run) << 0 << QString() << options;
        };
        // A refusal expects exit code 2 and the program name in front of the message. The options
        // are a mere filler, as they are compared for run rows alone.
        const auto refused = [](const char* name, const QStringList& arguments, const char* message) {
            QTest::newRow(name) << arguments << int(act::usageError) << 2
                                << QStringLiteral("moxelfilter-batch: ") + QLatin1String(message) << batchOptions();
        };
        const QStringList out { QStringLiteral("-o"), outPlaceholder };
        const QStringList in { inPlaceholder };
        // A complete, valid ending for a command line, so that the bad option put in front of it
        // is the one reason to refuse.
        const QStringList outIn = out + in;

        run("defaults", { "-o", "out", "a.png" }, optionsFor({ "a.png" }));
        run("every option at its highest",
            { "--distance", "25", "--color", "149", "--threshold", "500", "--levels", "50", "--no-quantize", "--format",
                "bmp", "--jobs", "3", "--overwrite", "-o", "out", "a.png", "b.jpg" },
            optionsFor({ "a.png", "b.jpg" }, [](batchOptions& o) {
                // Filled by position: distance, color, threshold, quantize, levels. The false
                // comes from --no-quantize.
                o.parameters = { 25, 149, 500, false, 50 };
                o.format = QStringLiteral("bmp");
                o.jobs = 3;
                o.overwrite = true;
            }));
        run("every number at its lowest",
            { "--distance", "3", "--color", "1", "--threshold", "1", "--levels", "1", "--jobs", "1", "-o", "out",
                "a.png" },
            optionsFor({ "a.png" }, [](batchOptions& o) {
                o.parameters = { 3, 1, 1, true, 1 };
                o.jobs = 1;
            }));
        // The expected format is left untouched although --format=png is given, so this row also
        // ties the default format to png.
        run("name=value forms", { "--distance=5", "--format=png", "--jobs=2", "-o", "out", "a.png" },
            optionsFor({ "a.png" }, [](batchOptions& o) {
                o.parameters.distSigma = 5;
                o.jobs = 2;
            }));
        run("jpeg at the window's quality", { "--format", "jpg", "-o", "out", "a.png" },
            optionsFor({ "a.png" }, [](batchOptions& o) { o.format = QStringLiteral("jpg"); }));
        // Quality is valid only with jpg, yet it comes first here, so the parser can't judge the
        // pair until the remaining options are read.
        run("jpeg at a quality of its own, given first", { "--quality=60", "--format", "jpg", "-o", "out", "a.png" },
            optionsFor({ "a.png" }, [](batchOptions& o) {
                o.format = QStringLiteral("jpg");
                o.quality = 60;
            }));
        run("a lower picture limit", { "--max-megapixels", "10", "-o", "out", "a.png" },
            optionsFor({ "a.png" }, [](batchOptions& o) { o.maxMegapixels = 10; }));
        run("the last of a repeated option counts", { "--levels", "3", "--levels", "7", "-o", "out", "a.png" },
            optionsFor({ "a.png" }, [](batchOptions& o) { o.parameters.quantizeLevels = 7; }));
        run("options after the files", { "a.png", "-o", "out", "--threshold", "120", "b.png" },
            optionsFor({ "a.png", "b.png" }, [](batchOptions& o) { o.parameters.edgeThreshold = 120; }));
        // After the two dashes even --help must end up as a file name instead of asking for help.
        run("-- ends the options", { "-o", "out", "--", "-dash.png", "--help" }, optionsFor({ "-dash.png", "--help" }));
        run("- is a file name", { "-o", "out", "-" }, optionsFor({ "-" }));
        // 30 is even and would fail the odd-number rule, so it needs its own exception; 32 is
        // refused further down.
        run("color 30, the window's start value", { "--color", "30", "-o", "out", "a.png" },
            optionsFor({ "a.png" }, [](batchOptions& o) { o.parameters.colSigma = 30; }));
        // A list satisfies the need for input, so inputFiles may stay empty here without a
        // refusal.
        run("a list instead of files", { "--files-from", "list.txt", "-o", "out" },
            optionsFor({}, [](batchOptions& o) { o.inputLists = QStringList { "list.txt" }; }));
        // Both lists and files keep the order in which they were given, and a lone dash is
        // accepted as a list name.
        run("lists add up, files too", { "--files-from=one", "-o", "out", "a.png", "--files-from", "-", "b.png" },
            optionsFor({ "a.png", "b.png" }, [](batchOptions& o) {
                o.inputLists = QStringList { "one", "-" };
            }));
        run("a shard", { "--shard", "3/4", "-o", "out", "a.png" }, optionsFor({ "a.png" }, [](batchOptions& o) {
            o.shard = { 3, 4 };
        }));
        // No change to the expected options: giving 0/1 must equal giving no shard at all, so the
        // default is index 0 of count 1.
        run("the only shard", { "--shard=0/1", "-o", "out", "a.png" }, optionsFor({ "a.png" }));
        // Zeros in front must not switch to octal: 01000 has to give 1000, not 512.
        run("many shards, numbers with zeros in front", { "--shard", "0999/01000", "-o", "out", "a.png" },
            optionsFor({ "a.png" }, [](batchOptions& o) {
                o.shard = { 999, 1000 };
            }));
        run("a resumable task", { "--skip-existing", "--shard", "0/2", "--files-from", "l", "-o", "out" },
            optionsFor({}, [](batchOptions& o) {
                o.skipExisting = true;
                o.shard = { 0, 2 };
                o.inputLists = QStringList { "l" };
            }));

        // 4 lies inside the range, so the odd-number rule alone refuses it.
        refused("even distance", QStringList { "--distance", "4" } + outIn,
            "--distance takes an odd number from 3 to 25, not '4'");
        refused("distance below range", QStringList { "--distance", "1" } + outIn,
            "--distance takes an odd number from 3 to 25, not '1'");
        refused("distance above range", QStringList { "--distance=27" } + outIn,
            "--distance takes an odd number from 3 to 25, not '27'");
        refused("distance not a number", QStringList { "--distance", "nine" } + outIn,
            "--distance takes an odd number from 3 to 25, not 'nine'");
        // An empty value after the equals sign is a bad value, worded differently from a value
        // that is missing at the end.
        refused("distance empty", QStringList { "--distance=" } + outIn,
            "--distance takes an odd number from 3 to 25, not ''");
        refused("even color other than 30", QStringList { "--color", "32" } + outIn,
            "--color takes an odd number from 1 to 149, or 30, not '32'");
        refused("color zero", QStringList { "--color", "0" } + outIn,
            "--color takes an odd number from 1 to 149, or 30, not '0'");
        refused("color above range", QStringList { "--color", "151" } + outIn,
            "--color takes an odd number from 1 to 149, or 30, not '151'");
        refused("threshold zero", QStringList { "--threshold", "0" } + outIn,
            "--threshold takes a whole number from 1 to 500, not '0'");
        // The argument after --threshold is its value even when it starts with a dash, so -5 is
        // reported as out of range and not as an unknown option.
        refused("threshold negative", QStringList { "--threshold", "-5" } + outIn,
            "--threshold takes a whole number from 1 to 500, not '-5'");
        refused("threshold above range", QStringList { "--threshold", "501" } + outIn,
            "--threshold takes a whole number from 1 to 500, not '501'");
        refused("threshold fraction", QStringList { "--threshold", "1.5" } + outIn,
            "--threshold takes a whole number from 1 to 500, not '1.5'");
        refused("levels zero", QStringList { "--levels", "0" } + outIn,
            "--levels takes a whole number from 1 to 50, not '0'");
        refused("levels above range", QStringList { "--levels", "51" } + outIn,
            "--levels takes a whole number from 1 to 50, not '51'");
        refused(
            "jobs zero", QStringList { "--jobs", "0" } + outIn, "--jobs takes a whole number of at least 1, not '0'");
        refused("jobs not a number", QStringList { "--jobs", "all" } + outIn,
            "--jobs takes a whole number of at least 1, not 'all'");
        refused("megapixels zero", QStringList { "--max-megapixels", "0" } + outIn,
            "--max-megapixels takes a whole number from 1 to 268, not '0'");
        refused("megapixels above the window's limit", QStringList { "--max-megapixels=269" } + outIn,
            "--max-megapixels takes a whole number from 1 to 268, not '269'");
        refused("format jpeg", QStringList { "--format", "jpeg" } + outIn,
            "--format takes png, bmp or jpg, not 'jpeg'");
        refused("format in capitals", QStringList { "--format", "PNG" } + outIn,
            "--format takes png, bmp or jpg, not 'PNG'");
        refused("quality zero", QStringList { "--format", "jpg", "--quality", "0" } + outIn,
            "--quality takes a whole number from 1 to 100, not '0'");
        refused("quality above range", QStringList { "--format", "jpg", "--quality=101" } + outIn,
            "--quality takes a whole number from 1 to 100, not '101'");
        // 80 is a good quality, so what is refused is the missing jpg format.
        refused("quality without jpg", QStringList { "--quality", "80" } + outIn,
            "--quality is for JPEG output: give it with --format jpg");
        refused("quality with png", QStringList { "--quality", "80", "--format", "png" } + outIn,
            "--quality is for JPEG output: give it with --format jpg");
        // The option stands last so that no following argument can be taken as its value.
        refused("value missing at the end", outIn + QStringList { "--levels" },
            "--levels needs a value: a whole number from 1 to 50");
        refused("format missing at the end", outIn + QStringList { "--format" },
            "--format needs a value: png, bmp or jpg");
        refused("flag given a value", QStringList { "--no-quantize=yes" } + outIn, "--no-quantize takes no value");
        refused(
            "unknown long option", QStringList { "--sharpness", "9" } + outIn, "unknown option '--sharpness' (see --help)");
        refused("unknown short option", QStringList { "-x" } + outIn, "unknown option '-x' (see --help)");
        // The expected message holds the placeholder too; it is replaced in both the arguments and
        // the line before the real program is compared.
        refused("short option glued to its value", QStringList { "-o" + outPlaceholder } + in,
            "unknown option '-o@OUT' (see --help)");
        refused("no output folder", in, "-o OUTDIR is missing: the folder for the filtered pictures");
        refused("empty output folder", QStringList { "-o", "" } + in, "-o takes a folder, not an empty name");
        refused("output folder missing at the end", in + QStringList { "-o" }, "-o needs a value: a folder");
        refused("no input files", out, "no input files: name one or more pictures after the options");
        refused("a shard is not an input", out + QStringList { "--shard", "0/2" },
            "no input files: name one or more pictures after the options");
        const char* shardRefusal = "--shard takes K/N, task K of N counted from 0 (0 <= K < N), not '%1'";
        // Covers K equal to or above N, a count of zero, signs, spaces, too many or too few parts,
        // and fractions. The last pair keeps K below N but exceeds a 32-bit int (2147483647), so
        // its size is what must be refused.
        for (const char* shard : { "2/2", "5/3", "0/0", "-1/2", "+1/2", " 1/2", "1/ 2", "1/2/3", "1", "1-2", "a/b",
                 "1.0/2", "", "10000000000/10000000001" }) {
            // The text goes into the row name so that a failure shows which shard was at fault.
            const QByteArray name = QByteArray("shard '") + shard + "'";
            QTest::newRow(name.constData())
                << QStringList { "--shard", shard } + outIn << int(act::usageError) << 2
                << QStringLiteral("moxelfilter-batch: ") + QString::fromLatin1(shardRefusal).arg(QLatin1String(shard))
                << batchOptions();
        }
        refused("shard missing at the end", outIn + QStringList { "--shard" },
            "--shard needs a value: K/N, task K of N counted from 0 (0 <= K < N)");
        refused("empty list name", QStringList { "--files-from", "" } + out,
            "--files-from takes a file, not an empty name");
        refused("list missing at the end", out + QStringList { "--files-from" },
            "--files-from needs a value: a file listing input paths, or - for standard input");
        refused("--skip-existing given a value", QStringList { "--skip-existing=yes" } + outIn,
            "--skip-existing takes no value");
        refused("--skip-existing with --overwrite", QStringList { "--skip-existing", "--overwrite" } + outIn,
            "--overwrite and --skip-existing exclude each other: replace existing outputs or keep them");
        // Both the folder and the inputs are missing here; the folder is the one reported, and
        // just one line is printed.
        refused("nothing at all", {}, "-o OUTDIR is missing: the folder for the filtered pictures");
        // The bad value comes first and wins over the later request for help.
        refused("a bad value before --help", QStringList { "--levels", "99", "--help" },
            "--levels takes a whole number from 1 to 50, not '99'");

        // Just the first line of the help text is compared, so the rest can change without
        // touching these rows.
        const QString usage = QStringLiteral("Usage: moxelfilter-batch [OPTION]... -o OUTDIR FILE...");
        QTest::newRow("--help") << QStringList { "--help" } << int(act::help) << 0 << usage << batchOptions();
        QTest::newRow("-h") << QStringList { "-h" } << int(act::help) << 0 << usage << batchOptions();
        // Help wins over a complete batch, and the output folder must still not appear.
        QTest::newRow("--help with a batch")
            << QStringList { "--help" } + outIn << int(act::help) << 0 << usage << batchOptions();
        // MOXEL_VERSION must be a string literal, because it is joined to the text before it at
        // compile time.
        QTest::newRow("--version") << QStringList { "--version" } << int(act::version) << 0
                                   << QStringLiteral("moxelfilter-batch " MOXEL_VERSION) << batchOptions();
    }
    void commandLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, action);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        QFETCH(batchOptions, options);

        // Parsing happens while the placeholders are still in place, so the message can be
        // compared with the row's line as written.
        const batchCommand command = parseBatchArguments(commandLine(arguments), coresForTest);
        QCOMPARE(int(command.what), action);
        QCOMPARE(command.exitCode, exitCode);
        // Help and version rows have their line checked further down, against what the real
        // program prints.
        if (command.what == batchCommand::action::usageError)
            QCOMPARE(command.message, line);
        if (command.what == batchCommand::action::run) {
            QCOMPARE(command.options.inputFiles, options.inputFiles);
            QCOMPARE(command.options.outputDirectory, options.outputDirectory);
            QCOMPARE(command.options.jobs, options.jobs);
            QCOMPARE(command.options.format, options.format);
            QVERIFY(command.options.quality == options.quality);
            QCOMPARE(command.options.overwrite, options.overwrite);
            QCOMPARE(command.options.skipExisting, options.skipExisting);
            QCOMPARE(command.options.inputLists, options.inputLists);
            QCOMPARE(command.options.shard.index, options.shard.index);
            QCOMPARE(command.options.shard.count, options.shard.count);
            QCOMPARE(command.options.maxMegapixels, options.maxMegapixels);
            QVERIFY(command.options.parameters == options.parameters);
            // Run rows name pictures that this test doesn't create, so they end with the
            // comparison of options.
            return;
        }

        // The real program: same exit code, the same first line, nothing made.
        QTemporaryDir work;
        // A fresh folder for each row, removed with its contents when the function ends, including
        // after a failed check.
        QVERIFY(work.isValid());
        const QString input = work.filePath(QStringLiteral("picture.png"));
        // A real picture is in place, so a program that wrongly started the batch would have
        // something to work on.
        QVERIFY(syntheticPhoto(16, 12).save(input));
        // The path is only worked out, not created, so that the last check can tell whether the
        // program made it.
        const QString output = work.filePath(QStringLiteral("out"));
        // Replaces inside strings, not just whole entries, which the glued -o@OUT row depends on.
        // It changes the local copy of the row's arguments.
        arguments.replaceInStrings(outPlaceholder, output).replaceInStrings(inPlaceholder, input);
        QProcess program;
        // Text mode: lines end in "\r\n" on Windows consoles.
        program.start(QStringLiteral(MOXEL_BATCH_PROGRAM), arguments, QIODevice::ReadWrite | QIODevice::Text);
        // Waits up to a minute; it also returns false when the program could not be started.
        QVERIFY(program.waitForFinished(60000));
        // The exit code means something only after a normal exit, so a crash has to be ruled out
        // first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        // Help and version belong on standard output, refusals on standard error; text on the
        // wrong stream fails the comparison below.
        const QByteArray printed = exitCode == 0 ? program.readAllStandardOutput() : program.readAllStandardError();
        QCOMPARE(
            QString::fromLocal8Bit(printed).section(QLatin1Char('\n'), 0, 0), line.replace(outPlaceholder, output));
        // A refusal is exactly one line ending in a newline. Successful rows are exempt, since
        // help may be longer.
        if (exitCode != 0)
            QCOMPARE(printed.count('\n'), 1);
        QVERIFY(!QFileInfo::exists(output));
    }

    // Without --jobs, the caller's idea of the cores (never less than one).
    void jobsDefaultToTheCores()
    {
        const QStringList arguments = commandLine({ "-o", "out", "a.png" });
        // The same arguments are parsed twice and just the core count differs: 2 is used as it is,
        // 0 is raised to 1.
        QCOMPARE(parseBatchArguments(arguments, 2).options.jobs, 2);
        QCOMPARE(parseBatchArguments(arguments, 0).options.jobs, 1);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_batchoptions)
#include "tst_batchoptions.moc"
