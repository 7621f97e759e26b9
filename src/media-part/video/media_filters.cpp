/*
 * Builds libavfilter graphs for pictures and sound, and the filter text that goes into them. The
 * text helpers return an empty string when nothing needs doing, chain() drops those, and build()
 * turns a wholly empty chain into a pass-through. A graph is described from a sample frame, so its
 * source takes that frame's size, format and time base. Every failure in build() yields a Graph
 * that tests false; test it before push() or pull(), which use its source and sink unchecked.
 */
#include "media-part/video/media_filters.h"

#include "media-part/video/ffmpeg_support.h"
#include "pipelines/work_threads.h"

#include <cmath>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
}

namespace Tamble::MediaFilters {
namespace {

// Builds "source -> chain -> sink"; an empty chain passes frames through.
Graph build(const char *sourceName, const QByteArray &sourceArguments, const char *sinkName, const QByteArray &chain)
{
    FFmpeg::routeLogging();
    Graph graph;
    graph.graph.reset(avfilter_graph_alloc());
    if (!graph.graph)
        return {};
    // Set before any filter is created, as filters take their threading from the graph when they
    // are initialised.
    graph.graph->nb_threads = WorkThreads::current();
    if (avfilter_graph_create_filter(&graph.source, avfilter_get_by_name(sourceName), "in",
                                     sourceArguments.constData(), nullptr, graph.graph.get())
            < 0
        || avfilter_graph_create_filter(&graph.sink, avfilter_get_by_name(sinkName), "out", nullptr, nullptr,
                                        graph.graph.get())
               < 0)
        return {};

    AVFilterInOut *outputs = avfilter_inout_alloc();
    AVFilterInOut *inputs = avfilter_inout_alloc();
    if (!outputs || !inputs) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        return {};
    }
    // The names are seen from outside the chain: the source's open output feeds the chain's "in",
    // and the chain's "out" feeds the sink. They are duplicated because avfilter_inout_free frees
    // them.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = graph.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = graph.sink;
    const bool audio = QByteArrayView(sourceName) == "abuffer";
    // The parser needs at least one filter, and the pass-through must match the media type:
    // "anull" for sound, "null" for pictures.
    const QByteArray description = !chain.isEmpty() ? chain : audio ? QByteArrayLiteral("anull") : QByteArrayLiteral("null");
    const int parsed = avfilter_graph_parse_ptr(graph.graph.get(), description.constData(), &inputs, &outputs, nullptr);
    // Parsing moves both pointers on to whatever is still unlinked, so they are freed here whether
    // it succeeded or not.
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (parsed < 0 || avfilter_graph_config(graph.graph.get(), nullptr) < 0)
        return {};
    return graph;
}

} // namespace

int Graph::push(AVFrame *frame)
{
    // With KEEP_REF the caller's frame keeps its data; without it the source would take the
    // references over and leave the frame blank.
    return av_buffersrc_add_frame_flags(source, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
}

int Graph::pull(AVFrame *frame)
{
    return av_buffersink_get_frame(sink, frame);
}

AVRational Graph::outputTimeBase() const
{
    // Filters may change the time base, so the stamps of pulled frames count in this one, not in
    // the one given to the source.
    return av_buffersink_get_time_base(sink);
}

Graph videoGraph(const AVFrame &frame, AVRational timeBase, const QByteArray &chain)
{
    // An unknown aspect has a numerator of 0 and is taken as square pixels.
    const AVRational aspect = frame.sample_aspect_ratio.num > 0 ? frame.sample_aspect_ratio : AVRational{1, 1};
    const QByteArray arguments = QStringLiteral("video_size=%1x%2:pix_fmt=%3:time_base=%4/%5:pixel_aspect=%6/%7")
                                     .arg(frame.width)
                                     .arg(frame.height)
                                     .arg(frame.format)
                                     .arg(timeBase.num)
                                     .arg(timeBase.den)
                                     .arg(aspect.num)
                                     .arg(aspect.den)
                                     .toLatin1();
    return build("buffer", arguments, "buffersink", chain);
}

Graph audioGraph(const AVFrame &frame, AVRational timeBase, const QByteArray &chain, int frameSize)
{
    char layout[128] = {};
    // A layout without a known channel order is given as a bare count, such as "6 channels"; a
    // count of 0 becomes 1.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels <= 0)
        std::snprintf(layout, sizeof layout, "%d channels", std::max(frame.ch_layout.nb_channels, 1));
    else
        av_channel_layout_describe(&frame.ch_layout, layout, sizeof layout);
    const QByteArray arguments = QStringLiteral("time_base=%1/%2:sample_rate=%3:sample_fmt=%4:channel_layout=%5")
                                     .arg(timeBase.num)
                                     .arg(timeBase.den)
                                     .arg(frame.sample_rate)
                                     .arg(QString::fromLatin1(av_get_sample_fmt_name(AVSampleFormat(frame.format))))
                                     .arg(QString::fromLatin1(layout))
                                     .toLatin1();
    Graph graph = build("abuffer", arguments, "abuffersink", chain);
    // Set on the finished graph, since it acts on the sink's configured input. With 1024, 2500
    // samples come out as 1024, 1024 and 452.
    if (graph && frameSize > 0)
        av_buffersink_set_frame_size(graph.sink, unsigned(frameSize));
    return graph;
}

QByteArray orientationFilters(const AffineTransform &transform)
{
    // Allows for rounding in stored matrices: 0.9995 counts as 1, while 0.7071 from a 45 degree
    // turn matches nothing and leaves the picture unturned.
    const auto unit = [](double value) -> std::optional<int> {
        for (int candidate : {-1, 0, 1}) {
            if (std::abs(value - candidate) < 1e-3)
                return candidate;
        }
        return std::nullopt;
    };
    const auto a = unit(transform.a), b = unit(transform.b), c = unit(transform.c), d = unit(transform.d);
    if (!a || !b || !c || !d)
        return {};
    // A point (x, y) of the stored picture is shown at (a x + c y, b x + d y), y pointing down.
    const std::tuple<int, int, int, int, const char *> table[] = {
        {1, 0, 0, 1, ""},
        {-1, 0, 0, -1, "hflip,vflip"},
        {0, 1, -1, 0, "transpose=clock"},
        {0, -1, 1, 0, "transpose=cclock"},
        {-1, 0, 0, 1, "hflip"},
        {1, 0, 0, -1, "vflip"},
        {0, 1, 1, 0, "transpose=cclock_flip"},
        {0, -1, -1, 0, "transpose=clock_flip"},
    };
    // For (0, 1, -1, 0) a step right (1, 0) lands on (0, 1), down, and a step down lands on (-1,
    // 0), left: a clockwise quarter turn. toImage() looks for "transpose" in the result to swap
    // width and height.
    for (const auto &[ta, tb, tc, td, filters] : table) {
        if (*a == ta && *b == tb && *c == tc && *d == td)
            return QByteArray(filters);
    }
    return {};
}

QByteArray toneMapFilters(MediaFacts::TransferFunction transfer)
{
    const char *input = nullptr;
    switch (transfer) {
    case MediaFacts::TransferFunction::sdr: return {};
    case MediaFacts::TransferFunction::hlg: input = "arib-std-b67"; break;
    case MediaFacts::TransferFunction::pq: input = "smpte2084"; break;
    }
    // Linear light from BT.2020, tone-mapped in floating point, then BT.709 primaries, transfer
    // and matrix in the video range.
    return QByteArrayLiteral("zscale=tin=") + input
           + ":pin=bt2020:min=bt2020nc:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
             "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=tv";
}

MediaFacts::TransferFunction transferOf(const AVFrame &frame)
{
    switch (frame.color_trc) {
    case AVCOL_TRC_ARIB_STD_B67: return MediaFacts::TransferFunction::hlg;
    case AVCOL_TRC_SMPTE2084: return MediaFacts::TransferFunction::pq;
    // Untagged frames land here too, and so get no tone mapping.
    default: return MediaFacts::TransferFunction::sdr;
    }
}

QByteArray chain(std::initializer_list<QByteArray> filters)
{
    QByteArray joined;
    for (const QByteArray &filter : filters) {
        // An empty entry would leave a stray comma that the graph parser rejects; "hflip", "" and
        // "setsar=1" give "hflip,setsar=1".
        if (filter.isEmpty())
            continue;
        if (!joined.isEmpty())
            joined += ',';
        joined += filter;
    }
    return joined;
}

} // namespace Tamble::MediaFilters
