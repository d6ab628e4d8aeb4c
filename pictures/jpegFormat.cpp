// SPDX-FileCopyrightText: The MoxelFilter developers
// SPDX-License-Identifier: GPL-3.0-or-later

// JPEG: our own decoder where this build has one, Qt's reader elsewhere;
// both hand libjpeg an end marker where the data ends, so a progressive
// picture cut between two scans looks whole to them.

#include "jpegFormat.h"

#include "decoderMessages.h"
#include "headerBytes.h"
#include "jpegDecoder.h"
#include "pictureFormat.h"

#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <vector>

// The category of Qt's JPEG reader, whose warnings ours repeats.
Q_LOGGING_CATEGORY(jpegReaderCategory, "qt.gui.imageio.jpeg")

namespace {

constexpr int startOfImage = 0xd8, endOfImage = 0xd9, startOfScan = 0xda;

bool isStartOfFrame(int marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Markers that stand alone, with no length: restarts, and a zero or a fill
// byte after 0xff inside the coded data.
bool standsAlone(int marker)
{
    return marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7);
}

class jpegRules : public pictureFormat {
protected:
    // A picture is sent as scans: a progressive one's each a band of
    // coefficients to some bit of precision, a sequential one's each all of
    // some components. A file whose scans, as far as it holds them, leave a
    // coefficient of a component short of its last bit ended before its last
    // scan. A file that reaches its end marker is whole; one cut inside a
    // scan libjpeg tells cut itself.
    QString cutShortReason(QIODevice& file, QSize) const override
    {
        const qint64 size = file.size();
        if (readAt(file, size - 2, 2) == QByteArray("\xff\xd9", 2))
            return {};
        bufferedBytes bytes(file);
        if (bytes.at(0) != 0xff || bytes.at(1) != startOfImage)
            return {};
        bool progressive = false;
        std::vector<int> components;
        // The lowest bit each coefficient of each component was sent to;
        // 64 for none yet.
        std::vector<std::array<int, 64>> lowestBit;
        for (qint64 at = 2;;) {
            const int byte = bytes.at(at);
            if (byte < 0)
                break;
            if (byte != 0xff) {
                ++at; // coded data
                continue;
            }
            const int marker = bytes.at(at + 1);
            if (marker < 0)
                break;
            if (marker == 0xff || standsAlone(marker)) {
                at += marker == 0xff ? 1 : 2;
                continue;
            }
            if (marker == endOfImage)
                return {};
            const int high = bytes.at(at + 2), low = bytes.at(at + 3);
            if (high < 0 || low < 0)
                break;
            const qint64 segment = at + 4;
            if (isStartOfFrame(marker)) {
                progressive = (marker & 3) == 2;
                const int count = std::max(bytes.at(segment + 5), 0);
                for (int i = 0; i < count; ++i)
                    components.push_back(bytes.at(segment + 6 + 3 * i));
                lowestBit.assign(components.size(), {});
                for (std::array<int, 64>& bits : lowestBit)
                    bits.fill(64);
            } else if (marker == startOfScan) {
                const int count = std::max(bytes.at(segment), 0);
                const qint64 band = segment + 1 + 2 * count;
                const int first = progressive ? bytes.at(band) : 0;
                const int last = progressive ? std::min(bytes.at(band + 1), 63) : 63;
                const int bit = progressive ? bytes.at(band + 2) & 15 : 0;
                for (int i = 0; i < count && first >= 0; ++i) {
                    const auto found = std::find(components.begin(), components.end(), bytes.at(segment + 1 + 2 * i));
                    if (found == components.end())
                        continue;
                    std::array<int, 64>& bits = lowestBit[size_t(found - components.begin())];
                    for (int k = first; k <= last; ++k)
                        bits[size_t(k)] = std::min(bits[size_t(k)], bit);
                }
            }
            at = segment + (high << 8 | low) - 2;
        }
        for (const std::array<int, 64>& bits : lowestBit)
            if (std::any_of(bits.begin(), bits.end(), [](int bit) { return bit > 0; }))
                return QStringLiteral("JPEG data ends before its last scan");
        return {};
    }

    // A JFIF segment, which must come first, with a density in real units;
    // a zero says nothing.
    bool resolutionStated(QIODevice& file) const override
    {
        const QByteArray head = readAt(file, 0, 18);
        return head.size() == 18 && quint8(head[2]) == 0xff && quint8(head[3]) == 0xe0
            && head.mid(6, 5) == QByteArray("JFIF", 5) && (head[13] == 1 || head[13] == 2)
            && bigEndian(head, 14, 2) > 0 && bigEndian(head, 16, 2) > 0;
    }
};

} // namespace

const pictureFormat& jpegFormat()
{
    static const jpegRules rules;
    return rules;
}

std::optional<workingPictureReading> decodeJpegIntoBuffer(QIODevice& file, QImageReader& reader, int maxMegapixels,
                                                          const decoderMessages& messages,
                                                          const sourceBufferMaker& makeBuffer,
                                                          const std::function<void(double)>& progress,
                                                          const rowsArrived& arrived,
                                                          const std::function<bool()>& stopRequested,
                                                          bool* readerSpoilt)
{
    *readerSpoilt = false;
    // Qt's reader has read the header: it tells the turn as it would apply it.
    const QImageIOHandler::Transformations turn = reader.transformation();
    const qint64 qtReaderAt = file.pos();
    std::optional<workingPictureReading> reading;
    {
        jpegDecoder decoder(file);
        if (!decoder.isReady()) {
            *readerSpoilt = !file.seek(qtReaderAt);
            return std::nullopt;
        }
        *readerSpoilt = true;
        const QSize size = jpegDecoder::turnedSize(decoder.storedSize(), turn);
        if (const QString reason = tooManyPixelsReason(size, maxMegapixels); !reason.isEmpty()) {
            reading.emplace();
            reading->problem = reason;
            return reading;
        }
        cv::Mat source = makeBuffer(size);
        // Stored rows land top-down unless the turn flips or transposes them.
        const bool topDown = !turn.testFlag(QImageIOHandler::TransformationFlip)
            && !turn.testFlag(QImageIOHandler::TransformationRotate90);
        const auto rowsDone = [&progress, &arrived, &stopRequested, topDown](int done, int rows) {
            // Between libjpeg's calls: the decoder's destructor releases it.
            if (stopRequested && stopRequested())
                throw readingStopped();
            if (progress)
                progress(double(done) / rows);
            if (arrived && topDown)
                arrived(done);
        };
        if (!decoder.decode(source, turn, rowsDone))
            return std::nullopt;
        // Said as Qt's reader says it, and heard the same way.
        for (const QString& warning : decoder.warnings())
            qCWarning(jpegReaderCategory, "%s", qUtf8Printable(warning));
        reading.emplace();
        reading->source = std::move(source);
        if (const QByteArray profile = decoder.iccProfile(); !profile.isEmpty())
            reading->traits.colourSpace = QColorSpace::fromIccProfile(profile);
        reading->traits.dotsPerMeter = decoder.dotsPerMeter();
        QStringList damage = messages.damage();
        if (const QString cut = jpegFormat().cutShortDamage(file, size); !cut.isEmpty())
            damage << cut;
        reading->damage = damage.join(QStringLiteral("; "));
    }
    return reading;
}
