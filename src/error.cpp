/*
 * Builds an Error, storing a UTF-8 copy of its text for what().
 */
#include "error.h"

namespace lykoro {

Error::Error(QString text, int status, QString code)
    : m_text(std::move(text))
    , m_status(status)
    , m_code(std::move(code))
    , m_utf8(m_text.toUtf8())
{
}

} // namespace lykoro
