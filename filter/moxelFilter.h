#pragma once

#include "filterParameters.h"

#include <QImage>
#include <QString>
#include <opencv2/core.hpp>

// The filter behind the canvas: it owns the parameters, the working buffers of
// one picture and the full-size result, and re-runs only the stages a
// parameter change affects:
//
//   sourceImage -bilateral-> smoothedImage -+-edges-> edgeMax -threshold-> edgeMask -+
//                                           +-quantize or copy-> colorImage -------+-> resultImage
//
// After any sequence of calls, resultImage equals what a full pass with the
// current parameters produces. No widgets: the window's canvas and the batch
// tool both use it.
class moxelFilter {
public:
    // Starts with the given values, as the window's controls start with theirs
    // (the default colour sigma, 30, is even). The setters' rules apply to
    // every later change.
    explicit moxelFilter(const filterParameters& initial = {}) : parameters_(initial) {}

    // Stores the value; with a picture loaded, re-runs the stages it affects.
    // The sigma setters refuse every value that is not positive and odd
    // (nothing stored, nothing run) and return whether they took it.
    bool setDistSigma(int value);
    bool setColSigma(int value);
    void setEdgeThreshold(int value);
    void setToQuantize(bool value);
    void setQuantizeLevels(int value);

    // Takes a new picture and runs the full pass on it. Strong guarantee: if
    // memory runs out (std::bad_alloc) or OpenCV fails (cv::Exception), the
    // previous picture, parameters and result stay exactly as they were.
    // A null image is refused with std::invalid_argument.
    void setImage(QImage image);

    // Writes the result in the format its name's suffix names (writePicture).
    // False when nothing was written: no picture loaded, a suffix naming no
    // format, or a file that could not be written; `errorString` then says why.
    bool saveImage(const QString& fileName, QString* errorString = nullptr) const;

    bool hasImage() const { return hasImage_; }
    const filterParameters& parameters() const { return parameters_; }
    const QImage& resultImage() const { return buffers_.resultImage; }
    // Working size: the picture's height, and its width rounded up to a multiple of 4.
    cv::Size workingSize() const { return buffers_.sourceImage.size(); }

    // The stages' buffers, read-only, for tests and tools.
    struct buffers {
        cv::Mat sourceImage;    // CV_8UC3, the loaded picture at the working size
        cv::Mat smoothedImage;  // CV_8UC3, bilateral result
        cv::Mat edgeMax;        // CV_16UC1, strongest plane's |Gx| + |Gy|, times edgeScale
        cv::Mat edgeMask;       // CV_8UC1, 255 on the outline
        cv::Mat colorImage;     // CV_8UC3, quantized or plain smoothed colours
        QImage resultImage;     // RGB888, colour layer with the outline black
    };
    const buffers& workingBuffers() const { return buffers_; }

private:
    // Which stages a pass re-runs: full = everything; threshold = outline
    // mask; colour layer = quantize or copy. Every pass ends with the result.
    enum class pass { full, threshold, colourLayer };

    static buffers prepareBuffers(QImage& image);
    static void smooth(buffers& b, const filterParameters& p);
    static void makeResultWritable(buffers& b);
    static void run(buffers& b, const filterParameters& p, pass which);

    bool applyFilter(const filterParameters& next);
    void rerun(const filterParameters& next, pass which);

    buffers buffers_;
    filterParameters parameters_;
    bool hasImage_ = false;
};
