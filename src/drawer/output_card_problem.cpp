/*
 * Gathers the skip reasons of one target across a group's items, tallies them by their localized
 * text and builds one line from the commonest. Items without an output for the target are passed
 * over, yet still count in the group total the text is given.
 */
#include "drawer/output_card_problem.h"

#include "platform/localization.h"
#include "platform/localized_count.h"

#include <QList>

namespace Tamble {

std::optional<OutputCardProblem> OutputCardProblem::of(const QueueGroup &group, const QUuid &targetID)
{
    QList<SkipReason> reasons;
    for (const QueueItem &item : group.items) {
        const auto output = std::find_if(item.outputs.cbegin(), item.outputs.cend(),
                                         [&](const QueueOutput &o) { return o.targetID == targetID; });
        if (output == item.outputs.cend())
            continue;
        // What the run made of the output counts over what was planned for it.
        if (output->outcome) {
            if (const SkipReason *reason = output->outcome->skipReason())
                reasons.append(*reason);
        } else if (const SkipReason *reason = output->preview.skipReason()) {
            reasons.append(*reason);
        }
    }
    if (reasons.isEmpty())
        return std::nullopt;

    // Reasons are grouped by what the user would read, so two that give the same text count as
    // one.
    QList<std::pair<QString, int>> counts; // in the order the texts are first met
    for (const SkipReason &reason : std::as_const(reasons)) {
        const QString text = reason.localizedText();
        auto found = std::find_if(counts.begin(), counts.end(), [&](const auto &entry) { return entry.first == text; });
        if (found == counts.end())
            counts.append({text, 1});
        else
            ++found->second;
    }
    // max_element returns the first of equal maxima, so with two texts counted 2 and 2 the one met
    // first is named.
    const auto commonest = std::max_element(counts.cbegin(), counts.cend(),
                                            [](const auto &a, const auto &b) { return a.second < b.second; });
    // One reason of another kind is enough to make the line a warning. The list cannot be empty
    // here, where all_of would be true.
    const bool neutral = std::all_of(reasons.cbegin(), reasons.cend(), [](const SkipReason &reason) {
        return reason.is(SkipReason::Case::alreadyConverted) || reason.is(SkipReason::Case::alreadySmallEnough);
    });
    return OutputCardProblem{localizedCount("inspector.output.skipped %lld %lld %@", reasons.size(), reasons.size(), group.items.size(),
                                       commonest->first),
                             neutral};
}

} // namespace Tamble
