#pragma once

#include "pipelines/media/media_facts.h"

#include <QByteArray>

#include <memory>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

// Small filter graphs of libavfilter: one source, a chain described in FFmpeg's filter syntax, one
// sink. Built from the first decoded frame, so the chain sees what the decoder really gives.
namespace Tamble::MediaFilters {

struct GraphDeleter
{
    void operator()(AVFilterGraph *graph) const { avfilter_graph_free(&graph); }
};

struct Graph
{
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph;
    AVFilterContext *source = nullptr; // owned by the graph
    AVFilterContext *sink = nullptr;

    explicit operator bool() const { return graph != nullptr; }
    // Hands a frame to the chain (null: no more frames); FFmpeg's error code when refused.
    int push(AVFrame *frame);
    // The next frame out of the chain into `frame`: 0, AVERROR(EAGAIN) until more is pushed, or
    // AVERROR_EOF after the last.
    int pull(AVFrame *frame);
    AVRational outputTimeBase() const;
};

// A chain for pictures like `frame`, stamped in `timeBase`.
Graph videoGraph(const AVFrame &frame, AVRational timeBase, const QByteArray &chain);
// A chain for sound like `frame`; `frameSize` above 0 makes every frame but the last that long.
Graph audioGraph(const AVFrame &frame, AVRational timeBase, const QByteArray &chain, int frameSize);

// The filters that turn stored pictures the way a track's transform shows them (right angles and
// mirror images); empty for the identity or any other transform.
QByteArray orientationFilters(const AffineTransform &transform);
// The filters that map HLG or PQ pictures to BT.709 SDR; empty for SDR.
QByteArray toneMapFilters(MediaFacts::TransferFunction transfer);
// The transfer function a decoded frame is tagged with.
MediaFacts::TransferFunction transferOf(const AVFrame &frame);
// Joins filter descriptions into one chain, leaving out empty ones.
QByteArray chain(std::initializer_list<QByteArray> filters);

} // namespace Tamble::MediaFilters
