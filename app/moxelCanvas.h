#pragma once

#include "filterParameters.h"

#include <QImage>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include <functional>

class moxelFilterWorker;

// The picture area of the main window. It keeps the values the controls
// stored, hands the work to a filter worker on a thread of its own, and
// shows the last finished result stretched to its whole size; the window
// never waits for a pass. Until the first picture is opened a control change
// only stores its value. Anything that runs longer than a moment shows a
// busy cursor over the canvas and a status text (statusChanged).
class moxelCanvas : public QLabel {
    Q_OBJECT

public:
    moxelCanvas();
    ~moxelCanvas() override;

    // Reads the file and filters it beside the window; the latest Open wins.
    // Answered by the new result on screen or by openFailed().
    void openFile(const QString& fileName);
    // The same with a picture already read (not null).
    void setImage(QImage image);
    // Writes the result for the values stored now and the picture opened
    // last, once what is pending has run; answered by saveFinished().
    void saveImage(const QString& fileName);

    // A result is on screen.
    bool hasImage() const { return !resultImage_.isNull(); }
    // A picture is open or being opened: there is, or will be, something to save.
    bool hasPicture() const { return pictureRequested_; }
    // Something is pending: an Open, a pass or a save.
    bool isBusy() const;
    // The values the controls stored; the result on screen catches up with them.
    const filterParameters& parameters() const { return parameters_; }
    // The last finished result (full size), the values it was made with, and
    // what the canvas paints.
    const QImage& resultImage() const { return resultImage_; }
    const filterParameters& resultParameters() const { return resultParameters_; }
    const QImage& displayImage() const { return displayImage_; }
    // Passes the worker has started (one stopped early counts too).
    int passesStarted() const;

    // Tests: `probe` runs before every row band of every later pass, on the
    // filter's threads (to slow a pass down, or to make a band fail).
    void setBandProbe(std::function<void()> probe);

signals:
    // A control change could not be filtered (out of memory); the previous
    // result stays on screen. `reason` is for the user.
    void filterFailed(const QString& reason);
    // The picture could not be opened: unreadable (`reason` empty) or not
    // filtered. The previous picture and result stay.
    void openFailed(const QString& fileName, const QString& reason);
    void saveFinished(const QString& fileName, bool written, const QString& reason);
    // What is running, for the status bar; empty when nothing is.
    void statusChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

protected slots:
    void setEdgeThreshold(int value);
    void setToQuantize(bool value);
    void setQuantizeLevels(int value);
    void setDistSigma(int value);
    void setColSigma(int value);

private:
    quint64 nextTicket();
    void requestPass();
    void requestOpen(const QString& fileName, QImage image);
    void showResult(quint64 ticket, const QImage& result, const filterParameters& parameters);
    void takeFailure(quint64 ticket, bool opening, const QString& fileName, const QString& reason,
                     const filterParameters& kept);
    void takeProgress(quint64 ticket, int percent);
    void takeSaved(quint64 saveNumber, const QString& fileName, bool written, const QString& reason);
    void workStarted();
    void settle();
    void showBusy();
    QString statusText() const;
    void refreshDisplay();

    filterParameters parameters_;
    filterParameters resultParameters_;
    QImage resultImage_;
    QImage displayImage_;

    bool pictureRequested_ = false;
    quint64 requested_ = 0;     // latest ticket sent
    quint64 answered_ = 0;      // latest ticket answered
    quint64 shown_ = 0;         // ticket of the result on screen
    quint64 openTicket_ = 0;    // ticket of the latest Open
    bool openPending_ = false;
    QString openingName_;
    quint64 savesSent_ = 0;
    quint64 savesAnswered_ = 0;
    QString savingName_;
    int percent_ = 0;

    QTimer busyDelay_;
    bool showingBusy_ = false;

    QThread thread_;
    moxelFilterWorker* worker_;
};
