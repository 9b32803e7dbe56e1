#include "format_bridge.h"

#include "error.h"
#include "format/tag_color.h"
#include "format/time_fmt.h"
#include "logging.h"

namespace lykoro {

FormatBridge::FormatBridge(QObject *parent)
    : QObject(parent)
{
}

QString FormatBridge::full(const QDateTime &date) const
{
    try {
        return TimeFmt::full(date);
    } catch (const Error &error) {
        qCWarning(lcUi).noquote() << "A time could not be shown:" << logging::described(error);
        return {};
    }
}

QString FormatBridge::ago(const QDateTime &date) const
{
    try {
        return TimeFmt::ago(date);
    } catch (const Error &error) {
        qCWarning(lcUi).noquote() << "A time could not be shown:" << logging::described(error);
        return {};
    }
}

QString FormatBridge::agoAt(const QDateTime &date, const QDateTime &now) const
{
    try {
        return TimeFmt::ago(date, now, TimeFmt::sthlm());
    } catch (const Error &error) {
        qCWarning(lcUi).noquote() << "A time could not be shown:" << logging::described(error);
        return {};
    }
}

QColor FormatBridge::tagColor(const QString &tag) const
{
    return lykoro::tagColor(tag);
}

} // namespace lykoro
