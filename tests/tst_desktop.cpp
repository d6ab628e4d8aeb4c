// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The program as a desktop expects it: a picture named on the command line,
// dropped on the window or picked in an Open dialog that lists every format
// read here; a saved file whose content matches its name, PNGs compressed,
// and reasons when a save fails; the .desktop entry. Written so that it holds
// whether opening a picture finishes inside the call or a moment later.
#include "commandLine.h"
#include "fileJob.h"
#include "fullPass.h"
#include "modalDriver.h"
#include "moxelCanvas.h"
#include "moxelFilter.h"
#include "moxelFilterWindow.h"
#include "pictureFile.h"
#include "pictureFiles.h"
#include "pictureFormats.h"
#include "pictureWriter.h"
#include "saveName.h"
#include "syntheticPhoto.h"
#include "windowCommands.h"

#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QImageWriter>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

// The length is passed so that exactly these eight bytes are compared. Each of the three
// signatures is checked against the first magic.size() bytes of a file, so what follows in the
// file does not matter.
const QByteArray pngMagic("\x89PNG\r\n\x1a\n", 8);
const QByteArray bmpMagic("BM");
const QByteArray jpegMagic("\xff\xd8\xff", 3);

// Average absolute difference per colour byte, from 0 for equal pictures up to 255. Both pictures
// must have the same size and at least one pixel: the loops run over the size of a, and the sum is
// divided by its pixel count. The JPEG check compares sizes before it calls this.
double meanDifference(const QImage& a, const QImage& b)
{
    // RGB888 drops alpha and gives three bytes a pixel, so one loop over width * 3 covers all the
    // channels of a row and stops before the padding at its end.
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int byte = 0; byte < x.width() * 3; ++byte)
            sum += std::abs(int(x.constScanLine(row)[byte]) - int(y.constScanLine(row)[byte]));
    return sum / (x.width() * x.height() * 3.0);
}

// A logo as people make them: a red square on a transparent background that
// stores black under its transparent pixels.
QImage transparentLogo()
{
    // ARGB32 keeps the colour under a transparent pixel, which a premultiplied format would not. A
    // reader that simply dropped the alpha would turn this background black.
    QImage logo(40, 30, QImage::Format_ARGB32);
    logo.fill(qRgba(0, 0, 0, 0));
    // The painter is a temporary that ends with this statement, so it has let go of the picture
    // before it is returned. The square covers x 10 to 29 and y 10 to 19;
    // transparentLogoOpensOnWhite() paints the same one and must be kept in step.
    QPainter(&logo).fillRect(10, 10, 20, 10, QColor(200, 30, 30));
    return logo;
}

// What a drag carries. The data rows hold this kind instead of the mime data, because QMimeData is
// a QObject and cannot be copied into a row; the test builds it from the kind.
enum class dropKind { pictureFile, pictureAmongOthers, notAPicture, text, webLink };

} // namespace

// Lets addColumn and QFETCH carry the enum. The macro specializes a template of Qt's, so it has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(dropKind)

class tst_desktop : public QObject {
    Q_OBJECT

    std::unique_ptr<moxelFilterWindow> window;
    // Members are destroyed in reverse order, which would remove the folder before the window;
    // cleanup() therefore resets both by hand, window first.
    std::unique_ptr<QTemporaryDir> folder;

    // Looked up on each call rather than stored, since init() makes a new window for every test
    // and every data row.
    moxelCanvas* canvas() const { return window->findChild<moxelCanvas*>(); }
    // Joins the names and creates nothing, so it also serves for files that are meant to be
    // missing.
    QString inFolder(const QString& name) const { return folder->filePath(name); }

    // Starts a menu command with the answers for the boxes it will open, in the order they are
    // expected. The driver is returned so that the test can wait on it and then read what each box
    // showed.
    std::unique_ptr<modalDriver> run(const QString& actionText, QList<modalAnswer> answers)
    {
        return runCommand(*window, actionText, std::move(answers));
    }

    // Writes a synthetic photo as PNG whatever the name says, and returns an empty path when
    // saving fails. At the default width of 61 an RGB888 row has 183 bytes and is padded to 184,
    // so code that takes rows to be packed would give a wrong picture.
    QString writePhoto(const QString& name, QSize size = QSize(61, 40))
    {
        const QString path = inFolder(name);
        return syntheticPhoto(size.width(), size.height()).save(path, "PNG") ? path : QString();
    }

    // Opens a picture and waits until it is on the canvas.
    bool showPicture(const QImage& picture)
    {
        // This file stays in the folder. Tests that compare the folder's listing after calling
        // showPicture() have to count shown.png in.
        const QString path = inFolder(QStringLiteral("shown.png"));
        if (!picture.save(path, "PNG"))
            return false;
        // The picture may arrive after openFile() returns, hence the wait, which keeps the event
        // loop running. It ends as soon as there is a picture, so it proves something for the
        // first picture of a window, not for a second one.
        window->openFile(path);
        return QTest::qWaitFor([&] { return canvas()->hasImage(); });
    }

private slots:
    // Each test destroys its window. Without this, closing the last one would ask the application
    // to quit while later tests still need event loops.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    // Runs before every test function and every data row, so no test sees the files or the picture
    // of another.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        window = std::make_unique<moxelFilterWindow>();
        window->show();
        // Waits for the window to be active, so that commands, dialogs and drops start from a
        // window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Runs after a failed test too. The window goes first, so that it does not outlive the folder
    // its picture came from.
    void cleanup()
    {
        window.reset();
        folder.reset();
    }

    // ---- The command line -------------------------------------------------

    void commandLineNamesThePicture_data()
    {
        // The first argument in every row is the program's own name, which must not be taken for a
        // picture.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("picture");
        QTest::newRow("no argument") << QStringList { "moxelfilter" } << "";
        QTest::newRow("one picture") << QStringList { "moxelfilter", "photo.jpg" } << "photo.jpg";
        QTest::newRow("several: the first") << QStringList { "moxelfilter", "a.jpg", "b.png" } << "a.jpg";
        // An argument that starts with a dash is passed over and the search goes on behind it, so
        // -x does not hide photo.jpg.
        QTest::newRow("an option Qt left") << QStringList { "moxelfilter", "-x", "photo.jpg" } << "photo.jpg";
        // After -- a leading dash belongs to a file name, so -dash.png is a picture here, whereas
        // --verbose in the next row is an option.
        QTest::newRow("name with a dash after --") << QStringList { "moxelfilter", "--", "-dash.png" } << "-dash.png";
        QTest::newRow("only options") << QStringList { "moxelfilter", "--verbose" } << "";
        QTest::newRow("path with spaces") << QStringList { "moxelfilter", "/home/a b/c d.png" } << "/home/a b/c d.png";
    }
    void commandLineNamesThePicture()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, picture);
        QCOMPARE(pictureFromCommandLine(arguments), picture);
    }

    // ---- Opening a file by name (command line, drop) ------------------------

    void openFileShowsPicture()
    {
        const QString path = writePhoto(QStringLiteral("photo.png"));
        QVERIFY(!path.isEmpty());
        // The driver has no answers and is there to record. It has to exist before openFile(),
        // because a box could open inside that call.
        modalDriver driver({});
        window->openFile(path);
        QTRY_VERIFY(canvas()->hasImage());
        // The expected picture comes from reading the file again and filtering it in one pass, and
        // it must match pixel for pixel. The canvas is asked after the wait above, since before it
        // there may be no result yet.
        QCOMPARE(canvas()->resultImage(), fullPass(readPicture(path)));
        QVERIFY(driver.seen.empty());
    }

    // The same box as File, Open, under the name as given; the previous
    // picture stays.
    void openFileOfNoPictureSaysCannotLoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        // The content is no PNG although the name says so, so the failure has to come from reading
        // the bytes. The next row has no bytes, and for it the test creates no file at all.
        QTest::newRow("text named .png") << "notes.png" << QByteArray("not a picture\n");
        QTest::newRow("missing file") << "missing.jpg" << QByteArray();
    }
    void openFileOfNoPictureSaysCannotLoad()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        const QString path = inFolder(name);
        if (!bytes.isEmpty())
            QVERIFY(writeFile(path, bytes));
        // A picture is put on the canvas first; otherwise there would be nothing to show that a
        // failed open leaves the old one alone.
        QVERIFY(showPicture(syntheticPhoto(40, 30)));
        // copy() takes the pixels as they are now, so the comparison at the end does not look at
        // memory shared with the canvas.
        const QImage before = canvas()->resultImage().copy();

        // Set up before the call: if the box opens inside openFile(), that call returns only once
        // something has pressed OK.
        modalDriver driver({ pressButton(QMessageBox::Ok) });
        window->openFile(path);
        QTRY_COMPARE(driver.seen.size(), size_t(1));
        QCOMPARE(driver.seen.front().title, QStringLiteral("Moxel Filter"));
        // The text is checked up to the line break, with the full path as it was given. The reason
        // on the following line is left open, as it differs between the two rows.
        QVERIFY2(driver.seen.front().text.startsWith(QStringLiteral("Cannot load %1.\n").arg(path)),
                 qPrintable(driver.seen.front().text));
        // The box is recorded while it is still open, so wait for it to close before looking at
        // the canvas.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(canvas()->resultImage(), before);
    }

    // ---- Drag and drop -------------------------------------------------------

    void dropOpensLocalPictureFile_data()
    {
        QTest::addColumn<dropKind>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("picture file") << dropKind::pictureFile << true;
        QTest::newRow("web link, then a picture file") << dropKind::pictureAmongOthers << true;
        // Accepted although it cannot be opened: the drag is judged by its being a local file, and
        // the content is found wanting after the drop, with a message box.
        QTest::newRow("file that is no picture") << dropKind::notAPicture << true;
        QTest::newRow("plain text") << dropKind::text << false;
        QTest::newRow("web link only") << dropKind::webLink << false;
    }
    void dropOpensLocalPictureFile()
    {
        QFETCH(dropKind, kind);
        QFETCH(bool, accepted);
        const QString picture = writePhoto(QStringLiteral("dropped.png"), QSize(30, 20));
        // Named .png, so neither the suffix nor the URL gives away that it is plain text.
        const QString notes = inFolder(QStringLiteral("notes.png"));
        QVERIFY(writeFile(notes, "not a picture\n"));
        // Ends in .jpg like a picture, so what sets it apart from an acceptable drop is that it is
        // not a local file. Nothing is fetched from it.
        const QUrl web(QStringLiteral("https://example.org/photo.jpg"));

        // The events below keep a pointer to this object, so it has to live until both have been
        // delivered.
        QMimeData data;
        switch (kind) {
        case dropKind::pictureFile:
            data.setUrls({ QUrl::fromLocalFile(picture) });
            break;
        case dropKind::pictureAmongOthers:
            // The picture stands between a web link and a file that is no picture. The link must
            // be skipped and the first local file taken; opening notes.png as well would bring up
            // a box, which the check for an empty driver.seen catches.
            data.setUrls({ web, QUrl::fromLocalFile(picture), QUrl::fromLocalFile(notes) });
            break;
        case dropKind::notAPicture:
            data.setUrls({ QUrl::fromLocalFile(notes) });
            break;
        case dropKind::text:
            // The path of a real picture, but as text and not as a URL. It must be refused even
            // though the file exists.
            data.setText(picture);
            break;
        case dropKind::webLink:
            data.setUrls({ web });
            break;
        }

        // One answer is ready for every kind, so an unexpected box gets closed instead of blocking
        // the test, and is then reported by the check that driver.seen is empty.
        modalDriver driver({ pressButton(QMessageBox::Ok) });
        const QPoint middle = window->rect().center();
        // The enter event has to come first, as on a desktop: QApplication delivers a drop to the
        // widget that accepted the drag before it.
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.get(), &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        if (accepted) {
            QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &drop);
            QVERIFY(drop.isAccepted());
            // The action reported back must be a copy. A move would tell the program the file came
            // from that it may delete its original.
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
        }

        if (kind == dropKind::notAPicture) {
            // The box may open after sendEvent() has returned, so its arrival is waited for.
            QTRY_COMPARE(driver.seen.size(), size_t(1));
            QVERIFY2(driver.seen.front().text.startsWith(QStringLiteral("Cannot load %1.\n").arg(notes)),
                     qPrintable(driver.seen.front().text));
            QVERIFY(!canvas()->hasImage());
        } else if (accepted) {
            QTRY_VERIFY(canvas()->hasImage());
            QCOMPARE(canvas()->resultImage(), fullPass(readPicture(picture)));
            QVERIFY(driver.seen.empty());
        } else {
            // There is no signal for something that does not happen. These 50 ms give an opening
            // that finishes later the time to show itself before the checks.
            QTest::qWait(50);
            QVERIFY(!canvas()->hasImage());
            QVERIFY(driver.seen.empty());
        }
    }

    // ---- The Open dialog -----------------------------------------------------

    void openDialogListsEveryReadableFormatInBothCases()
    {
        // Escape closes the dialog without a choice; the driver has noted its name filters by
        // then.
        const auto driver = run(QStringLiteral("&Open"), { pressEscape() });
        QTRY_COMPARE(driver->seen.size(), size_t(1));
        const QStringList filters = driver->seen.front().nameFilters;
        QCOMPARE(filters.size(), 2);
        QVERIFY2(filters.at(0).startsWith(QLatin1String("Image Files (")), qPrintable(filters.at(0)));
        QCOMPARE(filters.at(1), QStringLiteral("All files (*)"));
        // Takes the patterns out of the brackets: "Image Files (*.bmp *.BMP)" gives "*.bmp *.BMP)"
        // after the first bracket, loses its last character and is split into two patterns.
        const QStringList patterns = filters.at(0).section(QLatin1Char('('), 1).chopped(1).split(QLatin1Char(' '));
        // The list comes from Qt at run time, so the dialog is held to the image plugins installed
        // where the test runs and not to a fixed set.
        for (const QByteArray& format : QImageReader::supportedImageFormats()) {
            const QString suffix = QString::fromLatin1(format);
            QVERIFY2(patterns.contains(QStringLiteral("*.") + suffix.toLower()), format.constData());
            QVERIFY2(patterns.contains(QStringLiteral("*.") + suffix.toUpper()), format.constData());
        }
        // These are spelled out because the loop above would pass without checking anything if Qt
        // reported no formats.
        for (const char* cameraName : { "*.JPG", "*.jpeg", "*.JPEG", "*.png", "*.bmp" })
            QVERIFY2(patterns.contains(QLatin1String(cameraName)), cameraName);
    }

    void suffixPatternsNameBothCases()
    {
        // Each suffix gives its lower-case and then its upper-case pattern, in the order the
        // suffixes came in. Both are listed because a file dialog may match patterns by case, and
        // cameras write .JPG.
        QCOMPARE(suffixPatterns({ QStringLiteral("jpg"), QStringLiteral("png") }),
            QStringLiteral("*.jpg *.JPG *.png *.PNG"));
        QCOMPARE(suffixPatterns({}), QString());
        // Not const, because removeDuplicates() below edits the list; it returns how many entries
        // it took out, so 0 means there were none.
        QStringList suffixes = readablePictureSuffixes();
        QVERIFY(std::is_sorted(suffixes.begin(), suffixes.end()));
        QCOMPARE(suffixes.removeDuplicates(), 0);
    }

    // ---- Saving: content matches the name ------------------------------------

    // The writer every save goes through (window and batch tool): name's
    // suffix in any case x the bytes the file starts with.
    void writerFormatFollowsSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("magic");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("out.png") << "out.png" << pngMagic << QByteArray("png");
        QTest::newRow("OUT.PNG") << "OUT.PNG" << pngMagic << QByteArray("png");
        QTest::newRow("out.bmp") << "out.bmp" << bmpMagic << QByteArray("bmp");
        QTest::newRow("Out.Bmp") << "Out.Bmp" << bmpMagic << QByteArray("bmp");
        // The last column is the name QImageReader reports, which is "jpeg" for .jpg and .jpeg
        // alike.
        QTest::newRow("out.jpg") << "out.jpg" << jpegMagic << QByteArray("jpeg");
        QTest::newRow("OUT.JPEG") << "OUT.JPEG" << jpegMagic << QByteArray("jpeg");
        // The text behind the last dot decides; "v2" is part of the name.
        QTest::newRow("two dots: cartoon.v2.png") << "cartoon.v2.png" << pngMagic << QByteArray("png");
    }
    void writerFormatFollowsSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, magic);
        QFETCH(QByteArray, format);
        // Saves through the filter itself, without a window or a dialog, so a failure here lies in
        // the writing and not in how the name was chosen.
        moxelFilter filter;
        filter.setImage(syntheticPhoto(61, 40, 3));
        const QString path = inFolder(name);
        QString reason;
        QVERIFY2(filter.saveImage(path, &reason), qPrintable(reason));
        // The raw bytes are looked at as well as the reader's verdict, because QImageReader also
        // takes the file name into account when it works out the format.
        QCOMPARE(readFile(path).left(magic.size()), magic);
        QImageReader reader(path);
        QCOMPARE(reader.format(), format);
        const QImage saved = reader.read();
        QCOMPARE(saved.size(), QSize(61, 40)); // the photo's, not the working width
        // JPEG loses a little (about 6 on this busy 61 x 40 picture);
        // swapped or lost channels would differ by far more.
        if (format == "jpeg")
            QVERIFY2(meanDifference(saved, filter.resultImage()) < 10.0,
                qPrintable(QString::number(meanDifference(saved, filter.resultImage()))));
        else
            QCOMPARE(saved.convertToFormat(QImage::Format_RGB888), filter.resultImage());
    }

    // JPEGs are written at quality 95: finer than Qt's default 75, whose
    // blocks show around the black outlines.
    void jpegIsWrittenAtQuality95()
    {
        // The expected file is made in memory in the same run, by the same Qt plugin, so the test
        // does not depend on the JPEG library's version. As the bytes are compared, any further
        // writer option in writePicture() that alters the output makes this fail too, not just
        // another quality.
        const QImage result = fullPass(syntheticPhoto(200, 150, 4));
        QVERIFY(writePicture(result, inFolder(QStringLiteral("written.jpg"))));
        QBuffer reference;
        reference.open(QIODevice::WriteOnly);
        QImageWriter writer(&reference, "jpeg");
        writer.setQuality(95);
        QVERIFY(writer.write(result));
        QCOMPARE(readFile(inFolder(QStringLiteral("written.jpg"))), reference.data());
    }

    // Compressed, yet every pixel as it was: at most half the raw pixel size
    // for a filtered photo (uncompressed it is slightly more than raw).
    void pngIsCompressedAndLossless()
    {
        const QImage result = fullPass(syntheticPhoto(800, 600, 5));
        const QString path = inFolder(QStringLiteral("result.png"));
        QVERIFY(writePicture(result, path));
        // For a result of 800 x 600 this is 1,440,000 bytes, so the file may have up to 720,000.
        // The cast comes before the multiplication, so the product is worked out in 64 bits.
        const qint64 raw = qint64(result.width()) * result.height() * 3;
        const qint64 size = QFileInfo(path).size();
        QVERIFY2(size <= raw / 2, qPrintable(QStringLiteral("%1 bytes for %2 raw").arg(size).arg(raw)));
        // The PNG reader chooses its own pixel format, and QImage counts pictures of different
        // formats as unequal, so the file is converted before it is compared.
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB888), result);
    }

    // Refused or failed writes: nothing at the name (or the old file intact)
    // and a reason for the user.
    void writerFailuresGiveReasons_data()
    {
        // The reason column holds the part of the message that has to appear, compared without
        // regard to case. Some of these names are refused by their suffix, others fail in the file
        // system.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        // The writer refuses a bare name instead of picking a format. Adding a suffix is the job
        // of nameToWrite(), before the writer is called.
        QTest::newRow("no suffix") << "cartoon"
                                   << "no suffix";
        QTest::newRow("suffix read but not written: .gif") << "cartoon.gif"
                                                           << "\"gif\" is not a file type";
        QTest::newRow("unknown suffix") << "cartoon.txt"
                                        << "\"txt\" is not a file type";
        QTest::newRow("missing folder") << "missing/cartoon.png"
                                        << "No such file or directory";
        // The test puts a regular file at plain.txt, so the path leads through something that is
        // no folder. The missing folder in the row above gets a different message from the system.
        QTest::newRow("file in place of a folder") << "plain.txt/cartoon.png"
                                                   << "Not a directory";
        QTest::newRow("folder at the name") << "folder.png"
                                            << "directory";
    }
    void writerFailuresGiveReasons()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        // Both the file and the folder are made for every row, so the listing before the write is
        // the same whichever name is tried.
        QVERIFY(writeFile(inFolder(QStringLiteral("plain.txt")), "text"));
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("folder.png")));
        const QStringList before = QDir(folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        QString given;
        QVERIFY(!writePicture(syntheticPhoto(8, 4), inFolder(name), &given));
        QVERIFY2(given.contains(reason, Qt::CaseInsensitive), qPrintable(given));
        // The same listing as before means that no partial file was left and no missing folder was
        // created on the way.
        QCOMPARE(QDir(folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // The listing compares names, so that folder.png is still a folder and plain.txt still has
        // its text is checked separately.
        QVERIFY(QFileInfo(inFolder(QStringLiteral("folder.png"))).isDir());
        QCOMPARE(readFile(inFolder(QStringLiteral("plain.txt"))), QByteArray("text"));
    }

    void writeIntoReadOnlyFolderSaysPermissionDenied()
    {
#ifdef Q_OS_UNIX
        if (geteuid() == 0)
            QSKIP("root writes into every folder whatever its permissions");
        const QString locked = inFolder(QStringLiteral("locked"));
        QVERIFY(QDir(folder->path()).mkdir(QStringLiteral("locked")));
        // Read and search permission stay, write permission goes: the path can be followed, but no
        // file can be created in it.
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString reason;
        const bool written = writePicture(syntheticPhoto(8, 4), locked + QStringLiteral("/cartoon.png"), &reason);
        // Given back before any check, because a failing QVERIFY leaves the function at once and
        // cleanup would then meet a folder that is still locked.
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!written);
        QVERIFY2(reason.contains(QLatin1String("Permission denied")), qPrintable(reason));
#else
        QSKIP("folder permissions are POSIX ones");
#endif
    }

    // The file system says no while the data is written (a full disk; here a
    // file size limit the process sets itself): the reason reaches the user
    // and the file that was there is intact. BMP, because Qt's PNG writer
    // loses its table of row pointers when libpng gives up in mid-write,
    // which the leak checker of the sanitizer run would report.
    void writeStoppedByTheFileSystemKeepsOldFile()
    {
#ifdef Q_OS_UNIX
        const QString path = inFolder(QStringLiteral("cartoon.bmp"));
        QVERIFY(writeFile(path, "the old file"));
        const QImage result = fullPass(syntheticPhoto(400, 300, 6));
        rlimit previous {};
        // The old limit must be known before a new one is set, as it is put back below. The limit
        // holds for the whole process, later tests included.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Once it is
        // ignored, the write itself fails with an error that the writer can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from a copy so that the hard limit stays as it is; a process without privileges
        // could not raise that again.
        rlimit small = previous;
        // 4096 bytes are far too few: at three bytes a pixel a 400 x 300 BMP needs 360,000, so the
        // write stops partway through the data.
        small.rlim_cur = 4096;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString reason;
        const bool written = writePicture(result, path, &reason);
        // Both settings are put back before the first check, which could leave the function. The
        // limit goes first: with the default handler back and the small limit still in force, a
        // long write would end the process.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!written);
        QVERIFY2(reason.contains(QLatin1String("too large"), Qt::CaseInsensitive), qPrintable(reason));
        QCOMPARE(readFile(path), QByteArray("the old file"));
        // The old file is the sole one in the folder, so no temporary file is left behind by the
        // stopped write.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList { QStringLiteral("cartoon.bmp") });
#else
        QSKIP("needs a POSIX file size limit");
#endif
    }

    // ---- The name Save proposes and the name it writes ------------------------

    void proposedSaveName_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("proposed");
        // The proposal is a bare file name without the folder, and it ends in .png in every row,
        // whatever the picture's own format.
        QTest::newRow("photo") << "/home/ann/photo.jpg" << "photo-cartoon.png";
        QTest::newRow("camera name, upper-case suffix") << "C:/Users/ann/Pictures/IMG_0001.JPG" << "IMG_0001-cartoon.png";
        QTest::newRow("dots and spaces") << "/p/holiday.2024 beach.jpeg" << "holiday.2024 beach-cartoon.png";
        QTest::newRow("space before the suffix") << "/p/my photo .png" << "my photo -cartoon.png";
        QTest::newRow("suffix read but not written") << "/p/scan.tiff" << "scan-cartoon.png";
        // Whatever follows the last dot is dropped, known as a picture suffix or not: "jpg~" goes
        // like "jpg".
        QTest::newRow("odd suffix") << "/p/photo.jpg~" << "photo-cartoon.png";
        // One suffix is taken off, not two, so photo.jpg.png keeps its ".jpg".
        QTest::newRow("two suffixes") << "/p/photo.jpg.png" << "photo.jpg-cartoon.png";
        QTest::newRow("no suffix") << "/p/scan" << "scan-cartoon.png";
        QTest::newRow("trailing dot") << "/p/scan." << "scan-cartoon.png";
        // A dot at the very start begins the name and not a suffix; cutting there would leave
        // nothing to call the file.
        QTest::newRow("only a suffix") << "/p/.hidden" << ".hidden-cartoon.png";
        QTest::newRow("a cartoon already") << "/p/photo-cartoon.png" << "photo-cartoon-cartoon.png";
        // Dots in the folder do not count. Looking for the last dot in the whole path would cut at
        // "v1.2".
        QTest::newRow("dots in the folder") << "/p.d/v1.2/scan" << "scan-cartoon.png";
        QTest::newRow("no file: an image") << "" << "cartoon.png";
    }
    void proposedSaveName()
    {
        QFETCH(QString, picture);
        QFETCH(QString, proposed);
        // The leading :: is needed because this slot has the same name as the function under test
        // and hides it inside the class.
        QCOMPARE(::proposedSaveName(picture), proposed);
    }

    // A second Save of the same picture offers the next name that is free,
    // never one that is there.
    void freeSaveNameSkipsFilesThatAreThere()
    {
        // A folder of its own, which hides the member of the same name here, so the first call
        // below finds nothing in the way.
        QTemporaryDir folder;
        const QDir in(folder.path());
        QCOMPARE(freeSaveName(in, QStringLiteral("photo-cartoon.png")), QStringLiteral("photo-cartoon.png"));
        // Empty files will do, since what counts is that the name is taken. Each is closed at the
        // end of its turn of the loop.
        for (const char* taken : { "photo-cartoon.png", "photo-cartoon-2.png", "cartoon" }) {
            QFile file(in.filePath(QLatin1String(taken)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The number goes in before the suffix and starts at 2: the plain name and -2 are taken,
        // so -3 is the first free one.
        QCOMPARE(freeSaveName(in, QStringLiteral("photo-cartoon.png")), QStringLiteral("photo-cartoon-3.png"));
        // Without a suffix the number goes at the end.
        QCOMPARE(freeSaveName(in, QStringLiteral("cartoon")), QStringLiteral("cartoon-2"));
        QCOMPARE(freeSaveName(in, QStringLiteral("holiday.2024 beach-cartoon.png")),
                 QStringLiteral("holiday.2024 beach-cartoon.png"));
    }

    // The name a dialog hands back x the type its list showed x whether the
    // dialog appends that type's suffix to a typed one it does not know
    // (Windows' own): what is written.
    void nameToWriteKeepsTypedSuffix_data()
    {
        QTest::addColumn<QString>("returned");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("appends");
        QTest::addColumn<QString>("written");
        // The two result columns differ in four rows, where the chosen type's suffix stands behind
        // another one that can be written. With PNG chosen, "IMG 1.JPG.png" from an appending
        // dialog means that "IMG 1.JPG" was typed, so ".png" comes off. It stays on ".png.png", on
        // "2024.06.png", where "06" is no type, and on ".bmp.jpg" with PNG chosen, as that dialog
        // would have appended ".png". Names ending in a suffix, written here or not, get none
        // added.
        const struct {
            const char* tag;
            const char* returned;
            const char* chosen;
            const char* written;          // by a dialog that hands back what was typed
            const char* writtenAppending; // by one that appends the chosen suffix
        } rows[] = {
            {"bare name", "/p/cartoon", "PNG", "/p/cartoon.png", "/p/cartoon.png"},
            {"trailing dot", "/p/cartoon.", "PNG", "/p/cartoon.png", "/p/cartoon.png"},
            {"bare name, JPEG", "/p/cartoon", "JPEG", "/p/cartoon.jpg", "/p/cartoon.jpg"},
            {"dot in the folder", "/p.d/cartoon", "BMP", "/p.d/cartoon.bmp", "/p.d/cartoon.bmp"},
            {"only a suffix", "/p/.hidden", "PNG", "/p/.hidden.png", "/p/.hidden.png"},
            {".jpg, PNG listed", "/p/cartoon.jpg", "PNG", "/p/cartoon.jpg", "/p/cartoon.jpg"},
            {".JPEG, BMP listed", "/p/CARTOON.JPEG", "BMP", "/p/CARTOON.JPEG", "/p/CARTOON.JPEG"},
            {".bmp, JPEG listed", "/p/cartoon.bmp", "JPEG", "/p/cartoon.bmp", "/p/cartoon.bmp"},
            {".png, PNG listed", "/p/cartoon.png", "PNG", "/p/cartoon.png", "/p/cartoon.png"},
            {".jpg with .png appended", "/p/cartoon.jpg.png", "PNG", "/p/cartoon.jpg.png", "/p/cartoon.jpg"},
            {".JPG with .png appended", "/p/IMG 1.JPG.png", "PNG", "/p/IMG 1.JPG.png", "/p/IMG 1.JPG"},
            {".bmp with .jpg appended", "/p/a.b.bmp.jpg", "JPEG", "/p/a.b.bmp.jpg", "/p/a.b.bmp"},
            {".jpeg with .jpg appended", "/p/cartoon.jpeg.jpg", "JPEG", "/p/cartoon.jpeg.jpg", "/p/cartoon.jpeg"},
            {".png.png", "/p/cartoon.png.png", "PNG", "/p/cartoon.png.png", "/p/cartoon.png.png"},
            {"another type's suffix last", "/p/cartoon.bmp.jpg", "PNG", "/p/cartoon.bmp.jpg", "/p/cartoon.bmp.jpg"},
            {"dots in the name", "/p/holiday 2024.06.png", "PNG", "/p/holiday 2024.06.png", "/p/holiday 2024.06.png"},
            {"suffix not written", "/p/cartoon.gif", "PNG", "/p/cartoon.gif", "/p/cartoon.gif"},
            {"cancelled", "", "PNG", "", ""},
        };
        // Each of the 18 entries becomes two test rows, one for each kind of dialog, with tags
        // that tell them apart in the report.
        for (const auto& row : rows) {
            QTest::addRow("%s", row.tag) << row.returned << row.chosen << false << row.written;
            QTest::addRow("%s, dialog appends", row.tag) << row.returned << row.chosen << true << row.writtenAppending;
        }
    }
    void nameToWriteKeepsTypedSuffix()
    {
        QFETCH(QString, returned);
        QFETCH(QString, chosen);
        QFETCH(bool, appends);
        QFETCH(QString, written);
        // Kept in a variable because the iterator found below points into this list.
        const QList<writableFormat> formats = writablePictureFormats();
        const auto format = std::find_if(formats.begin(), formats.end(),
                                         [&](const writableFormat& candidate) { return candidate.name == chosen; });
        // Guards the dereference below, should a row name a type that is no longer in the list.
        QVERIFY(format != formats.end());
        QCOMPARE(nameToWrite(returned, *format, appends), written);
    }

    // ---- Saving from the window -----------------------------------------------

    void saveDialogOffersTheWrittenFormats()
    {
        QVERIFY(showPicture(syntheticPhoto(40, 30)));
        const auto driver = run(QStringLiteral("&Save Image"), { pressEscape() });
        QTRY_COMPARE(driver->seen.size(), size_t(1));
        // The whole list is compared, so the order of the types counts too. The extra brackets
        // keep the commas inside the braces from being read as separate macro arguments.
        QCOMPARE(driver->seen.front().nameFilters,
            (QStringList {
                "PNG images (*.png *.PNG)", "JPEG images (*.jpg *.JPG *.jpeg *.JPEG)", "BMP images (*.bmp *.BMP)" }));
    }

    // The name typed x the file that appears and how it starts. A bare name
    // gets the suffix of the type chosen in the dialog, PNG by default.
    void saveWritesWhatTheNameSays_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("nameFilter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("cartoon") << "cartoon"
                                 << ""
                                 << "cartoon.png" << pngMagic;
        // The dot that was typed is used for the suffix, so the file does not become
        // "cartoon..png".
        QTest::newRow("cartoon.") << "cartoon."
                                  << ""
                                  << "cartoon.png" << pngMagic;
        // The JPEG type has two suffixes, and a bare name gets the first, .jpg.
        QTest::newRow("cartoon, JPEG chosen") << "cartoon"
                                              << "JPEG images (*.jpg *.JPG *.jpeg *.JPEG)"
                                              << "cartoon.jpg" << jpegMagic;
        QTest::newRow("cartoon.png") << "cartoon.png"
                                     << ""
                                     << "cartoon.png" << pngMagic;
        QTest::newRow("cartoon.jpg") << "cartoon.jpg"
                                     << ""
                                     << "cartoon.jpg" << jpegMagic;
        QTest::newRow("cartoon.jpeg") << "cartoon.jpeg"
                                      << ""
                                      << "cartoon.jpeg" << jpegMagic;
        // The name is written exactly as typed, upper case included, while the format is found
        // without regard to case.
        QTest::newRow("CARTOON.BMP") << "CARTOON.BMP"
                                     << ""
                                     << "CARTOON.BMP" << bmpMagic;
        // The suffix that was typed wins over the type chosen in the list: the file is a BMP and
        // gets no ".png".
        QTest::newRow("cartoon.bmp, PNG chosen") << "cartoon.bmp"
                                                 << "PNG images (*.png *.PNG)"
                                                 << "cartoon.bmp" << bmpMagic;
    }
    void saveWritesWhatTheNameSays()
    {
        QFETCH(QString, typed);
        QFETCH(QString, nameFilter);
        QFETCH(QString, written);
        QFETCH(QByteArray, magic);
        QVERIFY(showPicture(syntheticPhoto(61, 40)));
        // Holds shown.png from showPicture(). The listing after the save must be this plus one
        // file.
        const QStringList before = QDir(folder->path()).entryList(QDir::Files);

        const auto driver = run(QStringLiteral("&Save Image"), { typeName(inFolder(typed), nameFilter) });
        // The file can be there before its content is complete, so the first bytes are waited for
        // separately on the next line.
        QTRY_VERIFY(QFileInfo::exists(inFolder(written)));
        QTRY_COMPARE(readFile(inFolder(written)).left(magic.size()), magic);
        // One box means the Save dialog alone: no question about replacing a file and no failure
        // message.
        QCOMPARE(driver->seen.size(), size_t(1));
        QStringList expected = before + QStringList { written };
        // entryList() returns names in sorted order, so the expected list is sorted before the two
        // are compared.
        expected.sort();
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), expected);
        const QImage saved(inFolder(written));
        QCOMPARE(saved.size(), QSize(61, 40)); // the photo's, not the working width
        // JPEG changes pixels slightly, so an exact comparison makes sense for the other formats.
        if (magic != jpegMagic)
            QCOMPARE(saved.convertToFormat(QImage::Format_RGB888), canvas()->resultImage());
    }

    // The dialog asked only about "cartoon"; "cartoon.png" exists, so the
    // window asks before replacing it. No: back to the dialog, file intact.
    // Yes: replaced.
    void bareNameAsksBeforeReplacingFileWithSuffix_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void bareNameAsksBeforeReplacingFileWithSuffix()
    {
        QFETCH(bool, replace);
        QVERIFY(showPicture(syntheticPhoto(61, 40)));
        const QString existing = inFolder(QStringLiteral("cartoon.png"));
        QVERIFY(writeFile(existing, "the old file"));

        // The answers follow the order of the boxes: the bare name for the dialog, then the button
        // for the window's own question.
        QList<modalAnswer> answers { typeName(inFolder(QStringLiteral("cartoon"))),
            pressButton(replace ? QMessageBox::Yes : QMessageBox::No) };
        // After No the dialog comes back and needs an answer of its own, or it would stay open.
        if (!replace)
            answers << pressEscape();
        const auto driver = run(QStringLiteral("&Save Image"), answers);
        QTRY_VERIFY(driver->allAnswered());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // Yes makes two boxes, the dialog and the question. No makes three, as the dialog is shown
        // again.
        QCOMPARE(driver->seen.size(), size_t(replace ? 2 : 3));
        const modalSeen& question = driver->seen.at(1);
        QCOMPARE(question.title, QStringLiteral("Save Image"));
        QCOMPARE(question.text, QStringLiteral("cartoon.png already exists.\nDo you want to replace it?"));
        if (replace) {
            // The boxes may be gone before the file is written, so the new content is waited for.
            // After No there is nothing to wait for, and the old text is compared directly.
            QTRY_COMPARE(readFile(existing).left(8), pngMagic);
        } else {
            QCOMPARE(driver->seen.at(2).title, QStringLiteral("Save Image"));
            QCOMPARE(readFile(existing), QByteArray("the old file"));
        }
        // No third file, and in particular none called just "cartoon", may appear. shown.png comes
        // from showPicture().
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files),
            (QStringList { QStringLiteral("cartoon.png"), QStringLiteral("shown.png") }));
    }

    // Every "Cannot save" box has a second line that says why.
    void saveFailureBoxSaysWhy_data()
    {
        QTest::addColumn<QString>("typed");
        // The path the box has to name, which is the one the window tried to write:
        // "missing/cartoon" was typed, but the message says "missing/cartoon.png".
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("reason");
        // A suffix that cannot be written is reported, not repaired: the name does not become
        // "cartoon.gif.png".
        QTest::newRow("unknown suffix") << "cartoon.gif"
                                        << "cartoon.gif"
                                        << "\"gif\" is not a file type";
        QTest::newRow("missing folder") << "missing/cartoon"
                                        << "missing/cartoon.png"
                                        << "No such file or directory";
        QTest::newRow("file in place of a folder") << "plain.txt/cartoon.bmp"
                                                   << "plain.txt/cartoon.bmp"
                                                   << "Not a directory";
    }
    void saveFailureBoxSaysWhy()
    {
        QFETCH(QString, typed);
        QFETCH(QString, named);
        QFETCH(QString, reason);
        QVERIFY(writeFile(inFolder(QStringLiteral("plain.txt")), "text"));
        QVERIFY(showPicture(syntheticPhoto(40, 30)));
        const QImage before = canvas()->resultImage().copy();

        const auto driver
            = run(QStringLiteral("&Save Image"), { typeName(inFolder(typed)), pressButton(QMessageBox::Ok) });
        QTRY_VERIFY(driver->allAnswered());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The Save dialog and the message. The dialog does not come back after a failure, unlike
        // after No to the question about replacing a file.
        QCOMPARE(driver->seen.size(), size_t(2));
        const QStringList lines = driver->seen.back().text.split(QLatin1Char('\n'));
        // Exactly two lines: the path on the first, the reason on the second.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("Cannot save %1.").arg(inFolder(named)));
        QVERIFY2(lines.at(1).contains(reason), qPrintable(lines.at(1)));
        QVERIFY(!QFileInfo::exists(inFolder(named)));
        QCOMPARE(canvas()->resultImage(), before);
    }

    // ---- Transparency ----------------------------------------------------------

    // A logo on a transparent background opens as a logo on white, not as a
    // dark square: the black stored under the transparency never shows.
    void transparentLogoOpensOnWhite()
    {
        const QString path = inFolder(QStringLiteral("logo.png"));
        QVERIFY(transparentLogo().save(path, "PNG"));
        window->openFile(path);
        QTRY_VERIFY(canvas()->hasImage());
        QImage onWhite(40, 30, QImage::Format_RGB32);
        onWhite.fill(Qt::white);
        QPainter(&onWhite).fillRect(10, 10, 20, 10, QColor(200, 30, 30));
        // Matched pixel for pixel with the same square painted on opaque white. The square has
        // hard edges, so no pixel is half transparent and rounding plays no part.
        QCOMPARE(canvas()->resultImage(), fullPass(onWhite));
        // A check that does not rely on fullPass(). (2, 2) lies outside the square, which starts
        // at (10, 10); black showing through would have a lightness near 0, and 200 leaves room
        // for what the filter does to white.
        const QColor corner = canvas()->resultImage().pixelColor(2, 2);
        QVERIFY2(corner.lightness() > 200, qPrintable(corner.name()));
    }

    // The batch tool reads and writes through the same library: its PNG of
    // the logo has the white background and is compressed.
    void batchJobLaysLogoOnWhiteAndCompresses()
    {
        const QString input = inFolder(QStringLiteral("logo.png"));
        // scaled() does not smooth by default, so each pixel becomes a 10 x 10 block with its
        // alpha unchanged, and the square now covers x 100 to 299 and y 100 to 199.
        QVERIFY(transparentLogo().scaled(400, 300).save(input, "PNG"));
        const QString output = inFolder(QStringLiteral("out.png"));
        // The result holds the reason when the job failed and is empty when it went well, hence
        // the negated check.
        const std::optional<QString> failure = filterFile(input, output, filterParameters {}, false);
        QVERIFY2(!failure, qPrintable(failure.value_or(QString())));
        QCOMPARE(readFile(output).left(8), pngMagic);
        // Half of the raw size: 400 x 300 x 3 / 2 is 180,000 bytes.
        QVERIFY(QFileInfo(output).size() <= 400 * 300 * 3 / 2);
        const QImage saved(output);
        // The expected picture is built with readPicture(), as in the window tests, so the batch
        // tool and the window are held to the same result.
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB888), fullPass(readPicture(input)));
        QVERIFY2(saved.pixelColor(5, 5).lightness() > 200, qPrintable(saved.pixelColor(5, 5).name()));
    }

    // ---- The .desktop entry ------------------------------------------------------

    void desktopEntryOpensPicturesItCanRead()
    {
        // The variable has to be set for the test run. Without it the path starts at /resources,
        // and the next check fails and prints it.
        const QString path = qEnvironmentVariable("MOXEL_SOURCE_DIR")
            + QStringLiteral("/resources/org.moxelfilter.MoxelFilter.desktop");
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // A small parser for key=value lines. Comments and group headers drop out, and a value
        // keeps any further = signs. Groups are not told apart, so a key that came up again in a
        // later group would replace the first one.
        QMap<QString, QString> entry;
        for (const QString& line : QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'))) {
            if (!line.startsWith(QLatin1Char('#')) && line.contains(QLatin1Char('=')))
                entry.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        }
        // %f stands for a single file, which suits a program that opens the first picture named on
        // its command line.
        QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("moxelfilter %f"));
        // The list may end in a semicolon, which would otherwise give an empty type at the end
        // that fails the loop below.
        const QStringList mimeTypes
            = entry.value(QStringLiteral("MimeType")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        QVERIFY(mimeTypes.contains(QStringLiteral("image/jpeg")));
        QVERIFY(mimeTypes.contains(QStringLiteral("image/png")));
        QVERIFY(mimeTypes.contains(QStringLiteral("image/bmp")));
        // Checked in one direction: every type the entry claims must be readable here, but a
        // readable type need not be listed. Claiming too much would make the desktop offer this
        // program for files it cannot open.
        const QList<QByteArray> readable = readablePictureMimeTypes();
        for (const QString& type : mimeTypes)
            QVERIFY2(readable.contains(type.toLatin1()), qPrintable(type + QStringLiteral(" is not read here")));
    }
};

// Supplies main() with a QApplication and runs the private slots. The class with Q_OBJECT is
// defined in a .cpp file, so the moc output is included below it.
QTEST_MAIN(tst_desktop)
#include "tst_desktop.moc"
