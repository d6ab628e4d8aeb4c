// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The File and Help commands as a user meets them: the menus, the shortcuts,
// the file dialogs (answered from the test by typing into them) and the boxes
// that report what went wrong.
#include "fullPass.h"
#include "canvasSettle.h"
#include "modalDriver.h"
#include "pictureFiles.h"
#include "moxelCanvas.h"
#include "moxelFilter.h"
#include "moxelFilterWindow.h"
#include "syntheticPhoto.h"
#include "windowCommands.h"

#include <QAction>
#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QTextDocument>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Returns at most the given number of bytes. A file that cannot be opened yields an empty array
// and a short file yields what it has, so a comparison with a magic number fails by itself and
// callers need no separate check.
QByteArray fileStart(const QString& path, int bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

// Both signatures are compared with exactly as many bytes as they hold: 8 for a PNG, 2 for a BMP.
// They identify the data actually written, whatever the file is called.
const QByteArray pngMagic("\x89PNG\r\n\x1a\n", 8);
const QByteArray bmpMagic("BM");

// Ways a file can turn out unreadable after File, Open. The first three are wrong from the start;
// vanished needs a step that runs between choosing and reading, so it is prepared differently in
// openUnreadableFileKeepsPicture.
enum class badFile { textNamedPng, zeroBytes, truncatedPng, vanished };

} // namespace

// Lets a badFile travel in a QVariant, as the columns of a test table do. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(badFile)

class tst_commands : public QObject {
    Q_OBJECT

    std::unique_ptr<moxelFilterWindow> window;
    // A new directory for each test row, made in init() and deleted with everything in it in
    // cleanup(). Rows can therefore reuse file names and can list the folder to prove that nothing
    // was written.
    std::unique_ptr<QTemporaryDir> folder;
    // The working directory of the whole run. Several tests change it, and it belongs to the
    // process, not to the window, so cleanup() puts it back.
    QString startDirectory;

    // Searched for on each call instead of being stored, because init() builds a new window for
    // every row and a kept pointer would dangle. Callers dereference the result without a check,
    // so the window must exist and contain a canvas.
    moxelCanvas* canvas() const { return window->findChild<moxelCanvas*>(); }
    // Only joins the names; nothing is created or checked. The name may contain subfolders, such
    // as "photos/holiday.2024 beach.jpg", which must be made first if a file is to be written
    // there.
    QString inFolder(const QString& name) const { return folder->filePath(name); }

    // The text is the full label with its mnemonic mark, such as "&Open" or "E&xit".
    QAction* action(const QString& text) const { return windowAction(*window, text); }

    // Runs a command with the answers prepared for the windows it opens,
    // and waits until what it started beside the window has run.
    std::unique_ptr<modalDriver> run(const QString& actionText, QList<modalAnswer> answers)
    {
        // The answers are used in the order in which windows appear. The driver is handed back so
        // that the caller can examine what was seen: the front entry is the first window, the back
        // entry the last, such as an error box after a file dialog.
        auto driver = runCommand(*window, actionText, std::move(answers));
        // QFAIL would not compile here, since it expands to a plain return in a function that
        // returns a value. qFail records the failure and lets the driver be returned, so the
        // caller still has something to read.
        if (!settled(*canvas()))
            QTest::qFail("the command's work never ended", __FILE__, __LINE__);
        return driver;
    }

    // Returns the path, or an empty string when saving fails. The format is given explicitly, so a
    // name without a suffix works too: "dropped/scan" becomes a PNG. The parent folder must exist,
    // because QImage::save does not create it.
    QString writePhoto(const QString& name, QSize size, const char* format)
    {
        const QString path = inFolder(name);
        return syntheticPhoto(size.width(), size.height()).save(path, format, 95) ? path : QString();
    }

    // True only when every byte was accepted. An empty array is valid input: write() returns 0,
    // which equals its size, and a zero-byte file is left behind. An existing file is replaced.
    bool writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile file(inFolder(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void initTestCase()
    {
        // Commands that close the window must not end the test's own event loops.
        QApplication::setQuitOnLastWindowClosed(false);
        // Has to be read before the first test runs, as later ones move the process elsewhere.
        startDirectory = QDir::currentPath();
    }

    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
        window = std::make_unique<moxelFilterWindow>();
        window->show();
        // The shortcuts have window context, so they fire only while this window is active.
        // Without the wait, a key press sent straight after show() could be lost.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    void cleanup()
    {
        // The order matters: the window goes first, while its folder still exists. Then the
        // process leaves the folder, because some systems refuse to delete a directory that is
        // somebody's working directory. The folder itself is deleted last.
        window.reset();
        QDir::setCurrent(startDirectory);
        folder.reset();
    }

    void actionsAndMenusMatchTable_data()
    {
        QTest::addColumn<QString>("menuTitle");
        QTest::addColumn<int>("menuIndex");
        QTest::addColumn<int>("entryIndex");
        QTest::addColumn<int>("entriesInMenu");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("statusTip");
        // The row name is the label of the entry, which the test reads back with currentDataTag().
        // The numbers are the position of the menu in the bar, the position of the entry in that
        // menu and the size of the menu, so an extra or moved entry fails.
        QTest::newRow("&Open") << "&File" << 0 << 0 << 3 << "Ctrl+O" << "Open an image";
        QTest::newRow("&Save Image") << "&File" << 0 << 1 << 3 << "Ctrl+S" << "Save current image";
        QTest::newRow("E&xit") << "&File" << 0 << 2 << 3 << "Ctrl+Q" << "Exit the program";
        QTest::newRow("&Help") << "&Help" << 1 << 0 << 2 << "Ctrl+H" << "How to use";
        QTest::newRow("&About") << "&Help" << 1 << 1 << 2 << "Ctrl+A" << "About the program";
    }
    void actionsAndMenusMatchTable()
    {
        QFETCH(QString, menuTitle);
        QFETCH(int, menuIndex);
        QFETCH(int, entryIndex);
        QFETCH(int, entriesInMenu);
        QFETCH(QString, shortcut);
        QFETCH(QString, statusTip);

        const QList<QAction*> bar = window->menuBar()->actions();
        QCOMPARE(bar.size(), 2);
        // An action in the bar that is a plain command has no menu and gives null here, so this is
        // checked before the menu is used.
        QMenu* menu = bar.at(menuIndex)->menu();
        QVERIFY(menu);
        QCOMPARE(menu->title(), menuTitle);
        QCOMPARE(menu->parent(), window.get());
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.size(), entriesInMenu);

        QAction* entry = entries.at(entryIndex);
        QCOMPARE(entry->text(), QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(!entry->isSeparator());
        QVERIFY(!entry->menu());
        QCOMPARE(entry->parent(), window.get());
        QCOMPARE(entry->shortcut(), QKeySequence(shortcut));
        QCOMPARE(entry->shortcut().toString(QKeySequence::PortableText), shortcut);
        // shortcut() returns just the first key sequence of an action. Counting the list as well
        // rules out a second, unlisted shortcut.
        QCOMPARE(entry->shortcuts().size(), 1);
        QCOMPARE(entry->shortcutContext(), Qt::WindowShortcut);
        QCOMPARE(entry->statusTip(), statusTip);
        QVERIFY(entry->isEnabled());
        QVERIFY(!entry->isCheckable());
        QVERIFY(!entry->actionGroup());
        QVERIFY(entry->icon().isNull());
        // Ties the table to the other tests: the lookup by label, which they use to trigger
        // commands, must find this very menu entry and not another action with the same text.
        QCOMPARE(action(entry->text()), entry);
    }

    // Alt+F and Alt+H open the menus from the keyboard; the highlighted
    // entry's tip shows in the status bar.
    void menuMnemonicsAndStatusTips_data()
    {
        QTest::addColumn<int>("menuIndex");
        QTest::addColumn<QStringList>("tips");
        QTest::newRow("Alt+F") << 0 << QStringList{"Open an image", "Save current image", "Exit the program"};
        QTest::newRow("Alt+H") << 1 << QStringList{"How to use", "About the program"};
    }
    void menuMnemonicsAndStatusTips()
    {
        QFETCH(int, menuIndex);
        QFETCH(QStringList, tips);
        QMenu* menu = window->menuBar()->actions().at(menuIndex)->menu();
        // The row name doubles as the keys to press, "Alt+F" or "Alt+H".
        QTest::keySequence(window.get(), QKeySequence(QString::fromLatin1(QTest::currentDataTag())));
        QTRY_COMPARE(QApplication::activePopupWidget(), menu);
        // A menu opened from the keyboard already highlights its first entry, so index 0 needs no
        // key. For the File menu, one Down reaches Save Image and a second reaches Exit, and the
        // status bar is compared at each stop.
        for (qsizetype index = 0; index < tips.size(); ++index) {
            if (index > 0)
                QTest::keyClick(menu, Qt::Key_Down);
            QCOMPARE(menu->activeAction(), menu->actions().at(index));
            QCOMPARE(window->statusBar()->currentMessage(), tips.at(index));
        }
        // The first Escape closes the menu but can leave the bar itself in keyboard mode; the
        // second one, sent to the bar, ends that too.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTest::keyClick(window->menuBar(), Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
    }

    void shortcutsRunTheirCommands_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("opens");
        QTest::newRow("Ctrl+O") << QKeySequence(QStringLiteral("Ctrl+O")) << "Open Image";
        QTest::newRow("Ctrl+S") << QKeySequence(QStringLiteral("Ctrl+S")) << "Save Image";
        QTest::newRow("Ctrl+H") << QKeySequence(QStringLiteral("Ctrl+H")) << "How to use the Moxel Filter";
        QTest::newRow("Ctrl+A") << QKeySequence(QStringLiteral("Ctrl+A")) << "About the Moxel Filter";
        // The empty title marks the command that opens no window: the test then expects the main
        // window to be gone instead of a dialog to have appeared.
        QTest::newRow("Ctrl+Q") << QKeySequence(QStringLiteral("Ctrl+Q")) << QString();
    }
    void shortcutsRunTheirCommands()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, opens);
        // Save needs a picture on screen; without one it reports "No image to save." and the Save
        // Image dialog never opens.
        QVERIFY(showPicture(*canvas(), syntheticPhoto(40, 30)));
        // Created before the keys are sent, because a modal window can hold up the call that
        // opened it until it is answered. The Escape must be waiting by then. For Ctrl+Q it stays
        // unused.
        modalDriver driver({pressEscape()});
        QTest::keySequence(window.get(), keys);
        if (opens.isEmpty()) {
            QVERIFY(driver.seen.empty());
            QVERIFY(!window->isVisible());
        } else {
            QCOMPARE(driver.titles(), QStringList{opens});
            QVERIFY(driver.allAnswered());
            QVERIFY(window->isVisible());
        }
    }

    // Both dialogs start in "images" below the working directory of the
    // moment and change nothing when cancelled (their filters: tst_desktop).
    void dialogsStartInImagesOfCurrentDirectory_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QFileDialog::AcceptMode>("acceptMode");
        QTest::addColumn<QFileDialog::FileMode>("fileMode");
        QTest::addColumn<QString>("nameField");
        // A picture that came as an image has no name of its own.
        QTest::newRow("open") << "&Open" << "Open Image" << QFileDialog::AcceptOpen << QFileDialog::ExistingFile << "";
        QTest::newRow("save") << "&Save Image" << "Save Image" << QFileDialog::AcceptSave << QFileDialog::AnyFile
                              << "cartoon.png";
    }
    void dialogsStartInImagesOfCurrentDirectory()
    {
        QFETCH(QString, command);
        QFETCH(QString, caption);
        QFETCH(QFileDialog::AcceptMode, acceptMode);
        QFETCH(QFileDialog::FileMode, fileMode);
        QFETCH(QString, nameField);
        QVERIFY(showPicture(*canvas(), syntheticPhoto(40, 30)));
        // Deep copies, so the reference pixels share no memory with the canvas and any change made
        // by a cancelled dialog would show in the comparison below.
        const QImage result = canvas()->resultImage().copy();
        const QImage display = canvas()->displayImage().copy();

        // Two directories are tried in one window: a start folder worked out once and then
        // remembered would pass for "first" and fail for "second". Each dialog is cancelled, so
        // the first round gives the second nothing to remember.
        for (const QString& workingDirectory : {QStringLiteral("first"), QStringLiteral("second")}) {
            QVERIFY(QDir(folder->path()).mkpath(workingDirectory + QStringLiteral("/images")));
            QVERIFY(QDir::setCurrent(inFolder(workingDirectory)));
            const auto driver = run(command, {pressEscape()});
            QCOMPARE(driver->seen.size(), size_t(1));
            const modalSeen& dialog = driver->seen.front();
            QCOMPARE(dialog.className, QStringLiteral("QFileDialog"));
            QCOMPARE(dialog.title, caption);
            QCOMPARE(dialog.acceptMode, acceptMode);
            QCOMPARE(dialog.fileMode, fileMode);
            // Canonical paths resolve symbolic links, since a temporary folder may be reached
            // under more than one name. They are empty for a path that does not exist, which is
            // why the images folder is made beforehand.
            QCOMPARE(QFileInfo(dialog.directory).canonicalFilePath(),
                     QFileInfo(QDir::currentPath() + QStringLiteral("/images")).canonicalFilePath());
            QCOMPARE(dialog.nameField, nameField);
            QVERIFY(dialog.chosen.isEmpty());
        }
        QCOMPARE(canvas()->resultImage(), result);
        QCOMPARE(canvas()->displayImage(), display);
        // Lists plain files only, so the two working directories made above do not count. An empty
        // list means a cancelled Save wrote nothing here.
        QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList());
    }

    // Before any picture: "images" below the working directory where there
    // is one, else the user's Pictures folder, never a folder name offered
    // as a file name. Once a picture has been opened (File, Open, the
    // command line, a drop) or saved, both dialogs start in its folder, and
    // Save offers "<picture>-cartoon.png" there, for the rest of the session.
    void dialogsStartWherePicturesAre()
    {
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        // A failed check returns from the test at once, so the environment is restored by a guard
        // and not by code at the end. A null value means the variable was not set, which differs
        // from set but empty, hence the separate unset.
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            if (oldConfig.isNull())
                qunsetenv("XDG_CONFIG_HOME");
            else
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });
        // On Linux, Qt takes the home folder from HOME and looks for a user's own Pictures setting
        // in the configuration folder. Redirecting the one and unsetting the other keeps the
        // settings of whoever runs the test out of the result.
        qputenv("HOME", QFile::encodeName(folder->path()));
        qunsetenv("XDG_CONFIG_HOME");
        QDir top(folder->path());
        // The folder "work" gets no "images" inside it yet, so the first check below meets the
        // fallback to the Pictures folder.
        for (const char* sub : {"Pictures", "work", "photos", "saved", "dropped"})
            QVERIFY(top.mkpath(QString::fromLatin1(sub)));
        QVERIFY(QDir::setCurrent(inFolder(QStringLiteral("work"))));
        // The inner dot shows where the name is cut: at the last one. The offer has to be
        // "holiday.2024 beach-cartoon.png", not "holiday-cartoon.png".
        const QString photo = writePhoto(QStringLiteral("photos/holiday.2024 beach.jpg"), QSize(40, 30), "JPEG");
        // A picture without a suffix: nothing is cut from the name, and the offer becomes
        // "scan-cartoon.png".
        const QString dropped = writePhoto(QStringLiteral("dropped/scan"), QSize(40, 30), "PNG");

        struct expected {
            QString folder;
            QString proposed;
        };
        // Opens both dialogs and cancels them, so asking does not alter what is remembered. It
        // returns a bool because the QVERIFY macros only work in functions returning void; the
        // warning supplies the detail that a bare false lacks.
        const auto dialogsStartAt = [&](const expected& want) {
            for (const QString& command : {QStringLiteral("&Open"), QStringLiteral("&Save Image")}) {
                const auto driver = run(command, {pressEscape()});
                if (driver->seen.size() != 1)
                    return false;
                const modalSeen& dialog = driver->seen.front();
                // Open must offer no name at all, whatever is expected of Save.
                const QString name = command == QLatin1String("&Open") ? QString() : want.proposed;
                if (QFileInfo(dialog.directory).canonicalFilePath() != QFileInfo(want.folder).canonicalFilePath()
                    || dialog.nameField != name) {
                    qWarning("%s started in %s offering \"%s\"", qPrintable(command), qPrintable(dialog.directory),
                             qPrintable(dialog.nameField));
                    return false;
                }
            }
            return true;
        };

        QVERIFY(showPicture(*canvas(), syntheticPhoto(40, 30)));
        // Here: ~/Pictures, HOME being the test's folder; elsewhere the
        // system's own, or the home folder where it has none.
        QString pictures = QDir::homePath();
        for (const QString& location : QStandardPaths::standardLocations(QStandardPaths::PicturesLocation)) {
            if (QFileInfo(location).isDir()) {
                pictures = location;
                break;
            }
        }
#ifdef Q_OS_LINUX
        QCOMPARE(pictures, inFolder(QStringLiteral("Pictures")));
#endif
        QVERIFY(dialogsStartAt({pictures, QStringLiteral("cartoon.png")}));
        // Once this folder exists it takes precedence over Pictures, in the same window and with
        // no picture file opened in between.
        QVERIFY(top.mkpath(QStringLiteral("work/images")));
        QVERIFY(dialogsStartAt({inFolder(QStringLiteral("work/images")), QStringLiteral("cartoon.png")}));

        // Opened: as File, Open, the command line and "Open with" open it.
        window->openFile(photo);
        // Loading goes on beside the window, so the folder and name are only asked for once the
        // canvas has come to rest.
        QVERIFY(settled(*canvas()));
        QVERIFY(dialogsStartAt({inFolder(QStringLiteral("photos")), QStringLiteral("holiday.2024 beach-cartoon.png")}));
        QVERIFY(QDir::setCurrent(folder->path()));  // the working directory no longer counts
        QVERIFY(dialogsStartAt({inFolder(QStringLiteral("photos")), QStringLiteral("holiday.2024 beach-cartoon.png")}));

        // Saved elsewhere: the dialogs follow, the name still comes from the photo.
        run(QStringLiteral("&Save Image"), {typeName(inFolder(QStringLiteral("saved/first.bmp")))});
        // The dialog closing does not prove that the file is complete, so its appearance is polled
        // for before the follow-up checks.
        QTRY_VERIFY(QFileInfo::exists(inFolder(QStringLiteral("saved/first.bmp"))));
        QVERIFY(settled(*canvas()));
        QVERIFY(dialogsStartAt({inFolder(QStringLiteral("saved")), QStringLiteral("holiday.2024 beach-cartoon.png")}));

        // Dropped on the window.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(dropped)});
        // A drop is delivered after a drag has entered, so both events are sent in that order.
        // They only point to the mime data, which therefore has to live until the second one has
        // been handled.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        QTRY_COMPARE(canvas()->pictureFile(), dropped);
        QVERIFY(settled(*canvas()));
        QVERIFY(dialogsStartAt({inFolder(QStringLiteral("dropped")), QStringLiteral("scan-cartoon.png")}));

        // Its folder gone, the dialogs start as they did at first.
        QVERIFY(QDir(inFolder(QStringLiteral("dropped"))).removeRecursively());
        // Moved back to the folder that has "images", as the fallback looks there again. Only the
        // start folder falls back: the offered name still comes from the dropped picture,
        // "scan-cartoon.png".
        QVERIFY(QDir::setCurrent(inFolder(QStringLiteral("work"))));
        QVERIFY(dialogsStartAt({inFolder(QStringLiteral("work/images")), QStringLiteral("scan-cartoon.png")}));
    }

    // Ctrl+S, Return: the result is written beside the photo, as a PNG,
    // without touching the photo.
    void saveAsOfferedWritesBesideThePhoto()
    {
        const QString photo = writePhoto(QStringLiteral("photo.jpg"), QSize(61, 40), "JPEG");
        // One mebibyte is far more than a 61 by 40 JPEG takes, so this reads the whole file and
        // the later comparison covers every byte.
        const QByteArray photoBytes = fileStart(photo, 1 << 20);
        window->openFile(photo);
        QVERIFY(settled(*canvas()));
        const auto driver = run(QStringLiteral("&Save Image"), {pressReturn()});
        const QString written = inFolder(QStringLiteral("photo-cartoon.png"));
        QTRY_VERIFY(QFileInfo::exists(written));
        QVERIFY(settled(*canvas()));
        QCOMPARE(fileStart(written, 8), pngMagic);
        // PNG loses nothing, so the pixels can be compared exactly. QImage equality also looks at
        // the pixel format, hence the conversion of the file's image to RGB888 first.
        QCOMPARE(QImage(written).convertToFormat(QImage::Format_RGB888), canvas()->resultImage());
        QCOMPARE(fileStart(photo, 1 << 20), photoBytes);
    }

    void openShowsPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("format");
        // JPEG first: the reader must be there from the first Open on.
        QTest::newRow("JPEG") << "photo.jpg" << QSize(64, 48) << QByteArray("JPEG");
        // Odd widths exercise row padding. With three bytes per pixel, 61 pixels take 183 bytes
        // and QImage pads the row to 184; in the BMP row 6 pixels take 18, padded to 20. Width 64
        // takes 192 and needs no padding, so it would hide a mistake there.
        QTest::newRow("PNG, width 61") << "photo.png" << QSize(61, 40) << QByteArray("PNG");
        QTest::newRow("BMP, width 6") << "photo.bmp" << QSize(6, 9) << QByteArray("BMP");
    }
    void openShowsPicture()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QByteArray, format);
        const QString path = writePhoto(name, size, format.constData());
        QVERIFY(!path.isEmpty());

        const auto driver = run(QStringLiteral("&Open"), {typeName(path)});
        QCOMPARE(driver->seen.size(), size_t(1));
        QCOMPARE(QFileInfo(driver->seen.front().chosen), QFileInfo(path));

        // The whole pass has run by the time the command returns.
        QVERIFY(canvas()->hasImage());
        QCOMPARE(canvas()->resultImage().size(), size);
        // The expected picture is computed from the file as read back, not from the image it was
        // made of, so JPEG losses are the same on both sides and an exact comparison is possible.
        QCOMPARE(canvas()->resultImage(), fullPass(QImage(path)));
        QCOMPARE(canvas()->displayImage().size(), canvas()->size());
    }

    // A file that cannot be read is reported under the name the dialog gave,
    // and the picture on screen stays.
    void openUnreadableFileKeepsPicture_data()
    {
        QTest::addColumn<badFile>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("text named notes.png") << badFile::textNamedPng << "notes.png";
        // The name is nothing but a suffix, so the report has to cope with a file that has no base
        // name.
        QTest::newRow("text named .png") << badFile::textNamedPng << ".png";
        QTest::newRow("zero bytes") << badFile::zeroBytes << "empty.png";
        QTest::newRow("truncated PNG") << badFile::truncatedPng << "truncated.png";
        QTest::newRow("gone after choosing") << badFile::vanished << "gone.jpg";
    }
    void openUnreadableFileKeepsPicture()
    {
        QFETCH(badFile, kind);
        QFETCH(QString, name);
        // Stays empty except in the vanished case.
        std::function<void()> afterChoosing;
        switch (kind) {
        case badFile::textNamedPng:
            QVERIFY(writeFile(name, "These are notes, not a picture.\n"));
            break;
        case badFile::zeroBytes:
            QVERIFY(writeFile(name, QByteArray()));
            break;
        case badFile::truncatedPng: {
            QBuffer png;
            png.open(QIODevice::WriteOnly);
            QVERIFY(syntheticPhoto(50, 50).save(&png, "PNG"));
            // A third of the data still includes the PNG signature, so the file is recognised as a
            // PNG and the failure comes later than for the text files, while it is being decoded.
            QVERIFY(writeFile(name, png.data().left(png.data().size() / 3)));
            break;
        }
        case badFile::vanished:
            // The dialog only takes a file that exists; it disappears between
            // being chosen and being read.
            QVERIFY(writeFile(name, "soon gone"));
            afterChoosing = [path = inFolder(name)] { QFile::remove(path); };
            break;
        }
        QVERIFY(showPicture(*canvas(), syntheticPhoto(40, 30)));
        const QImage result = canvas()->resultImage().copy();
        const QImage display = canvas()->displayImage().copy();

        // Two answers for two windows: the name typed into the file dialog, then Return for the
        // box that reports the failure.
        const auto driver = run(QStringLiteral("&Open"), {typeName(inFolder(name), afterChoosing), pressReturn()});
        QCOMPARE(driver->seen.size(), size_t(2));
        const QString chosen = driver->seen.front().chosen;
        QCOMPARE(QFileInfo(chosen), QFileInfo(inFolder(name)));
        const modalSeen& box = driver->seen.back();
        QCOMPARE(box.className, QStringLiteral("QMessageBox"));
        QCOMPARE(box.title, QStringLiteral("Moxel Filter"));
        // A second line gives the reader's reason.
        QCOMPARE(box.text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("Cannot load %1.").arg(chosen));
        // Everything after the first line break. For "Cannot load X.\nreason" the check above sees
        // "Cannot load X." and this one "reason"; a message of one line gives an empty string and
        // fails.
        QVERIFY2(!box.text.section(QLatin1Char('\n'), 1).isEmpty(), qPrintable(box.text));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(driver->allAnswered());

        QCOMPARE(canvas()->resultImage(), result);
        QCOMPARE(canvas()->displayImage(), display);
    }

    // What the status bar says of a damaged picture goes with it: the next
    // picture opened, whole, leaves the bar empty; a refused Open leaves the
    // picture and its notice.
    void pictureNoticeGoesWithItsPicture()
    {
        const QString damaged = writePhoto(QStringLiteral("damaged.jpg"), QSize(64, 48), "JPEG");
        QVERIFY(!damaged.isEmpty());
        QFile cut(damaged);
        // A JPEG cut to two thirds, say from 3000 bytes to 2000, still opens with the part that
        // can be decoded. That makes it damaged but not refused, unlike the shortened PNG in the
        // test before.
        QVERIFY(cut.resize(cut.size() * 2 / 3));
        const QString whole = writePhoto(QStringLiteral("whole.png"), QSize(40, 30), "PNG");
        QVERIFY(writeFile(QStringLiteral("notes.png"), "These are notes, not a picture.\n"));

        window->openFile(damaged);
        QVERIFY(settled(*canvas()));
        const QString notice = window->statusBar()->currentMessage();
        QVERIFY2(notice.startsWith(QStringLiteral("damaged.jpg is damaged")), qPrintable(notice));

        const auto driver = run(QStringLiteral("&Open"), {typeName(inFolder(QStringLiteral("notes.png"))), pressReturn()});
        QVERIFY(driver->allAnswered());
        QVERIFY(settled(*canvas()));
        // The whole notice is compared, so neither the refused file nor its error box may have
        // replaced or cleared it.
        QCOMPARE(window->statusBar()->currentMessage(), notice);

        window->openFile(whole);
        QVERIFY(settled(*canvas()));
        QCOMPARE(canvas()->pictureFile(), whole);
        QCOMPARE(window->statusBar()->currentMessage(), QString());
    }

    // A phone photo stored sideways with an EXIF note to turn it is filtered
    // the way every viewer shows it: upright.
    void openTurnsExifRotatedPhotoUpright()
    {
        QImage stored(40, 20, QImage::Format_RGB32);
        stored.fill(Qt::blue);
        // The painter is a temporary and ends with this statement, so painting is finished before
        // the image is saved.
        QPainter(&stored).fillRect(0, 0, 20, 20, Qt::red);
        QBuffer jpeg;
        jpeg.open(QIODevice::WriteOnly);
        QVERIFY(stored.save(&jpeg, "JPEG", 95));
        const QString path = inFolder(QStringLiteral("sideways.jpg"));
        QVERIFY(writeFile(QStringLiteral("sideways.jpg"), withExifOrientation(jpeg.data(), 6)));
        // Checks the prepared file before the program sees it: the note to turn must be readable,
        // and with automatic turning off the pixels must still lie sideways, 40 by 20. Otherwise
        // the test could pass without anything having been turned.
        QImageReader raw(path);
        QCOMPARE(raw.transformation(), QImageIOHandler::TransformationRotate90);
        raw.setAutoTransform(false);
        QCOMPARE(raw.read().size(), QSize(40, 20));

        const auto driver = run(QStringLiteral("&Open"), {typeName(path)});
        QCOMPARE(driver->seen.size(), size_t(1));
        const QImage result = canvas()->resultImage();
        QCOMPARE(result.size(), QSize(20, 40));
        // Turned a quarter clockwise, the red left half of the stored picture
        // is on top.
        const QColor top = result.pixelColor(10, 5);
        const QColor bottom = result.pixelColor(10, 34);
        QVERIFY2(top.red() > top.blue(), qPrintable(top.name()));
        QVERIFY2(bottom.blue() > bottom.red(), qPrintable(bottom.name()));
    }

    // The data follows the name (every suffix, and bare names: tst_desktop).
    void saveWritesFormatByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("magic");
        QTest::newRow("result.png") << "result.png" << pngMagic;
        QTest::newRow("result.bmp") << "result.bmp" << bmpMagic;
        // The suffix has to count in capitals too, and the name must come out as it was typed.
        QTest::newRow("RESULT.BMP") << "RESULT.BMP" << bmpMagic;
    }
    void saveWritesFormatByName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, magic);
        QVERIFY(showPicture(*canvas(), syntheticPhoto(61, 40)));
        const QString path = inFolder(name);

        const auto driver = run(QStringLiteral("&Save Image"), {typeName(path)});
        QCOMPARE(driver->titles(), QStringList{QStringLiteral("Save Image")});
        QCOMPARE(driver->seen.front().chosen, path);
        QCOMPARE(fileStart(path, magic.size()), magic);
        QImageReader reader(path);
        // The reader goes by the data and ignores the suffix, so it says what was really written.
        reader.setDecideFormatFromContent(true);
        const QImage saved = reader.read();
        QCOMPARE(saved.size(), QSize(61, 40)); // the photo's, not the working width
        QCOMPARE(saved.convertToFormat(QImage::Format_RGB888), canvas()->resultImage());
    }

    // A file written without what the photo carried says so in the status
    // bar: a BMP has no room for a colour profile.
    void saveWithoutTheProfileSaysSo()
    {
        QImage photo = syntheticPhoto(40, 30);
        photo.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
        const QString input = inFolder(QStringLiteral("p3.png"));
        // No format is given, so the suffix selects PNG, which can carry the colour profile. The
        // photo goes through a file and File, Open so that the profile is read the way a user's
        // would be.
        QVERIFY(photo.save(input));
        run(QStringLiteral("&Open"), {typeName(input)});
        QVERIFY(canvas()->hasImage());
        const QString path = inFolder(QStringLiteral("result.bmp"));
        run(QStringLiteral("&Save Image"), {typeName(path)});
        QCOMPARE(fileStart(path, bmpMagic.size()), bmpMagic);
        QCOMPARE(window->statusBar()->currentMessage(),
            QStringLiteral("result.bmp saved without its colour profile: a BMP file has no room for one."));
    }

    void saveToUnwritablePathIsReported_data()
    {
        QTest::addColumn<QString>("name");
        // In the first row the parent folder does not exist; in the second the parent is an
        // ordinary file, so no folder could be created there either.
        QTest::newRow("missing folder") << "missing/result.png";
        QTest::newRow("file in place of folder") << "plain.txt/result.bmp";
    }
    void saveToUnwritablePathIsReported()
    {
        QFETCH(QString, name);
        QVERIFY(writeFile(QStringLiteral("plain.txt"), "text"));
        QVERIFY(showPicture(*canvas(), syntheticPhoto(40, 30)));
        const QImage result = canvas()->resultImage().copy();
        const QString path = inFolder(name);

        const auto driver = run(QStringLiteral("&Save Image"), {typeName(path), pressReturn()});
        QCOMPARE(driver->titles(), (QStringList{QStringLiteral("Save Image"), QStringLiteral("Moxel Filter")}));
        const modalSeen& box = driver->seen.back();
        const QString firstLine = QStringLiteral("Cannot save %1.\n").arg(driver->seen.front().chosen);
        // The first line ends with a line break, so a longer text means that a reason follows it.
        QVERIFY2(box.text.startsWith(firstLine) && box.text.size() > firstLine.size(), qPrintable(box.text));
        QCOMPARE(box.icon, QMessageBox::Information);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // A failed save must not leave an empty or partial file under the chosen name.
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(canvas()->resultImage(), result);
    }

    void saveWithNothingLoadedSaysSo()
    {
        // Makes the empty test folder the working directory, so a file written under a relative
        // name would also turn up in the listing at the end.
        QVERIFY(QDir::setCurrent(folder->path()));
        const auto driver = run(QStringLiteral("&Save Image"), {pressReturn()});
        QCOMPARE(driver->seen.size(), size_t(1));
        const modalSeen& box = driver->seen.front();
        QCOMPARE(box.className, QStringLiteral("QMessageBox"));
        QCOMPARE(box.title, QStringLiteral("Moxel Filter"));
        QCOMPARE(box.text, QStringLiteral("No image to save."));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(QDir(folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void helpAndAboutDescribeThisProgram_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("mentions");
        QTest::newRow("help") << "&Help" << "How to use the Moxel Filter"
                              << QStringList{"<b>Moxel Filter</b>", "Distance Sigma", "Color Sigma", "odd",
                                             "Edge Threshold", "fewer", "Quantization", "Levels", "Ctrl+O",
                                             "Ctrl+S", "PNG", "BMP"};
        // The version is taken from the MOXEL_VERSION macro, so the box must name the version this
        // test was built with and the table needs no edit when it changes.
        QTest::newRow("about") << "&About" << "About the Moxel Filter"
                               << QStringList{"<b>Moxel Filter</b>", "Ondravik", "Contact:", "@example.org",
                                              QStringLiteral(MOXEL_VERSION)};
    }
    void helpAndAboutDescribeThisProgram()
    {
        QFETCH(QString, command);
        QFETCH(QString, title);
        QFETCH(QStringList, mentions);
        const auto driver = run(command, {pressReturn()});
        QCOMPARE(driver->titles(), QStringList{title});
        const QString text = driver->seen.front().text;
        // A message box left to detect the text format makes the same guess; if it were no, the
        // tags would appear as plain characters.
        QVERIFY(Qt::mightBeRichText(text));
        for (const QString& mention : mentions)
            QVERIFY2(text.contains(mention), qPrintable(mention));
        // Words that belong in neither text. Case is ignored and parts of words count, so
        // "Clicking" would be caught by "click".
        for (const char* foreign : {"Wendrix", "control point", "thin-plate", "warp", "click"})
            QVERIFY2(!text.contains(QLatin1String(foreign), Qt::CaseInsensitive), foreign);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(window->isVisible());
    }

    // Two paragraphs: what the program does, with its name in bold; then who
    // made it, ending with the contact address.
    void aboutTextHasTwoParagraphs()
    {
        const auto driver = run(QStringLiteral("&About"), {pressReturn()});
        QCOMPARE(driver->seen.size(), size_t(1));
        const QString text = driver->seen.front().text;
        // In the first paragraph neither a tag nor a full stop may stand between the bold name and
        // the closing full stop, which limits it to one sentence. The anchors at both ends allow
        // nothing before, between or after the two paragraphs.
        static const QRegularExpression shape(QStringLiteral(
            "^<p>The <b>Moxel Filter</b> [^<.]+\\.</p>"
            "<p> [^<]*Ondravik at [^<]+Contact: [\\w.]+@example\\.org</p>$"));
        QVERIFY2(shape.match(text).hasMatch(), qPrintable(text));
        QTextDocument document;
        // The pattern judges the source text; this judges what Qt makes of it, where each
        // paragraph becomes one block.
        document.setHtml(text);
        QCOMPARE(document.blockCount(), 2);
    }

    // Exit ends the program at once, with code 0 and no question, even with
    // an unsaved result on screen.
    void exitEndsEventLoopWithZero()
    {
        QVERIFY(showPicture(*canvas(), syntheticPhoto(40, 30)));
        // No answers are prepared because no window is expected. The driver is there as a witness:
        // one opened by Exit would appear in its list.
        modalDriver driver({});
        // A program that does not quit fails here with 99.
        const int exitCode = exitCodeAfter([this] { action(QStringLiteral("E&xit"))->trigger(); });
        QCOMPARE(exitCode, 0);
        QVERIFY(driver.seen.empty());
        QVERIFY(!window->isVisible());
    }
};

// Supplies main() with the application object that widgets need and runs the private slots as
// tests. The moc file comes last because the class with Q_OBJECT is defined in this source file
// and must be known before its generated code.
QTEST_MAIN(tst_commands)
#include "tst_commands.moc"
