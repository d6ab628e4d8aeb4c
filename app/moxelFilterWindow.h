// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QMainWindow>

#include "filterParameters.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class moxelCanvas;
namespace Ui { class moxelFilterWindow; }

// The one window: the canvas on top, the control panel below (the Designer
// form), and the File and Help commands. It holds no image state of its own.
class moxelFilterWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit moxelFilterWindow(QWidget* parent = nullptr);
    ~moxelFilterWindow() override;

    // Opens the picture as File, Open does once a name is chosen: the same
    // boxes when it cannot be read or filtered, the previous picture kept.
    // The command line and drag and drop use it too.
    void openFile(const QString& fileName);
    // An Open or a pass is pending, and no Save.
    bool hasOnlyWorkToDiscard() const;

protected:
    // Closing with a Save pending waits for the file to be written.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void open();
    void save();
    void help();
    void about();
    void reportFilterFailure(const QString& reason);
    void reportOpenFailure(const QString& fileName, const QString& reason);
    void reportPartRead(const QString& fileName, const QString& damage, const QString& note);
    void reportSave(const QString& fileName, bool written, const QString& reason);
    void showStatus(const QString& text);
    void takeOpenedPicture(const QString& fileName);
    void showParameters(const filterParameters& parameters);

private:
    void createActions();
    void createViewKeys();
    void createMenus();
    void fitMinimumSize();
    QString chooseSaveName();
    void rememberPictureFolder(const QString& fileName);

    Ui::moxelFilterWindow* ui;
    moxelCanvas* canvas;
    // What the status bar says of the picture on screen (damaged, one of
    // several); it goes with that picture.
    QString pictureNotice_;
    QLabel* originalLabel_ = nullptr;  // "Original" while the picture as read is shown
    QLabel* zoomLabel_ = nullptr;  // the view's scale, at the status bar's right

    QAction* openAction;
    QAction* saveAction;
    QAction* exitAction;
    QAction* helpAction;
    QAction* aboutAction;
    QMenu* fileMenu;
    QMenu* helpMenu;
    // A Close asked for while saves are pending:
    //
    //   closing      event                            next
    //   no           Close with a save pending        whenSaved: the window stays, saying what it saves
    //   whenSaved    the last pending save written    (the window closes)
    //   whenSaved    a save failed                    no: the user can still save under another name
    enum class closing { no, whenSaved };
    closing closing_ = closing::no;
    // The folder of the picture last opened or saved; nothing is kept
    // beyond the session.
    QString pictureFolder_;
};
