#pragma once

#include <QString>

#include <libraw/libraw_datastream.h>

#include <atomic>

namespace Tamble::ImagePipeline::Detail {

// A camera raw file as LibRaw reads it, counting the reads that start at or past its end. LibRaw's
// decoders take such reads for zeros and go on, and only some of them report a data error: a raw
// whose sensor data is cut off or missing would otherwise decode into a picture of nothing.
class RawFile : public LibRaw_file_datastream
{
public:
    explicit RawFile(const QString &path);
    ~RawFile() override;

    int read(void *data, size_t size, size_t count) override;
    int get_char() override;

    // Reading the header may look for optional parts past the end; only what follows counts.
    void startCounting() { m_readsPastEnd = 0; }
    int readsPastEnd() const { return m_readsPastEnd; }

private:
    std::atomic<int> m_readsPastEnd{0};
};

} // namespace Tamble::ImagePipeline::Detail
