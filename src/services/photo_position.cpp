#include "photo_position.h"

#include <cmath>
#include <libexif/exif-data.h>
#include <limits>

namespace lykoro {

namespace {

// Releases the parsed Exif data at the end of the scope.
struct ExifHolder {
    ExifData *data = nullptr;
    ~ExifHolder()
    {
        if (data)
            exif_data_unref(data);
    }
};

// The GPS tags are plain numbers in libexif (they share values with other folders' tags).

// The first character of an ASCII entry, or 0.
char refOf(ExifContent *gps, int tag)
{
    ExifEntry *entry = exif_content_get_entry(gps, static_cast<ExifTag>(tag));
    if (!entry || entry->format != EXIF_FORMAT_ASCII || entry->size < 1 || !entry->data)
        return 0;
    return char(entry->data[0]);
}

// Degrees, minutes and seconds as three rationals, in degrees; nothing when malformed.
std::optional<double> degreesOf(ExifContent *gps, int tag, ExifByteOrder order)
{
    ExifEntry *entry = exif_content_get_entry(gps, static_cast<ExifTag>(tag));
    const unsigned rationalSize = unsigned(exif_format_get_size(EXIF_FORMAT_RATIONAL));
    if (!entry || entry->format != EXIF_FORMAT_RATIONAL || entry->components != 3 || !entry->data
        || entry->size < 3 * rationalSize)
        return std::nullopt;
    double value = 0;
    double unit = 1;
    for (unsigned i = 0; i < 3; ++i) {
        const ExifRational part = exif_get_rational(entry->data + i * rationalSize, order);
        if (part.denominator == 0)
            return std::nullopt;
        value += double(part.numerator) / double(part.denominator) / unit;
        unit *= 60;
    }
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<PhotoPosition> photoPosition(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > qsizetype(std::numeric_limits<unsigned int>::max()))
        return std::nullopt;
    ExifHolder exif;
    exif.data = exif_data_new();
    if (!exif.data)
        return std::nullopt;
    // Read as stored: nothing is added or repaired, and maker notes are not needed.
    exif_data_unset_option(exif.data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.data, reinterpret_cast<const unsigned char *>(bytes.constData()),
        static_cast<unsigned int>(bytes.size()));
    ExifContent *gps = exif.data->ifd[EXIF_IFD_GPS];
    if (!gps || gps->count == 0)
        return std::nullopt;
    // "V" marks a measurement the receiver itself calls void.
    if (refOf(gps, EXIF_TAG_GPS_STATUS) == 'V')
        return std::nullopt;

    const ExifByteOrder order = exif_data_get_byte_order(exif.data);
    const std::optional<double> lat = degreesOf(gps, EXIF_TAG_GPS_LATITUDE, order);
    const std::optional<double> lon = degreesOf(gps, EXIF_TAG_GPS_LONGITUDE, order);
    const char latRef = refOf(gps, EXIF_TAG_GPS_LATITUDE_REF);
    const char lonRef = refOf(gps, EXIF_TAG_GPS_LONGITUDE_REF);
    if (!lat || !lon || (latRef != 'N' && latRef != 'S') || (lonRef != 'E' && lonRef != 'W'))
        return std::nullopt;
    if (*lat > 90 || *lon > 180 || (*lat == 0 && *lon == 0))
        return std::nullopt;
    return PhotoPosition{latRef == 'S' ? -*lat : *lat, lonRef == 'W' ? -*lon : *lon};
}

} // namespace lykoro
