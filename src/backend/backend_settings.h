#pragma once

#include <QString>
#include <QUrl>

namespace lykoro {

// Where the backend lives and the key that opens it. Both come from the deployment settings;
// the client has no values of its own.
struct BackendSettings {
    QUrl baseUrl;
    QString publishableKey;
};

} // namespace lykoro
