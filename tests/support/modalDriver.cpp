// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "modalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

// Polls every 10 ms for the active modal window, records what it shows in `seen` and hands it to
// the next prepared answer. The timer fires inside the window's own event loop, which is how code
// gets to run while the command that opened the window is still blocked. The functions further
// down build those answers as lambdas that work the window with simulated keys or a button click;
// on a mismatch they fail the test and close the window, so that the command can return.
modalDriver::modalDriver(QList<modalAnswer> answers)
    : answers(std::move(answers))
{
    connect(&timer, &QTimer::timeout, this, &modalDriver::poll);
    timer.start(10);
}

QStringList modalDriver::titles() const
{
    QStringList result;
    for (const modalSeen& s : seen)
        result << s.title;
    return result;
}

void modalDriver::poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    // `current` keeps a window that stays open from being recorded twice. As a QPointer it turns
    // null when that window is destroyed, so a later one at the same address counts as new.
    if (!modal || modal == current.data() || !modal->isVisible())
        return;
    current = modal;
    modalSeen& record = seen.emplace_back();
    record.className = QString::fromLatin1(modal->metaObject()->className());
    record.title = modal->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        record.text = box->text();
        record.icon = box->icon();
        record.buttons = box->standardButtons();
    }
    if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        record.directory = dialog->directory().absolutePath();
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            record.nameField = field->text();
        record.nameFilters = dialog->nameFilters();
        record.acceptMode = dialog->acceptMode();
        record.fileMode = dialog->fileMode();
        // Captures the record's index, since `seen` may have grown by the time the dialog hands
        // its name back.
        connect(dialog, &QFileDialog::fileSelected, this,
                [this, index = seen.size() - 1](const QString& name) { seen[index].chosen = name; });
    }
    if (answers.isEmpty()) {
        // reject(), not close(): a message box without an Escape button
        // ignores being closed.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        return;
    }
    // The answer leaves the list before it runs: one that waits runs the event loop, so poll() can
    // be entered again and must then find the following answer first.
    answers.takeFirst()(modal);
}

namespace {

modalAnswer typeNameInto(const QString& name, const QString& nameFilter, std::function<void()> afterChoosing)
{
    // Captures by copy, because the answer runs after this function has returned.
    return [=](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        auto* field = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!field) {
            QTest::qFail("expected a file dialog with a name field", __FILE__, __LINE__);
            modal->close();
            return;
        }
        if (!nameFilter.isEmpty())
            dialog->selectNameFilter(nameFilter);
        if (afterChoosing)
            QObject::connect(dialog, &QFileDialog::fileSelected, dialog, afterChoosing);
        // The dialog puts the keyboard focus into its name field once it is
        // the active window; a person types only then.
        if (!QTest::qWaitFor([&] { return QApplication::focusWidget() == field; })) {
            QTest::qFail("the name field never got the keyboard focus", __FILE__, __LINE__);
            dialog->reject();
            return;
        }
        field->clear();
        QTest::keyClicks(field, name);
        QTest::keyClick(field, Qt::Key_Return);
        // keyClick() delivers Return before it comes back, so a dialog still visible here has
        // refused the name.
        if (dialog->isVisible()) {
            QTest::qFail("the dialog did not take the typed name", __FILE__, __LINE__);
            dialog->reject();
        }
    };
}

} // namespace

modalAnswer typeName(const QString& name, const QString& nameFilter)
{
    return typeNameInto(name, nameFilter, {});
}

modalAnswer typeName(const QString& name, std::function<void()> afterChoosing)
{
    return typeNameInto(name, QString(), std::move(afterChoosing));
}

modalAnswer pressEscape()
{
    return [](QWidget* modal) {
        QTest::keyClick(modal, Qt::Key_Escape);
        if (modal->isVisible()) {
            QTest::qFail("Escape did not close the window", __FILE__, __LINE__);
            modal->close();
        }
    };
}

modalAnswer pressReturn()
{
    return [](QWidget* modal) {
        // Keys go to the focused child, or to the window itself when nothing in it has the focus.
        QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
        QTest::keyClick(target, Qt::Key_Return);
        if (modal->isVisible()) {
            QTest::qFail("Return did not close the window", __FILE__, __LINE__);
            modal->close();
        }
    };
}

modalAnswer pressButton(QMessageBox::StandardButton button)
{
    return [=](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box || !box->button(button)) {
            QTest::qFail("expected a message box with that button", __FILE__, __LINE__);
            modal->close();
            return;
        }
        box->button(button)->click();
    };
}
