#pragma once

#include <QString>

namespace lykoro {

// A coordinate as written in a request: plain decimal notation (never an exponent), the fewest
// digits that read back as the same double, and at least one digit after the point
// (59.3293, 18.0, -0.5, 0.0000001). Empty for a value that is not finite.
QString coordinateText(double value);

} // namespace lykoro
