// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "moxelFilterWindow.h"
#include "ui_moxelFilterWindow.h"

#include "moxelCanvas.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>

// Builds the main window around the form and the canvas and wires the two together. Slider and
// check box changes go straight to the canvas's slots, and the view's keys to its commands. The
// canvas answers by signals, which end in the window's report methods, its status bar and, when
// stored values are taken back, in showParameters(). The order of construction matters: setupUi()
// and the canvas come first because the later steps reach into both, and createActions() must run
// before createMenus(), which hangs the same action objects into the menus.
moxelFilterWindow::moxelFilterWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::moxelFilterWindow)
{
    ui->setupUi(this);
    canvas = new moxelCanvas();
    ui->horizontalLayout_2->addWidget(canvas);
    fitMinimumSize();
    setAcceptDrops(true);

    createActions();
    createMenus();
    createViewKeys();

    // The form connected each slider to its value label first, so the label
    // already shows a value when the canvas starts filtering with it.
    connect(ui->edgeThresholdSlider, SIGNAL(valueChanged(int)), canvas, SLOT(setEdgeThreshold(int)));
    // clicked() follows the user's click and not setChecked(), whereas a slider's valueChanged()
    // also follows setValue() from code.
    connect(ui->checkBox, SIGNAL(clicked(bool)), canvas, SLOT(setToQuantize(bool)));
    connect(ui->quantizeLevelsSlider, SIGNAL(valueChanged(int)), canvas, SLOT(setQuantizeLevels(int)));
    connect(ui->distSigmaSlider, SIGNAL(valueChanged(int)), canvas, SLOT(setDistSigma(int)));
    connect(ui->colorSigmaSlider, SIGNAL(valueChanged(int)), canvas, SLOT(setColSigma(int)));
    connect(canvas, &moxelCanvas::filterFailed, this, &moxelFilterWindow::reportFilterFailure);
    connect(canvas, &moxelCanvas::openFailed, this, &moxelFilterWindow::reportOpenFailure);
    connect(canvas, &moxelCanvas::pictureReadInPart, this, &moxelFilterWindow::reportPartRead);
    connect(canvas, &moxelCanvas::saveFinished, this, &moxelFilterWindow::reportSave);
    connect(canvas, &moxelCanvas::pictureOpened, this, &moxelFilterWindow::takeOpenedPicture);
    connect(canvas, &moxelCanvas::statusChanged, this, &moxelFilterWindow::showStatus);
    // The canvas sends this before filterFailed(), so the controls already show the restored
    // values when the message box opens.
    connect(canvas, &moxelCanvas::parametersRestored, this, &moxelFilterWindow::showParameters);
}

moxelFilterWindow::~moxelFilterWindow()
{
    // The layout made the canvas a child widget; deleting it here takes it out of its parent, so
    // the base destructor does not delete it again. Deleting ui frees only the struct of pointers,
    // and the form's widgets go with the window.
    delete canvas;
    delete ui;
}

// False when idle, and false while a save is pending even if a pass runs too, because that save
// waits for the pass.
bool moxelFilterWindow::hasOnlyWorkToDiscard() const
{
    return canvas->isBusy() && !canvas->isSaving();
}

void moxelFilterWindow::createActions()
{
    struct actionRow {
        // A reference to the window's own pointer, so the loop below fills openAction and the
        // others through a const row.
        QAction*& member;
        const char* text;
        const char* shortcut;
        const char* statusTip;
        const char* slot;
    };
    const actionRow rows[] = {
        {openAction, QT_TR_NOOP("&Open"), QT_TR_NOOP("Ctrl+O"), QT_TR_NOOP("Open an image"), SLOT(open())},
        {saveAction, QT_TR_NOOP("&Save Image"), QT_TR_NOOP("Ctrl+S"), QT_TR_NOOP("Save current image"), SLOT(save())},
        {exitAction, QT_TR_NOOP("E&xit"), QT_TR_NOOP("Ctrl+Q"), QT_TR_NOOP("Exit the program"), SLOT(close())},
        {helpAction, QT_TR_NOOP("&Help"), QT_TR_NOOP("Ctrl+H"), QT_TR_NOOP("How to use"), SLOT(help())},
        {aboutAction, QT_TR_NOOP("&About"), QT_TR_NOOP("Ctrl+A"), QT_TR_NOOP("About the program"), SLOT(about())},
    };
    for (const actionRow& row : rows) {
        row.member = new QAction(tr(row.text), this);
        row.member->setShortcut(QKeySequence(tr(row.shortcut)));
        row.member->setStatusTip(tr(row.statusTip));
        // The slots are held as text, so a wrong name still compiles; connect() then only warns at
        // run time and the action does nothing.
        connect(row.member, SIGNAL(triggered()), this, row.slot);
    }
}

// The view's keys work wherever the focus is in the window: they belong to
// the window, not to a menu (Help lists them).
void moxelFilterWindow::createViewKeys()
{
    const struct {
        QList<QKeySequence> keys;
        void (moxelCanvas::*command)();
    } rows[] = {
        {{QKeySequence(tr("Ctrl+1"))}, &moxelCanvas::showActualPixels},
        {{QKeySequence(tr("Ctrl+0"))}, &moxelCanvas::toggleFit},
        {{QKeySequence(QKeySequence::ZoomIn), QKeySequence(tr("Ctrl++")), QKeySequence(tr("Ctrl+="))},
         &moxelCanvas::zoomIn},
        {{QKeySequence(QKeySequence::ZoomOut), QKeySequence(tr("Ctrl+-"))}, &moxelCanvas::zoomOut},
        {{QKeySequence(Qt::Key_Backslash)}, &moxelCanvas::toggleOriginal},
    };
    for (const auto& row : rows) {
        auto* key = new QAction(this);
        key->setShortcuts(row.keys);
        key->setShortcutContext(Qt::WindowShortcut);
        connect(key, &QAction::triggered, canvas, row.command);
        // An action's shortcut works only once the action belongs to a widget; these are in no
        // menu, so the window itself takes them.
        addAction(key);
    }
    // Hidden rather than emptied: an empty permanent label still draws its
    // frame beside the zoom.
    originalLabel_ = new QLabel(tr("Original"), this);
    // Permanent widgets stay in sight while showMessage() texts come and go to their left.
    statusBar()->addPermanentWidget(originalLabel_);
    originalLabel_->hide();
    connect(canvas, &moxelCanvas::originalShown, originalLabel_, &QLabel::setVisible);
    zoomLabel_ = new QLabel(this);
    statusBar()->addPermanentWidget(zoomLabel_);
    connect(canvas, &moxelCanvas::zoomChanged, zoomLabel_, &QLabel::setText);
}

void moxelFilterWindow::createMenus()
{
    fileMenu = new QMenu(tr("&File"), this);
    fileMenu->addAction(openAction);
    fileMenu->addAction(saveAction);
    fileMenu->addAction(exitAction);
    ui->menuBar->addMenu(fileMenu);

    helpMenu = new QMenu(tr("&Help"), this);
    helpMenu->addAction(helpAction);
    helpMenu->addAction(aboutAction);
    ui->menuBar->addMenu(helpMenu);
}

// The controls follow the values the canvas went back to. Their signals are
// blocked, since the canvas already holds these values; the value labels,
// which hear only those signals, are set here.
void moxelFilterWindow::showParameters(const filterParameters& parameters)
{
    const struct {
        QSlider* slider;
        QLabel* label;
        int value;
    } rows[] = {
        {ui->distSigmaSlider, ui->label_4, parameters.distSigma},
        {ui->colorSigmaSlider, ui->label_5, parameters.colSigma},
        {ui->edgeThresholdSlider, ui->label_7, parameters.edgeThreshold},
        {ui->quantizeLevelsSlider, ui->label_9, parameters.quantizeLevels},
    };
    for (const auto& row : rows) {
        const QSignalBlocker blocker(row.slider);
        row.slider->setValue(row.value);
        // Read back from the slider, which clamps to its range: on a slider ending at 50, a value
        // of 60 would show as 50 in both places.
        row.label->setNum(row.slider->value());
    }
    const QSignalBlocker blocker(ui->checkBox);
    ui->checkBox->setChecked(parameters.toQuantize);
}
