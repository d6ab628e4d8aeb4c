// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>

class QWidget;

// What a test saw of one modal window while a command ran.
struct modalSeen {
    QString className;
    QString title;
    QString text;                 // message boxes
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString directory;            // file dialogs: where they started
    QString nameField;            // file dialogs: the name they offered
    QStringList nameFilters;
    QFileDialog::AcceptMode acceptMode = QFileDialog::AcceptOpen;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QString chosen;               // file dialogs: the name they handed back
};

using modalAnswer = std::function<void(QWidget* modal)>;

// Answers the modal windows a command opens, one prepared answer each, from a
// timer that runs inside their own event loops. A window nobody expected is
// recorded and closed, so a wrong command fails the test instead of hanging it.
class modalDriver : public QObject {
public:
    explicit modalDriver(QList<modalAnswer> answers);

    std::deque<modalSeen> seen;
    bool allAnswered() const { return answers.isEmpty(); }
    QStringList titles() const;

private:
    void poll();

    QList<modalAnswer> answers;
    QPointer<QWidget> current;
    QTimer timer;
};

// Types the name into the file dialog's name field and presses Return, as a
// person would; first picks the dialog's type, when one is given.
modalAnswer typeName(const QString& name, const QString& nameFilter = QString());
// The same, and runs `afterChoosing` the moment the dialog hands the name back.
modalAnswer typeName(const QString& name, std::function<void()> afterChoosing);

modalAnswer pressEscape();
// Return on whatever has the keyboard focus in the window (its default button).
modalAnswer pressReturn();
modalAnswer pressButton(QMessageBox::StandardButton button);
