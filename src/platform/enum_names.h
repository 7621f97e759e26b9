#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace Tamble {

// Closed vocabularies are stored by name. A vocabulary opts in by specialising EnumNames with
// its cases in declaration order; name() and fromName() then work for it.
template <typename E>
struct EnumNames;

template <typename E>
QString name(E value)
{
    for (const auto &[v, n] : EnumNames<E>::cases) {
        if (v == value)
            return QString::fromLatin1(n);
    }
    return {};
}

template <typename E>
std::optional<E> fromName(QStringView text)
{
    for (const auto &[v, n] : EnumNames<E>::cases) {
        if (text == QLatin1StringView(n))
            return v;
    }
    return std::nullopt;
}

template <typename E>
auto allCases()
{
    std::array<E, std::tuple_size_v<std::remove_cvref_t<decltype(EnumNames<E>::cases)>>> out{};
    std::size_t i = 0;
    for (const auto &entry : EnumNames<E>::cases)
        out[i++] = entry.first;
    return out;
}

} // namespace Tamble
