#pragma once

#include <QByteArray>
#include <vector>

namespace lykoro::bench {

// The fastest way libjpeg-turbo offers to make one prepared photo: decode at the largest of its
// 1/2, 1/4, 1/8 reductions that keeps the upright width at least maxWidth (fast integer
// transform and plain upsampling), nearest-pixel scaling to the final size with the upright turn
// in the same pass, and encoding at the quality into a buffer kept between runs.
class PhotoReference {
public:
    PhotoReference();
    ~PhotoReference();
    PhotoReference(const PhotoReference &) = delete;
    PhotoReference &operator=(const PhotoReference &) = delete;

    // `quarterTurns`: 0 for an upright photo, 1 for one stored a quarter turn to the left
    // (orientation mark 6), as the caller knows from how it made the photo.
    QByteArray prepare(const QByteArray &jpeg, int maxWidth, int quality, int quarterTurns);

private:
    void *m_decoder = nullptr;
    void *m_encoder = nullptr;
    std::vector<unsigned char> m_decoded;
    std::vector<unsigned char> m_scaled;
    unsigned char *m_jpeg = nullptr;
    unsigned long m_jpegCapacity = 0;
};

} // namespace lykoro::bench
