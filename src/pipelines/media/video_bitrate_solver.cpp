/*
 * Searches for an encode of a video that fits a byte budget. The budget becomes a bitrate in
 * Search, the caller's operation encodes with it, and the bytes it reports are compared with the
 * target. A first miss at a frame size lowers the bitrate; a second one moves on to a smaller
 * frame. The smallest attempt is remembered with its settings, because the caller's output holds
 * the latest encode and the smallest may have to be made again.
 */
#include "pipelines/media/video_bitrate_solver.h"

#include <cmath>

namespace Tamble::VideoBitrateSolver {
namespace {

constexpr double kScaleStep = 0.8;
// Levels count the shrinking steps from the planned size at 0, so a frame shrinks at most twice,
// to about 0.64 of its long edge.
constexpr int kLastLevel = 2;
constexpr double kMinimumBitsPerPixel = 0.02;
constexpr qint64 kMinimumBitrate = 100000;
constexpr double kCorrectionMargin = 0.95;
constexpr int kSearchEncodes = 3;
constexpr int kSmallestScaledEdge = 160;

struct Attempt
{
    qint64 bytes = 0;
    qint64 bitrate = 0;
    int longEdge = 0;
    VideoPlan::Video video;
};

// A frame size with the bitrate and floor the budget gives it.
struct Candidate
{
    VideoPlan::Video video;
    qint64 bitrate = 0;
    qint64 floor = 0;
    int level = 0;
};

int longEdgeOf(const VideoPlan::Video &video)
{
    return std::max(video.width, video.height);
}

// Round half away from zero, then drop one from an odd value.
int evenRounded(double side)
{
    const auto rounded = qint64(std::round(side));
    return int(rounded - rounded % 2);
}

class Search
{
public:
    Search(const VideoPlan &plan, const MediaFacts &facts, qint64 target, VideoProfile::Tier tier)
        : m_plan(plan), m_facts(facts), m_target(target), m_tier(tier)
    {
    }

    // Bits per second the budget leaves for the video, whatever its size.
    qint64 budgetRate() const
    {
        // Room for what is neither picture nor sound: 2% of the target, but at least 64 KiB, which
        // governs targets below 3,276,800 bytes.
        const double reserve = std::max(double(m_target) * 0.02, 65536.0);
        double audioRate = 0;
        if (const auto *reencode = std::get_if<VideoPlan::Audio::Reencode>(&m_plan.audio.value)) {
            audioRate = double(reencode->bitrateKbps) * 1000;
        } else if (std::holds_alternative<VideoPlan::Audio::Passthrough>(m_plan.audio.value)) {
            for (const MediaFacts::AudioTrack &track : m_facts.audioTracks)
                audioRate += track.dataRate;
        }
        const double duration = m_facts.durationSeconds;
        // With 10,000,000 bytes, 60 seconds and 128 kbps of sound: (9,800,000 * 8 - 7,680,000) /
        // 60 gives 1,178,666 bits per second. The duration must be above 0, which solve checks
        // first.
        const double rate = std::trunc(((double(m_target) - reserve) * 8 - audioRate * duration) / duration);
        // Sound that uses up the whole budget gives 0, which sends plan towards smaller frames.
        // The upper bound keeps the conversion within qint64.
        return rate > 0 ? qint64(std::min(rate, 9.0e18)) : 0;
    }

    Candidate measure(const VideoPlan::Video &video, int level) const
    {
        Candidate candidate{video, 0, 0, level};
        // The tier's estimate is a ceiling: a generous budget does not raise the bitrate above it.
        candidate.bitrate = std::min(VideoPipeline::estimatedBitrate(m_tier, video, m_facts), budgetRate());
        const double fps = video.frameRateCap ? double(*video.frameRateCap) : std::trunc(double(m_facts.nominalFrameRate));
        const double pixels = std::max(double(video.width) * double(video.height), 1.0);
        // 1920 x 1080 at 30 frames per second gives a floor of 1,244,160 bits per second; small
        // frames are lifted to kMinimumBitrate below.
        const auto floor = qint64(std::trunc(std::max(fps, 1.0) * pixels * kMinimumBitsPerPixel));
        candidate.floor = std::max(floor, kMinimumBitrate);
        return candidate;
    }

    // From a size at `level`: the first size whose bitrate reaches its floor, shrinking step by
    // step; the last level takes its floor. None when the frame cannot shrink further.
    std::optional<Candidate> plan(const VideoPlan::Video &video, int level) const
    {
        Candidate candidate = measure(video, level);
        while (candidate.bitrate < candidate.floor) {
            // At the last level the floor wins over the budget, so the encode may exceed the
            // target; the loop in solve finds that out by measuring.
            if (candidate.level >= kLastLevel) {
                candidate.bitrate = candidate.floor;
                break;
            }
            const auto smaller = scaled(candidate.video, kScaleStep);
            if (!smaller)
                return std::nullopt;
            candidate = measure(*smaller, candidate.level + 1);
        }
        return candidate;
    }

    VideoPlan withVideo(const VideoPlan::Video &video) const
    {
        VideoPlan plan = m_plan;
        plan.mode = VideoPlan::Mode::reencode(video);
        return plan;
    }

private:
    // Held by reference: the plan and facts given to solve must outlive the search.
    const VideoPlan &m_plan;
    const MediaFacts &m_facts;
    qint64 m_target;
    VideoProfile::Tier m_tier;
};

} // namespace

std::optional<VideoPlan::Video> scaled(const VideoPlan::Video &video, double factor)
{
    const auto targetEdge = qint64(std::trunc(double(longEdgeOf(video)) * factor));
    if (targetEdge < kSmallestScaledEdge)
        return std::nullopt;
    double width = std::max(video.width, 2);
    double height = std::max(video.height, 2);
    const double currentEdge = std::max(width, height);
    // A factor of 1 or more does not enlarge; the sides then change through rounding and the
    // minimum of 2 alone.
    if (double(targetEdge) < currentEdge) {
        const double ratio = double(targetEdge) / currentEdge;
        width *= ratio;
        height *= ratio;
    }
    VideoPlan::Video smaller = video;
    // 1536 x 864 times 0.8 has a target edge of 1228; the height becomes 690.75, rounds to 691 and
    // drops to 690.
    smaller.width = std::max(evenRounded(width), 2);
    smaller.height = std::max(evenRounded(height), 2);
    if (smaller.width == video.width && smaller.height == video.height)
        return std::nullopt;
    return smaller;
}

VideoPipeline::Result<Outcome> solve(const VideoPlan &plan, const MediaFacts &facts, qint64 targetBytes,
                                     VideoProfile::Tier tier, const Encode &encode)
{
    const VideoPlan::Video *planned = plan.mode.reencoded();
    // The negated comparison also catches a duration that is not a number, which would otherwise
    // reach the division in budgetRate.
    if (!planned || !(facts.durationSeconds > 0)) {
        // Nothing to choose: one encode as planned.
        auto bytes = encode(plan, 0);
        if (!bytes)
            return std::unexpected(bytes.error());
        const auto edge = std::max(facts.encodedSize.width, facts.encodedSize.height);
        return Outcome{*bytes, *bytes <= targetBytes, qint64(facts.videoDataRate), int(edge), 1};
    }

    const Search search(plan, facts, targetBytes, tier);
    // Without a candidate nothing is encoded, and the outcome keeps its defaults: target not
    // reached, no attempts.
    std::optional<Candidate> candidate = search.plan(*planned, 0);
    if (!candidate)
        return Outcome{};

    int encodes = 0;
    int sinceSizeChosen = 0;
    std::optional<Attempt> best;
    qint64 lastBytes = 0;
    for (;;) {
        auto bytes = encode(search.withVideo(candidate->video), candidate->bitrate);
        if (!bytes)
            return std::unexpected(bytes.error());
        ++encodes;
        ++sinceSizeChosen;
        lastBytes = *bytes;
        if (!best || *bytes < best->bytes)
            best = Attempt{*bytes, candidate->bitrate, longEdgeOf(candidate->video), candidate->video};
        if (*bytes <= targetBytes)
            return Outcome{*bytes, true, candidate->bitrate, longEdgeOf(candidate->video), encodes};

        // Scales the bitrate by how far the size missed, with 5% to spare: 2,000,000 bits per
        // second that wrote 12,500,000 bytes for a target of 10,000,000 become 1,520,000.
        const auto corrected = qint64(std::trunc(double(candidate->bitrate) * double(targetBytes)
                                                 / double(std::max<qint64>(*bytes, 1)) * kCorrectionMargin));
        if (sinceSizeChosen == 2) {
            // The bitrate alone did not get there: a smaller frame, as long as one is left.
            if (candidate->level >= kLastLevel)
                break;
            const auto smaller = scaled(candidate->video, kScaleStep);
            if (!smaller)
                break;
            // The smaller frame is measured afresh, starting from the lower of estimate and
            // budget, and may shrink again before it is encoded.
            const auto next = search.plan(*smaller, candidate->level + 1);
            if (!next)
                break;
            candidate = next;
            sinceSizeChosen = 0;
        } else {
            candidate->bitrate = std::max(corrected, candidate->floor);
        }
        // Three misses are thus two encodes at the first size and one at the next; the settings
        // just chosen for a fourth are dropped.
        if (encodes >= kSearchEncodes)
            break;
    }

    if (best->bytes != lastBytes) {
        // The output holds the last encode; the smallest one is made again.
        auto bytes = encode(search.withVideo(best->video), best->bitrate);
        if (!bytes)
            return std::unexpected(bytes.error());
        return Outcome{*bytes, *bytes > 0 && *bytes <= targetBytes, best->bitrate, best->longEdge, encodes + 1};
    }
    // An encode that fit has already returned from the loop, so the last encode being the smallest
    // means the target was missed.
    return Outcome{lastBytes, lastBytes > 0 && lastBytes <= targetBytes, best->bitrate, best->longEdge, encodes};
}

} // namespace Tamble::VideoBitrateSolver
